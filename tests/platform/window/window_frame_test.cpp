#include "platform/win32.h"

#include <gtest/gtest.h>

namespace {

TEST(AdjustWindowRect, AddsTheFrameOfEachStyle) {
    struct Case {
        const char* name;
        DWORD style;
        BOOL menu;
        RECT expected;
    };
    const Case CASES[] = {
        {"the program's window", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE, {-3, -26, 643, 483}},
        {"with a menu", WS_CAPTION | WS_SYSMENU, TRUE, {-3, -46, 643, 483}},
        {"sizing frame", WS_CAPTION | WS_THICKFRAME, FALSE, {-4, -27, 644, 484}},
        {"thin border", WS_BORDER, FALSE, {-1, -1, 641, 481}},
        {"no frame", 0, FALSE, {0, 0, 640, 480}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        RECT r{0, 0, 640, 480};
        EXPECT_TRUE(AdjustWindowRect(&r, c.style, c.menu));
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    EXPECT_FALSE(AdjustWindowRect(nullptr, 0, FALSE));
}

}  // namespace
