#pragma once

// The four statistics lines, formatted the way the overlay prints them. The
// overlay and the command-line tools share these so their wording never drifts.

#include "demo/simulation.h"

constexpr int STATISTICS_LINE_COUNT = 4;
constexpr int STATISTICS_TEXT_SIZE = 64;  // wide characters, the terminating null included

// Formats `format` with its arguments into buffer (STATISTICS_TEXT_SIZE wide
// characters). Returns the length without the null, or -1 (and an empty
// string) when the text does not fit.
int FormatText(wchar_t* buffer, const wchar_t* format, ...);

// Formats line `line` (0 to 3: sphere count, collision checks, optimisation
// percentage, frame counter) of stats into buffer. Returns its length.
int FormatStatisticsLine(int line, const FrameStatistics& stats, wchar_t* buffer);
