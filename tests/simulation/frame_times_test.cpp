#include "simulation/frame_times.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulation/frame_statistics.h"

namespace {

FrameTimes TimesOf(CollisionEngine engine, const std::vector<std::int64_t>& figures) {
    FrameTimes times;
    times.Restart(engine);
    for (std::int64_t f : figures) times.Add(f);
    return times;
}

// Figures 1 to n, in nanoseconds, in a scrambled order.
std::vector<std::int64_t> Scrambled(int n) {
    std::vector<std::int64_t> figures;
    for (int i = 0; i < n; ++i) figures.push_back(1 + (i * 37) % n);
    return figures;
}

TEST(FrameTimes, TheMedianIsOfTheLastSixtyFramesOnly) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> figures;
        int count;
        std::int64_t median;
    };
    std::vector<std::int64_t> slowStart(60, 1000000);  // 60 slow frames, then 60 of 1 to 60
    const std::vector<std::int64_t> fast = Scrambled(60);
    slowStart.insert(slowStart.end(), fast.begin(), fast.end());
    std::vector<std::int64_t> almostAll = fast;  // the last slow frame is still in
    almostAll.insert(almostAll.begin(), 1000000);
    const Case CASES[] = {
        {"none", {}, 0, 0},
        {"one", {70000}, 1, 70000},
        {"odd count: the middle", {5, 1, 9}, 3, 5},
        {"even count: the upper middle", {4, 1, 3, 2}, 4, 3},
        {"a spike does not move it", {70, 71, 5000000, 69, 72}, 5, 71},
        {"negative figures count as zero", {-5, -7, 3}, 3, 0},
        {"full ring", Scrambled(60), 60, 31},
        {"the oldest frames go", slowStart, 60, 31},
        {"sixty-one frames: the first goes", almostAll, 60, 31},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const FrameTimes times = TimesOf(CollisionEngine::FLAT, c.figures);
        EXPECT_EQ(times.Count(), c.count);
        EXPECT_EQ(times.MedianNanoseconds(), c.median);
        EXPECT_EQ(times.Engine(), CollisionEngine::FLAT);
    }
}

TEST(FrameTimes, RestartForgetsTheFiguresAndNamesTheNewEngine) {
    FrameTimes times = TimesOf(CollisionEngine::REFERENCE, {900, 900, 900});
    times.Restart(CollisionEngine::FLAT);
    EXPECT_EQ(times.Count(), 0);
    times.Add(70);
    EXPECT_EQ(times.Count(), 1);
    EXPECT_EQ(times.MedianNanoseconds(), 70);
    EXPECT_EQ(times.Engine(), CollisionEngine::FLAT);
}

TEST(EngineLine, NamesTheEngineAndTheMedianInWholeMicroseconds) {
    struct Case {
        const char* name;
        CollisionEngine engine;
        std::vector<std::int64_t> figures;
        std::wstring text;
    };
    const Case CASES[] = {
        {"flat", CollisionEngine::FLAT, {71000}, L"Engine = flat octree, 71 us a frame"},
        {"reference", CollisionEngine::REFERENCE, {250000}, L"Engine = reference octree, 250 us a frame"},
        {"rounds down below the half", CollisionEngine::FLAT, {70499}, L"Engine = flat octree, 70 us a frame"},
        {"rounds up from the half", CollisionEngine::FLAT, {70500}, L"Engine = flat octree, 71 us a frame"},
        {"under a microsecond", CollisionEngine::FLAT, {400}, L"Engine = flat octree, 0 us a frame"},
        {"the median, not the mean",
         CollisionEngine::FLAT,
         {60000, 61000, 900000},
         L"Engine = flat octree, 61 us a frame"},
        {"nothing timed", CollisionEngine::REFERENCE, {}, L"Engine = reference octree, no frame timed yet"},
        {"beyond int",
         CollisionEngine::REFERENCE,
         {INT64_MAX - 1000},
         L"Engine = reference octree, 2147483647 us a frame"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        wchar_t buffer[STATISTICS_TEXT_SIZE];
        const int length = FormatEngineLine(TimesOf(c.engine, c.figures), buffer);
        EXPECT_EQ(std::wstring(buffer), c.text);
        EXPECT_EQ(length, static_cast<int>(c.text.size()));
    }
}

}  // namespace
