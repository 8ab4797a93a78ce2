// The broad phases that the scale benchmark adds, held frame by frame to
// brute force on small scenes of both kinds: the touching pairs of the scalar
// brute force, and the pairs whose boxes overlap (closed intervals) counted
// pair by pair.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bench/peers/brute_force_broad_phase.h"
#include "bench/peers/brute_force_lanes_broad_phase.h"
#include "bench/peers/flat_overlap_broad_phase.h"
#include "bench/peers/insertion_sweep_broad_phase.h"
#include "bench/peers/sliding_scene.h"
#include "bench/peers/sort_and_sweep_broad_phase.h"
#include "bench/peers/uniform_scene.h"

namespace {

std::uint64_t OverlappingBoxes(const SphereRecording& r, std::size_t frame) {
    const GOR::Float3* c = r.Frame(frame);
    std::uint64_t pairs = 0;
    for (std::size_t i = 0; i < r.SphereCount(); ++i) {
        for (std::size_t j = i + 1; j < r.SphereCount(); ++j) {
            bool overlap = true;
            const float a[3] = {c[i].x, c[i].y, c[i].z};
            const float b[3] = {c[j].x, c[j].y, c[j].z};
            for (int axis = 0; axis < 3; ++axis) {
                overlap = overlap && a[axis] - r.radii[i] <= b[axis] + r.radii[j] &&
                          b[axis] - r.radii[j] <= a[axis] + r.radii[i];
            }
            pairs += overlap ? 1 : 0;
        }
    }
    return pairs;
}

TEST(ScaleBroadPhases, FindBruteForcesTouchingPairsAndExactlyTheOverlappingBoxes) {
    struct Case {
        const char* name;
        SphereRecording recording;
    };
    // Counts around multiples of four exercise the four-wide tails; the
    // uniform scenes at levels 3, 6 and 10 put spheres in the root and deep down.
    const Case cases[] = {
        {"sliding 7", RecordSlidingScene(7, 3, 10, 6)},
        {"sliding 1203", RecordSlidingScene(1203, 3, 12, 6)},
        {"uniform 602, level 6", RecordUniformScene(602, 3, 12, 6)},
        {"uniform 1501, level 3", RecordUniformScene(1501, 4, 12, 3)},
        {"uniform 1501, level 10", RecordUniformScene(1501, 5, 12, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SphereRecording& r = c.recording;
        BruteForceBroadPhase brute(MakeSpheres(r));
        BruteForceLanesBroadPhase lanes(MakeSpheres(r));
        SortAndSweepBroadPhase sweep(MakeSpheres(r));
        InsertionSweepBroadPhase insertion(MakeSpheres(r));
        FlatOverlapBroadPhase overlap(MakeSpheres(r), r.region);
        std::uint64_t touching = 0;
        for (std::size_t f = 0; f < r.FrameCount(); ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            brute.Load(r.Frame(f));
            lanes.Load(r.Frame(f));
            sweep.Load(r.Frame(f));
            insertion.Load(r.Frame(f));
            overlap.Load(r.Frame(f));
            const BroadPhaseCounts expected = brute.Step();
            const std::uint64_t boxes = OverlappingBoxes(r, f);
            const BroadPhaseCounts byLanes = lanes.Step();
            const BroadPhaseCounts bySweep = sweep.Step();
            const BroadPhaseCounts byInsertion = insertion.Step();
            const BroadPhaseCounts byOverlap = overlap.Step();
            EXPECT_EQ(byLanes.touching, expected.touching);
            EXPECT_EQ(byLanes.candidates, expected.candidates);
            EXPECT_EQ(bySweep.touching, expected.touching);
            EXPECT_EQ(bySweep.candidates, boxes);
            EXPECT_EQ(byInsertion.touching, expected.touching);
            EXPECT_EQ(byInsertion.candidates, boxes);
            EXPECT_EQ(byOverlap.touching, expected.touching);
            EXPECT_EQ(byOverlap.candidates, boxes);
            touching += expected.touching;
        }
        if (r.SphereCount() > 100) {
            EXPECT_GT(touching, 0u) << "a scene without touching pairs proves nothing";
        }
    }
}

// The insertion sweep sorts afresh when the axis of greatest spread changes
// and by insertion from last frame's order between changes; its pairs must
// not depend on the axis it sweeps. A uniform scene's frames stretched to
// twice their extent along x, then z, then y: three axes, three full sorts.
TEST(InsertionSweep, FollowsTheWidestAxisAndFindsExactlyTheOverlappingBoxes) {
    const int stretchedAxis[] = {0, 0, 0, 2, 2, 2, 1, 1, 1};
    SphereRecording r = RecordUniformScene(1203, 7, 9, 6);
    for (std::size_t f = 0; f < r.FrameCount(); ++f) {
        for (std::size_t i = 0; i < r.SphereCount(); ++i) {
            GOR::Float3& c = r.centres[f * r.SphereCount() + i];
            float& along = stretchedAxis[f] == 0 ? c.x : (stretchedAxis[f] == 1 ? c.y : c.z);
            along *= 2.0f;
        }
    }
    BruteForceBroadPhase brute(MakeSpheres(r));
    InsertionSweepBroadPhase insertion(MakeSpheres(r));
    std::uint64_t touching = 0;
    for (std::size_t f = 0; f < r.FrameCount(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        brute.Load(r.Frame(f));
        insertion.Load(r.Frame(f));
        const BroadPhaseCounts expected = brute.Step();
        const BroadPhaseCounts found = insertion.Step();
        EXPECT_EQ(insertion.Axis(), stretchedAxis[f]);
        EXPECT_EQ(found.touching, expected.touching);
        EXPECT_EQ(found.candidates, OverlappingBoxes(r, f));
        touching += expected.touching;
    }
    EXPECT_EQ(insertion.FullSorts(), 3);
    EXPECT_GT(touching, 0u) << "a scene without touching pairs proves nothing";
}

// The cube keeps its volume per sphere, and every sphere stays inside it with
// its whole box inside the octree's region, on all three axes.
TEST(UniformScene, SpheresStayInTheCubeInsideTheRegion) {
    constexpr int COUNT = 2000;
    const SphereRecording r = RecordUniformScene(COUNT, 11, 300, 6);
    const float side = UniformCubeSide(COUNT);
    EXPECT_NEAR(side * side * side / COUNT, 16000.0f, 1.0f);
    std::size_t moved = 0;
    for (std::size_t f = 0; f < r.FrameCount(); ++f) {
        for (std::size_t i = 0; i < r.SphereCount(); ++i) {
            const float c[3] = {r.Frame(f)[i].x, r.Frame(f)[i].y, r.Frame(f)[i].z};
            const float lo[3] = {r.region.min.x, r.region.min.y, r.region.min.z};
            const float hi[3] = {r.region.max.x, r.region.max.y, r.region.max.z};
            const float rad = r.radii[i];
            for (int axis = 0; axis < 3; ++axis) {
                ASSERT_GE(c[axis], rad) << "sphere " << i << " frame " << f;
                ASSERT_LE(c[axis], side - rad);
                ASSERT_GT(c[axis] - rad, lo[axis]);
                ASSERT_LT(c[axis] + rad, hi[axis]);
            }
            if (f > 0) {
                const GOR::Float3& before = r.Frame(f - 1)[i];
                moved += (before.x != r.Frame(f)[i].x || before.y != r.Frame(f)[i].y) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(moved, r.SphereCount() * (r.FrameCount() - 1) * 9 / 10);
}

}  // namespace
