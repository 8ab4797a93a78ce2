#include "simulation/simulation_step.h"

#include "dynamics/sphere_motion.h"

void MoveAndFile(Scene& scene) {
    for (int k = 0; k < SPHERE_COUNT; ++k) {
        MoveSphere(&scene.spheres[k]);
        FileSphere(scene, k);
    }
}

void MoveSpheres(Scene& scene) {
    for (SPHERE& s : scene.spheres) {
        MoveSphere(&s);
    }
}

void FileSpheres(Scene& scene) {
    for (int k = 0; k < SPHERE_COUNT; ++k) {
        FileSphere(scene, k);
    }
}

FrameStatistics StatisticsOf(const CollisionPassResult& pass, std::int32_t counter) {
    FrameStatistics stats;
    stats.collisionChecks = pass.collisionChecks;
    stats.optimizationPercentage = pass.optimizationPercentage;
    stats.counter = counter;
    return stats;
}

CollisionPassResult SimulateFrame(Scene& scene) {
    MoveAndFile(scene);
    return CollisionPass(scene);
}
