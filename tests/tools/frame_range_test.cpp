#include "tools/frame_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The numbers a loop over the range sees, stopping after `most` so that a
// range that never ends fails instead of hanging.
std::vector<std::uint32_t> Frames(std::uint32_t first, std::uint32_t last, std::size_t most = 10) {
    std::vector<std::uint32_t> seen;
    for (const std::uint32_t frame : FrameRange(first, last)) {
        if (seen.size() == most) break;
        seen.push_back(frame);
    }
    return seen;
}

TEST(FrameRange, CountsFromFirstToLastIncluded) {
    struct Case {
        const char* name;
        std::uint32_t first, last;
        std::vector<std::uint32_t> expected;
    };
    const Case CASES[] = {
        {"octree-sim's usual", 1, 3, {1, 2, 3}},
        {"one frame", 1, 1, {1}},
        {"last below first", 1, 0, {}},
        {"up to the largest 32-bit number", 4294967293u, 4294967295u, {4294967293u, 4294967294u, 4294967295u}},
        {"the largest alone", 4294967295u, 4294967295u, {4294967295u}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Frames(c.first, c.last), c.expected);
    }
}

}  // namespace
