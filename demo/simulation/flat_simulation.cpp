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
    // The first sphere of consecutive candidates is mostly the same one: its
    // figures stay in registers until a response may have changed them. The
    // test is BoundingSpheresTouch's, operation for operation.
    std::uint32_t touching = 0;
    const SPHERE* held = nullptr;
    float ax = 0.0f, ay = 0.0f, az = 0.0f, ar = 0.0f;
    const std::uint32_t pairCount = filing.space.VisitPairs([&](SPHERE* a, SPHERE* b) {
        if (a != held) {
            held = a;
            ax = a->pos.x;
            ay = a->pos.y;
            az = a->pos.z;
            ar = a->radius;
        }
        const float reach = ar + b->radius;
        const float rr = reach * reach;
        const float dx = ax - b->pos.x;
        const float dy = ay - b->pos.y;
        const float dz = az - b->pos.z;
        const float d2 = (dx * dx + dy * dy) + dz * dz;
        if (rr >= d2) {
            ResolvePair(a, b);
            held = nullptr;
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
