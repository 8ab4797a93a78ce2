#include "simulation/frame_statistics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StatisticsText, LinesReadAsTheOverlayPrintsThem) {
    FrameStatistics stats;
    stats.collisionChecks = 2505;
    stats.optimizationPercentage = 2.0f;
    stats.counter = 1;
    const std::wstring EXPECTED[STATISTICS_LINE_COUNT] = {
        L"Sphere Number = 500",
        L"Collision Check Number = 2505",
        L"Optimaization = 2.00000 \uFF05",
        L"Counter = 1",
    };
    for (int line = 0; line < STATISTICS_LINE_COUNT; ++line) {
        SCOPED_TRACE(line);
        wchar_t buffer[STATISTICS_TEXT_SIZE];
        const int length = FormatStatisticsLine(line, stats, buffer);
        EXPECT_EQ(std::wstring(buffer), EXPECTED[line]);
        EXPECT_EQ(length, static_cast<int>(EXPECTED[line].size()));
    }
}

TEST(StatisticsText, TheLargestFiguresStillFit) {
    FrameStatistics stats;
    stats.collisionChecks = 124750;
    stats.optimizationPercentage = 0.0f;
    wchar_t buffer[STATISTICS_TEXT_SIZE];
    EXPECT_EQ(FormatStatisticsLine(1, stats, buffer), 31);
    EXPECT_EQ(FormatStatisticsLine(2, stats, buffer), 25);
    EXPECT_EQ(std::wstring(buffer), L"Optimaization = 0.00000 \uFF05");
    stats.optimizationPercentage = 99.6008f;
    EXPECT_EQ(FormatStatisticsLine(2, stats, buffer), 26);
}

}  // namespace
