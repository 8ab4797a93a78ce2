#pragma once

#include <cstdint>

#include "simulation/scene.h"

// Candidate pairs as a share of 500 x 501 / 2 (not of the 124 750 distinct
// pairs): the figure the overlay has always printed.
constexpr float PAIR_PERCENT_BASE = 125250.0f;

// What one collision pass found.
struct CollisionPassResult {
    std::uint32_t collisionChecks = 0;    // candidate pairs listed by the octree
    float optimizationPercentage = 0.0f;  // collisionChecks x 100 / 125250
    std::uint32_t touchingPairs = 0;      // pairs whose bounding spheres touched, handed to ResolvePair
};

// Lists the candidate pairs into scene.pairs and hands each pair whose
// bounding spheres touch or overlap (distance of the centres at most the sum
// of the radii) to ResolvePair, in list order. Each test sees the positions
// that the earlier pairs of the pass left.
CollisionPassResult CollisionPass(Scene& scene);

// The second half of the pass: tests pairs 0 to pairCount - 1 of scene.pairs
// in order and resolves those that touch. Returns how many touched.
std::uint32_t ResolveTouchingPairs(Scene& scene, std::uint32_t pairCount);

// The percentage of 125250 that a number of collision checks stands for.
float OptimizationPercentage(std::uint32_t collisionChecks);

// True when the bounding spheres of a and b touch or overlap (the centres at
// most the sum of the radii apart); false when either squared figure is not a
// number. Inline: it runs once per candidate pair, and the comparison
// benchmarks run it for every pair of brute force too.
inline bool BoundingSpheresTouch(const SPHERE& a, const SPHERE& b) {
    const float reach = a.radius + b.radius;
    const float rr = reach * reach;
    const float dx = a.pos.x - b.pos.x;
    const float dy = a.pos.y - b.pos.y;
    const float dz = a.pos.z - b.pos.z;
    const float d2 = (dx * dx + dy * dy) + dz * dz;
    return rr >= d2;
}
