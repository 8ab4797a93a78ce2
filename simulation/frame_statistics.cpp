#include "simulation/frame_statistics.h"

#include <algorithm>
#include <climits>
#include <cstdarg>

#include "platform/runtime/runtime.h"

int FormatText(wchar_t* buffer, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = vswprintf_s(buffer, STATISTICS_TEXT_SIZE, format, args);
    va_end(args);
    return length;
}

int FormatStatisticsLine(int line, const FrameStatistics& stats, wchar_t* buffer) {
    switch (line) {
        case 0:
            return FormatText(buffer, L"Sphere Number = %d", stats.sphereCount);
        case 1:
            return FormatText(buffer, L"Collision Check Number = %d", static_cast<int>(stats.collisionChecks));
        case 2:
            return FormatText(buffer, L"Optimaization = %2.5f \uFF05",
                              static_cast<double>(stats.optimizationPercentage));
        default:
            return FormatText(buffer, L"Counter = %d", stats.counter);
    }
}

int FormatRootCellLine(int rootSphereCount, wchar_t* buffer) {
    return FormatText(buffer, L"Root Cell Spheres = %d", rootSphereCount);
}

int FormatEngineLine(const FrameTimes& times, wchar_t* buffer) {
    if (times.Count() == 0) {
        return FormatText(buffer, L"Engine = %ls, no frame timed yet", EngineName(times.Engine()));
    }
    // Held to int, the width that every C runtime's %d takes.
    const std::int64_t microseconds = std::min<std::int64_t>((times.MedianNanoseconds() + 500) / 1000, INT_MAX);
    return FormatText(buffer, L"Engine = %ls, %d us a frame", EngineName(times.Engine()),
                      static_cast<int>(microseconds));
}
