/*
 * Drives a real X11 window from outside and checks what reaches the window procedure. The fixture
 * brings the window to the state of a running frame loop; keys then come from xdotool, a close
 * request from a second X connection, and Enter for a message box from a background shell. Input
 * arrives asynchronously, so the key and close tests pump until the awaited message is logged
 * before they read the log.
 */
#include "platform/testing.h"
#include "tests/platform/sdl/display_fixture.h"

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <string>

namespace platform::testing {
namespace {

constexpr D3DCOLOR CLEAR_COLOUR = 0xFF3C505A;

// A shown window with one presented frame, as the program has it when its
// frame loop starts.
class SdlInputTest : public DisplayTest {
protected:
    // A fatal failure inside MakeDevice only leaves that function, so the macro is needed to stop
    // here before the device is used. The window id is checked because the tests address xdotool
    // and X events to it.
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(MakeDevice(ProgramParameters()));
        ShowWindow(hwnd, SW_SHOW);
        DrawFrame();
        ASSERT_NE(XWindow(), 0u);
    }

    void DrawFrame() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR_COLOUR, 1.0f, 0);
        device->BeginScene();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        PollOnce();
    }

    // Types keys into the window with the X test extension.
    void Type(const std::string& keys) {
        // keys is a space-separated list of xdotool key names, such as "a Escape". Focus and
        // typing go in one command, and --sync holds the keys back until the window has the focus.
        const std::string id = std::to_string(XWindow());
        Run("xdotool windowfocus --sync " + id + " key --delay 20 " + keys);
    }
};

TEST_F(SdlInputTest, EscArrivesAsKeyDownAndBecomesCharacter27) {
    Type("a Escape");
    ASSERT_TRUE(PumpUntil([this] { return Saw(WM_CHAR, 27); })) << "Esc never reached the window procedure";
    std::vector<UINT> messages;
    for (const ProcCall& call : ProcCalls()) {
        if (call.message == WM_KEYDOWN || call.message == WM_CHAR) {
            messages.push_back(call.message);
        }
    }
    EXPECT_TRUE(Saw(WM_KEYDOWN, 'A'));
    EXPECT_TRUE(Saw(WM_CHAR, 'a')) << "a printable key arrives as text";
    EXPECT_TRUE(Saw(WM_KEYDOWN, VK_ESCAPE));
    const std::vector<UINT> expected = {WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR};
    EXPECT_EQ(messages, expected) << "one character per key, each after its key-down";

    while (PollOnce()) {}
    EXPECT_TRUE(quitTaken) << "the procedure's PostQuitMessage on Esc";
}

TEST_F(SdlInputTest, CloseRequestEndsWithDestroyAndTheWindowLeavesTheScreen) {
    // What a window manager sends when the user closes the window.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = XWindow();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask sends the event to the client that created the window. XSendEvent may
    // only buffer the request, hence the flush.
    XSendEvent(display, XWindow(), False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);

    // Kept for xwininfo below, which runs after the window procedure has seen WM_DESTROY.
    const unsigned long xid = XWindow();
    ASSERT_TRUE(PumpUntil([this] { return Saw(WM_DESTROY, 0); }));
    ASSERT_GE(ProcCalls().size(), 2u);
    EXPECT_EQ(ProcCalls()[ProcCalls().size() - 2].message, WM_CLOSE);
    EXPECT_EQ(ProcCalls().back().message, WM_DESTROY);

    // The frames until the quit is taken still draw and print, harmlessly.
    const HDC dc = GetDC(hwnd);
    EXPECT_EQ(dc, nullptr);
    EXPECT_FALSE(TextOutW(dc, 0, 22, L"Counter = 2", 11));
    DrawFrame();
    while (PollOnce()) {}
    EXPECT_TRUE(quitTaken) << "the procedure's PostQuitMessage on WM_DESTROY";
    const std::string info = Run("xwininfo -id " + std::to_string(xid) + " 2>&1");
    EXPECT_NE(info.find("IsUnMapped"), std::string::npos) << info;
}

// MessageBoxW blocks until it is dismissed, so the shell that will press Enter must already be
// running in the background. It looks for the window up to 100 times, 0.1 s apart, and gives up
// after roughly 10 s.
TEST_F(SdlInputTest, MessageBoxReturnsWhenDismissed) {
    ShowMessageBoxes(true);
    // Dismissed from outside with Enter, once it is on the screen.
    Run("(for i in $(seq 100); do"
        "   id=$(xwininfo -name 'Platform test' 2>/dev/null | awk '/Window id:/ {print $4}');"
        "   if [ -n \"$id\" ]; then xdotool windowfocus \"$id\"; sleep 0.2; xdotool key Return; exit 0; fi;"
        "   sleep 0.1;"
        " done) >/dev/null 2>&1 &");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, L"DirectXの初期化に失敗しました", L"Platform test", MB_OK), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Platform test: DirectXの初期化に失敗しました\n");
}

}  // namespace
}  // namespace platform::testing
