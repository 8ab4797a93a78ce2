#pragma once

#include <cstdint>

// What one broad phase found in one frame.
struct BroadPhaseCounts {
    std::uint64_t candidates = 0;  // pairs the broad phase reported (and the test was run on)
    std::uint64_t touching = 0;    // of those, the pairs whose bounding spheres touch
};
