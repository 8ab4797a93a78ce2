#pragma once

// The four figures of a frame and the four lines in which the overlay prints
// them. The overlay and the command-line tools share the formatting so that
// their wording never drifts. Deliberately free of the octree: the
// presentation includes this and nothing else of the simulation.

#include <cstdint>

#include "simulation/frame_times.h"
#include "simulation/scene_size.h"

struct FrameStatistics {
    std::int32_t sphereCount = SPHERE_COUNT;  // the spheres created, whatever the octree holds
    std::uint32_t collisionChecks = 0;        // candidate pairs listed by the octree
    float optimizationPercentage = 0.0f;      // collisionChecks x 100 / 125250
    std::int32_t counter = 0;                 // the frame counter; the first frame is 1
};

constexpr int STATISTICS_LINE_COUNT = 4;
constexpr int STATISTICS_TEXT_SIZE = 64;  // wide characters, the terminating null included

// Formats `format` with its arguments into buffer (STATISTICS_TEXT_SIZE wide
// characters). Returns the length without the null, or -1 (and an empty
// string) when the text does not fit.
int FormatText(wchar_t* buffer, const wchar_t* format, ...);

// Formats "Root Cell Spheres = %d", the octree view's count of the spheres in
// the root cell, into buffer. Returns its length.
int FormatRootCellLine(int rootSphereCount, wchar_t* buffer);

// Formats line `line` (0 to 3: sphere count, collision checks, optimisation
// percentage, frame counter) of stats into buffer. Returns its length.
int FormatStatisticsLine(int line, const FrameStatistics& stats, wchar_t* buffer);

// Formats the engine line, "Engine = flat octree, 71 us a frame": the engine
// that ran the frames of times and their median in whole microseconds
// (rounded to the nearest), or "Engine = flat octree, no frame timed yet"
// when times holds none. Returns its length.
int FormatEngineLine(const FrameTimes& times, wchar_t* buffer);
