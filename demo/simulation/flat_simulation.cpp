#include "demo/simulation/flat_simulation.h"

#include "dynamics/sphere_contact.h"
#include "dynamics/sphere_motion.h"

bool SetUpFlatFiling(Scene& scene, FlatFiling& filing) {
    for (int i = 0; i < SPHERE_COUNT; ++i) {
        filing.spheres[i] = &scene.spheres[i];
    }
    return filing.space.Initialize(SPACE_LEVEL, SPACE_REGION_MIN, SPACE_REGION_MAX);
}

void FileSpheres(FlatFiling& filing) {
    for (int k = 0; k < SPHERE_COUNT; ++k) {
        const SPHERE& s = *filing.spheres[k];
        filing.boxMin[k] = Float3{s.pos.x - s.radius, s.pos.y - s.radius, s.pos.z - s.radius};
        filing.boxMax[k] = Float3{s.pos.x + s.radius, s.pos.y + s.radius, s.pos.z + s.radius};
    }
    filing.space.File(filing.boxMin.data(), filing.boxMax.data(), filing.spheres.data(), SPHERE_COUNT);
}

void MoveAndFile(Scene& scene, FlatFiling& filing) {
    for (SPHERE& s : scene.spheres) {
        MoveSphere(&s);
    }
    FileSpheres(filing);
}

CollisionPassResult CollisionPass(const FlatFiling& filing) {
    CollisionPassResult result;
    std::uint32_t touching = 0;
    const std::uint32_t pairCount = filing.space.VisitPairs([&touching](SPHERE* a, SPHERE* b) {
        if (BoundingSpheresTouch(*a, *b)) {
            ResolvePair(a, b);
            ++touching;
        }
    });
    result.touchingPairs = touching;
    result.collisionChecks = pairCount;
    result.optimizationPercentage = OptimizationPercentage(pairCount);
    return result;
}

CollisionPassResult SimulateFrame(Scene& scene, FlatFiling& filing) {
    MoveAndFile(scene, filing);
    return CollisionPass(filing);
}
