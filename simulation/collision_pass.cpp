#include "simulation/collision_pass.h"

#include "dynamics/sphere_contact.h"

float OptimizationPercentage(std::uint32_t collisionChecks) {
    return static_cast<float>(collisionChecks) * 100.0f / PAIR_PERCENT_BASE;
}

std::uint32_t ResolveTouchingPairs(Scene& scene, std::uint32_t pairCount) {
    std::uint32_t touching = 0;
    for (std::uint32_t k = 0; k < pairCount; ++k) {
        SPHERE* const a = scene.pairs[2 * k];
        SPHERE* const b = scene.pairs[2 * k + 1];
        if (BoundingSpheresTouch(*a, *b)) {
            ResolvePair(a, b);
            ++touching;
        }
    }
    return touching;
}

CollisionPassResult CollisionPass(Scene& scene) {
    CollisionPassResult result;
    const std::uint32_t pairCount = scene.space.CollectAllPairs(scene.pairs) / 2;
    result.touchingPairs = ResolveTouchingPairs(scene, pairCount);
    result.collisionChecks = pairCount;
    result.optimizationPercentage = OptimizationPercentage(pairCount);
    return result;
}
