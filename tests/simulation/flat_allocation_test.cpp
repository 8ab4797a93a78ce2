#include <gtest/gtest.h>

#include <memory>

#include "simulation/flat_simulation.h"
#include "tests/support/allocation_counter.h"

namespace {

// After its first frame the flat engine has all the storage it needs: filing,
// the pass and a collect into a list already large enough allocate nothing,
// however the spheres move.
TEST(FlatSimulation, AllocatesNothingPerFrameAfterTheFirst) {
    const auto scene = BuildScene(777);
    ASSERT_NE(scene, nullptr);
    FlatFiling filing;
    ASSERT_TRUE(SetUpFlatFiling(*scene, filing));
    SpherePairList pairs;
    pairs.reserve(SPHERE_COUNT * (SPHERE_COUNT - 1));
    SimulateFrame(*scene, filing);

    const long before = g_allocations;
    for (int frame = 2; frame <= 1500; ++frame) {
        SimulateFrame(*scene, filing);
        filing.space.CollectAllPairs(pairs);
    }
    EXPECT_EQ(g_allocations - before, 0);
}

}  // namespace
