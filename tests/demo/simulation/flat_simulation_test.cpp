#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "demo/simulation/flat_simulation.h"
#include "demo/simulation/simulation_step.h"

namespace {

// A sphere's place in its own scene, so that lists of two scenes compare.
std::vector<std::ptrdiff_t> Indices(const SpherePairList& pairs, const Scene& scene) {
    std::vector<std::ptrdiff_t> indices(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) indices[i] = pairs[i] - scene.spheres.data();
    return indices;
}

// Two scenes from one seed, one on the reference classes and one on the flat
// engine: after every pass the same candidates in the same order, the same
// statistics and the same sphere bytes. Two thousand frames take the spheres
// from the drop through the pile-up to the settled heap.
TEST(FlatSimulation, MatchesTheReferenceFrameForFrame) {
    const auto reference = BuildScene(4242);
    const auto flat = BuildScene(4242);
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(flat, nullptr);
    FlatFiling filing;
    ASSERT_TRUE(SetUpFlatFiling(*flat, filing));

    SpherePairList flatPairs;
    std::uint64_t touching = 0;
    for (int frame = 1; frame <= 2000; ++frame) {
        const CollisionPassResult expected = SimulateFrame(*reference);
        MoveAndFile(*flat, filing);
        ASSERT_EQ(filing.space.CollectAllPairs(flatPairs), 2 * expected.collisionChecks) << "frame " << frame;
        ASSERT_EQ(Indices(flatPairs, *flat), Indices(reference->pairs, *reference)) << "frame " << frame;
        const CollisionPassResult got = CollisionPass(filing);
        ASSERT_EQ(got.collisionChecks, expected.collisionChecks) << "frame " << frame;
        ASSERT_EQ(got.touchingPairs, expected.touchingPairs) << "frame " << frame;
        ASSERT_EQ(std::memcmp(&got.optimizationPercentage, &expected.optimizationPercentage, sizeof(float)), 0)
            << "frame " << frame;
        ASSERT_EQ(std::memcmp(flat->spheres.data(), reference->spheres.data(), sizeof(reference->spheres)), 0)
            << "frame " << frame;
        touching += got.touchingPairs;
    }
    EXPECT_GT(touching, 0u);  // the frames did exercise the response
}

}  // namespace
