#include "octree/level_choice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"

namespace {

using GOR::Float3;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr std::uint32_t SAMPLE = GOR::LevelChoiceCalibration::SAMPLE;

const Float3 REGION_MIN{0.0f, 0.0f, 0.0f};
const Float3 REGION_MAX{1000.0f, 1000.0f, 1000.0f};

struct Boxes {
    // Exactly as many entries as boxes, so that a read past the count shows
    // under the address sanitizer.
    std::vector<Float3> min, max;
    void Add(const Float3& lo, const Float3& hi) {
        min.push_back(lo);
        max.push_back(hi);
    }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(min.size()); }
};

// count cubes of side `size` at uniform random places inside the region.
Boxes Spread(std::uint32_t count, float size, std::uint32_t seed) {
    crt::Rand15 rng(seed);
    auto unit = [&rng] { return static_cast<float>(rng.Next()) / 32768.0f; };
    Boxes boxes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float room = 1000.0f - size;
        const Float3 lo{unit() * room, unit() * room, unit() * room};
        boxes.Add(lo, Float3{lo.x + size, lo.y + size, lo.z + size});
    }
    return boxes;
}

std::uint32_t Choose(const Boxes& b, const Float3& regionMin = REGION_MIN, const Float3& regionMax = REGION_MAX) {
    return GOR::ChooseLevel(b.min.data(), b.max.data(), b.Count(), regionMin, regionMax);
}

// Cases with nothing to tell the levels apart by get the coarsest level,
// whatever the boxes' values: 1, or 7 where the boxes leave the region (the
// coarsest that loses none of their pairs).
TEST(ChooseLevel, GivesTheCoarsestLevelWhenNothingTellsLevelsApart) {
    struct Case {
        std::string name;
        Boxes boxes;
        Float3 regionMin, regionMax;
        std::uint32_t level = 1;
    };
    const Float3 p{400.0f, 400.0f, 400.0f};
    const Float3 q{410.0f, 410.0f, 410.0f};
    std::vector<Case> cases;
    cases.push_back({"no boxes", Boxes{}, REGION_MIN, REGION_MAX});
    Boxes one;
    one.Add(p, q);
    cases.push_back({"one box", one, REGION_MIN, REGION_MAX});
    Boxes point;
    for (int i = 0; i < 5000; ++i) point.Add(p, p);
    cases.push_back({"every box one point", point, REGION_MIN, REGION_MAX});
    Boxes same;
    for (int i = 0; i < 5000; ++i) same.Add(p, q);
    cases.push_back({"every box the same", same, REGION_MIN, REGION_MAX});
    Boxes larger;
    for (int i = 0; i < 5000; ++i) larger.Add(Float3{-10.0f, -10.0f, -10.0f}, Float3{1010.0f, 1010.0f, 1010.0f});
    cases.push_back({"boxes larger than the region", larger, REGION_MIN, REGION_MAX, 7});
    Boxes odd;
    for (int i = 0; i < 5000; ++i) {
        odd.Add(Float3{NOT_A_NUMBER, 1.0f, 1.0f}, q);
        odd.Add(p, Float3{1.0f, INF, 1.0f});
        odd.Add(q, p);  // min above max
    }
    cases.push_back({"no usable box", odd, REGION_MIN, REGION_MAX});
    const Boxes spread = Spread(5000, 10.0f, 1);
    cases.push_back({"flat region", spread, REGION_MIN, Float3{1000.0f, 0.0f, 1000.0f}});
    cases.push_back({"inverted region", spread, REGION_MAX, REGION_MIN});
    cases.push_back({"endless region", spread, REGION_MIN, Float3{INF, 1000.0f, 1000.0f}});
    cases.push_back({"region of NaN", spread, REGION_MIN, Float3{1000.0f, NOT_A_NUMBER, 1000.0f}});
    cases.push_back({"region too wide for floats", spread, Float3{-3e38f, 0.0f, 0.0f}, Float3{3e38f, 1.0f, 1.0f}});
    for (const Case& c : cases) {
        EXPECT_EQ(Choose(c.boxes, c.regionMin, c.regionMax), c.level) << c.name;
    }
}

// The choice follows the boxes: more boxes of the same size in the same
// region need finer cells, larger boxes of the same count coarser ones.
TEST(ChooseLevel, GoesFinerWithMoreBoxesAndCoarserWithLargerOnes) {
    const std::uint32_t few = Choose(Spread(100, 10.0f, 2));
    const std::uint32_t many = Choose(Spread(100000, 10.0f, 3));
    const std::uint32_t large = Choose(Spread(100000, 100.0f, 4));
    EXPECT_LT(few, many);
    EXPECT_LT(large, many);
    for (std::uint32_t level : {few, many, large}) EXPECT_LE(level, GOR::FlatOctree<int>::MAX_LEVEL);
}

