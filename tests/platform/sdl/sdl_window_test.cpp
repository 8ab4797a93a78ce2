/*
 * Checks how window creation and message boxes behave when no display can be opened. The fixture
 * resets the window system, installs the SDL factory and registers one class before each of its
 * tests, so a failing CreateWindowExW can be told apart by its cause: a missing display gives one
 * line on stderr, an unknown class or empty client area gives none.
 */
#include "platform/sdl/sdl_window.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

LRESULT CALLBACK DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The SDL back end behind the window table, on a machine without a display.
class CreateWindowWithoutDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::ResetWindowSystem();
        platform::sdl::InstallWindowFactory();
        WNDCLASSEXW wc{};
        wc.cbSize = WNDCLASSEXW_SIZE_32BIT;
        wc.lpfnWndProc = DefaultProc;
        wc.lpszClassName = L"線形8分木衝突判定サンプルプログラム";
        ASSERT_NE(RegisterClassExW(&wc), 0);
    }
    void TearDown() override { platform::testing::ResetWindowSystem(); }

    // width and height are those of the whole window, frame included, so 6 across leaves no client
    // area with these styles.
    HWND Create(LPCWSTR className, int width, int height) {
        return CreateWindowExW(0, className, L"線形8分木衝突判定サンプルプログラム",
                               WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, 0, width, height, nullptr,
                               nullptr, nullptr, nullptr);
    }
};

TEST_F(CreateWindowWithoutDisplay, FailsWithALineNamingTheOffScreenDriver) {
    ::testing::internal::CaptureStderr();
    const HWND hwnd = Create(L"線形8分木衝突判定サンプルプログラム", 646, 509);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(hwnd, nullptr);
    // System libraries may add lines of their own (Wayland's probe does).
    const std::size_t at = err.find("CreateWindowExW: no display could be opened: ");
    ASSERT_NE(at, std::string::npos) << err;
    // If the line has no newline, find gives npos; npos - at is still longer than the rest, so
    // substr stops at the end of the text.
    const std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_NE(line.find("'offscreen'"), std::string::npos) << line;
    // Searching from at + 1 skips the match already found, so a hit means a second report.
    EXPECT_EQ(err.find("CreateWindowExW", at + 1), std::string::npos) << "one line: " << err;
}

TEST_F(CreateWindowWithoutDisplay, RefusesUnknownClassesAndEmptyClientAreasSilently) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Create(L"unregistered", 646, 509), nullptr);
    EXPECT_EQ(Create(L"線形8分木衝突判定サンプルプログラム", 6, 509), nullptr) << "no room inside the frame";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(MessageBoxWithoutDisplay, WritesTheTextToStderrAndReturnsAtOnce) {
    struct Case {
        const char* name;
        const wchar_t* caption;
        const char* line;
    };
    // A null caption is printed as "Error", and the wide text must come out as the same bytes as
    // the narrow literal.
    const Case CASES[] = {
        {"no caption", nullptr, "Error: DirectXの初期化に失敗しました\n"},
        {"own caption", L"Octree", "Octree: DirectXの初期化に失敗しました\n"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxW(nullptr, L"DirectXの初期化に失敗しました", c.caption, MB_OK), IDOK);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
}

}  // namespace
