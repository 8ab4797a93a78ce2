#include "bench/peers/flat_octree_broad_phase.h"

#include <gtest/gtest.h>

#include "bench/peers/brute_force_broad_phase.h"
#include "bench/peers/octree_broad_phase.h"
#include "bench/peers/sliding_scene.h"

namespace {

// Frame by frame on sliding floors, where many spheres sit above the cells
// they are tested from: the linear octree's candidates and brute force's
// touching count. Sizes around multiples of four exercise the four-wide test's
// tail.
TEST(FlatOctreeBroadPhase, ListsTheOctreesCandidatesAndFindsBruteForcesTouchingPairs) {
    for (const int count : {1, 7, 300, 1203}) {
        SCOPED_TRACE(testing::Message() << count << " spheres");
        const SphereRecording r = RecordSlidingScene(count, 5, 40, 6);
        FlatOctreeBroadPhase flat(MakeSpheres(r), r.region);
        OctreeBroadPhase octree(MakeSpheres(r), r.region);
        BruteForceBroadPhase brute(MakeSpheres(r));
        for (std::size_t f = 0; f < r.FrameCount(); ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            flat.Load(r.Frame(f));
            octree.Load(r.Frame(f));
            brute.Load(r.Frame(f));
            const BroadPhaseCounts got = flat.Step();
            EXPECT_EQ(got.candidates, octree.Step().candidates);
            EXPECT_EQ(got.touching, brute.Step().touching);
        }
    }
}

}  // namespace