// Below level 7 a box outside the region can lose pairs, so a box that
// leaves it, or ends on its maximum face, keeps the choice at 7 to 10 even
// where a coarse level would be cheaper; and far-off coordinates, out to
// the largest floats, do not upset the estimate.
TEST(ChooseLevel, KeepsToLevelsThatLoseNothingWhenBoxesLeaveTheRegion) {
    const Boxes inside = Spread(100, 10.0f, 5);
    ASSERT_LE(Choose(inside), 4u);
    const struct {
        const char* name;
        Float3 min, max;
    } strays[] = {
        {"below the minimum", Float3{-5.0f, 500.0f, 500.0f}, Float3{5.0f, 510.0f, 510.0f}},
        {"on the maximum face", Float3{990.0f, 500.0f, 500.0f}, Float3{1000.0f, 510.0f, 510.0f}},
        {"far away", Float3{1e30f, 1e30f, 1e30f}, Float3{3e38f, 3e38f, 3e38f}},
        {"around everything", Float3{-3e38f, -3e38f, -3e38f}, Float3{3e38f, 3e38f, 3e38f}},
    };
    for (const auto& stray : strays) {
        Boxes boxes = inside;
        boxes.min[50] = stray.min;
        boxes.max[50] = stray.max;
        const std::uint32_t level = Choose(boxes);
        EXPECT_GE(level, 7u) << stray.name;
        EXPECT_LE(level, GOR::FlatOctree<int>::MAX_LEVEL) << stray.name;
    }
}

// The coarsest level a caller allows bounds the choice, and is what comes
// back when nothing tells the levels apart; out of range it is clamped.
TEST(ChooseLevel, ChoosesNoCoarserThanTheCallerAllows) {
    const Boxes few = Spread(100, 10.0f, 7);
    ASSERT_LE(Choose(few), 4u);
    const struct {
        std::uint32_t coarsest, atLeast, atMost;
    } cases[] = {{0, 1, 4}, {7, 7, 10}, {10, 10, 10}, {99, 10, 10}};
    for (const auto& c : cases) {
        const std::uint32_t level =
            GOR::ChooseLevel(few.min.data(), few.max.data(), few.Count(), REGION_MIN, REGION_MAX, c.coarsest);
        EXPECT_GE(level, c.atLeast) << c.coarsest;
        EXPECT_LE(level, c.atMost) << c.coarsest;
    }
    EXPECT_EQ(GOR::ChooseLevel(nullptr, nullptr, 0, REGION_MIN, REGION_MAX, 8), 8u);
    EXPECT_EQ(GOR::ChooseLevel(few.min.data(), few.max.data(), few.Count(), REGION_MAX, REGION_MIN, 8), 8u);
}

// Counts that are not a multiple of the sample read only boxes below the
// count (the arrays end there), and the last boxes can be seen.
TEST(ChooseLevel, SamplesOnlyBoxesBelowTheCount) {
    for (std::uint32_t count : {SAMPLE - 1, SAMPLE, SAMPLE + 1, 3 * SAMPLE + 7}) {
        Boxes boxes = Spread(count, 10.0f, count);
        const std::uint32_t level = Choose(boxes);
        EXPECT_GE(level, 1u) << count;
        EXPECT_LE(level, GOR::FlatOctree<int>::MAX_LEVEL) << count;
    }
}

TEST(ChooseLevel, InitializesTheEngineAtTheLevelChosen) {
    const Boxes boxes = Spread(20000, 10.0f, 6);
    GOR::FlatOctree<int> octree;
    ASSERT_TRUE(GOR::InitializeAtChosenLevel(octree, boxes.min.data(), boxes.max.data(), boxes.Count(), REGION_MIN,
                                             REGION_MAX));
    EXPECT_EQ(octree.Level(), Choose(boxes));
    // A region the engine refuses is refused through it too, and leaves the
    // engine as it was.
    EXPECT_FALSE(GOR::InitializeAtChosenLevel(octree, boxes.min.data(), boxes.max.data(), boxes.Count(), REGION_MAX,
                                              REGION_MIN));
    EXPECT_EQ(octree.Level(), Choose(boxes));
}

}  // namespace
