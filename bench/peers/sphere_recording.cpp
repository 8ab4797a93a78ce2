#include "bench/peers/sphere_recording.h"

#include <memory>

#include "bench/peers/bench_failure.h"
#include "platform/runtime/runtime.h"
#include "simulation/simulation_step.h"

void SphereRecording::AddFrame(const SPHERE* spheres) {
    for (std::size_t i = 0; i < radii.size(); ++i) {
        centres.push_back(spheres[i].pos);
    }
}

std::vector<SPHERE> MakeSpheres(const SphereRecording& recording) {
    std::vector<SPHERE> spheres(recording.SphereCount());
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        SPHERE& s = spheres[i];
        s.id = static_cast<std::int32_t>(i);
        s.radius = recording.radii[i];
        s.mass = (s.radius * s.radius) * s.radius;
        s.scale = s.radius;
        s.pos = recording.Frame(0)[i];
        s.prevPos = s.pos;
    }
    return spheres;
}

SphereRecording RecordDemoScene(std::uint32_t seed, int warmUpFrames, int frameCount) {
    const auto scene = BuildScene(seed);
    if (!scene) {
        ExitWithFailure("the demo scene's octree cannot be set up");
    }

    SphereRecording recording;
    recording.name = "demo scene";
    recording.region = OctreeRegion{SPACE_LEVEL, SPACE_REGION_MIN, SPACE_REGION_MAX};
    for (const SPHERE& s : scene->spheres) {
        recording.radii.push_back(s.radius);
    }
    for (int f = 0; f < warmUpFrames; ++f) {
        SimulateFrame(*scene);
    }
    recording.centres.reserve(static_cast<std::size_t>(frameCount) * SPHERE_COUNT);
    for (int f = 0; f < frameCount; ++f) {
        MoveAndFile(*scene);
        recording.AddFrame(scene->spheres.data());
        CollisionPass(*scene);
    }
    return recording;
}
