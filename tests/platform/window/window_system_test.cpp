#include "platform/window/window_system.h"

#include "platform/testing.h"
#include "platform/win32.h"
#include "tests/support/program_like_response.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Call {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
};

std::vector<Call> g_calls;

// Records every call, then answers as the program does.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_calls.push_back(Call{hwnd, message, wParam});
    return platform::testing::RespondLikeTheProgram(hwnd, message, wParam, lParam);
}

constexpr const wchar_t* CLASS_NAME = L"線形8分木衝突判定サンプルプログラム";
constexpr DWORD STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

WNDCLASSEXW ProgramClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = WNDCLASSEXW_SIZE_32BIT;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RecordingProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = CLASS_NAME;
    return wc;
}

// A window of the program's class, style and size (a 640 x 480 client area);
// null when CreateWindowExW refuses it.
HWND CreateProgramWindow(DWORD style = STYLE, LPCWSTR className = CLASS_NAME, int x = CW_USEDEFAULT, int y = 0) {
    RECT rect{0, 0, 640, 480};
    AdjustWindowRect(&rect, style, FALSE);
    return CreateWindowExW(0, className, L"線形8分木衝突判定サンプルプログラム", style, x, y, rect.right - rect.left,
                           rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
}

// A registered class and one window without a display (no native-window
// factory is installed), as the program's start-up leaves them.
class WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::ResetWindowSystem();
        g_calls.clear();
        const WNDCLASSEXW wc = ProgramClass();
        ASSERT_NE(RegisterClassExW(&wc), 0);
        hwnd = CreateProgramWindow();
        ASSERT_NE(hwnd, nullptr);
        ASSERT_EQ(platform::window::NativeOf(hwnd), nullptr) << "no display";
    }
    void TearDown() override { platform::testing::ResetWindowSystem(); }

    // One frame's poll as the program does it. Returns whether a message was taken.
    bool PollOnce(MSG& msg) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) == FALSE) {
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        return true;
    }

    HWND hwnd = nullptr;
};

TEST_F(WindowSystemTest, EachPollTakesOneMessageInQueueOrderAndNeverWaits) {
    platform::testing::EnqueueMessage(hwnd, WM_CHAR, 'a', 0);
    platform::testing::EnqueueMessage(hwnd, WM_CHAR, 'b', 0);
    platform::testing::EnqueueMessage(hwnd, WM_KEYUP, 'B', 0);

    MSG msg{};
    for (const WPARAM expected : {WPARAM{'a'}, WPARAM{'b'}, WPARAM{'B'}}) {
        const std::size_t before = g_calls.size();
        ASSERT_TRUE(PollOnce(msg));
        EXPECT_EQ(msg.wParam, expected);
        EXPECT_EQ(g_calls.size(), before + 1);
    }
    msg.message = 0x1234;
    EXPECT_FALSE(PollOnce(msg));
    EXPECT_EQ(msg.message, 0x1234u) << "an empty poll leaves the record untouched";
}

TEST_F(WindowSystemTest, PeekWithoutRemoveLeavesTheMessageQueued) {
    platform::testing::EnqueueMessage(hwnd, WM_CHAR, 'x', 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, WPARAM{'x'});
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowSystemTest, QuitComesOnceAfterTheMessagesQueuedBeforeIt) {
    platform::testing::EnqueueMessage(hwnd, WM_CHAR, 'q', 0);
    PostQuitMessage(7);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CHAR);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, WPARAM{7});
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "one quit per PostQuitMessage";
    EXPECT_EQ(DispatchMessageW(&msg), 0) << "a thread message reaches no window procedure";
}

TEST_F(WindowSystemTest, EscKeyDownBecomesCharacter27OnTheNextPoll) {
    platform::testing::EnqueueMessage(hwnd, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    platform::testing::EnqueueMessage(hwnd, WM_KEYUP, VK_ESCAPE, 0);
    MSG msg{};
    ASSERT_TRUE(PollOnce(msg));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    ASSERT_TRUE(PollOnce(msg));
    EXPECT_EQ(msg.message, WM_CHAR) << "the character comes before the input queued after the key";
    EXPECT_EQ(msg.wParam, WPARAM{27});
    EXPECT_EQ(msg.hwnd, hwnd);
    ASSERT_TRUE(PollOnce(msg));
    EXPECT_EQ(msg.message, WM_KEYUP);
    ASSERT_TRUE(PollOnce(msg));
    EXPECT_EQ(msg.message, WM_QUIT) << "the window procedure quit on Esc";
}

TEST_F(WindowSystemTest, TheQueueRefusesMessagesBeyondTheThreadLimitUntilOneIsTaken) {
    using platform::window::MAX_POSTED_MESSAGES;
    for (std::size_t i = 0; i < MAX_POSTED_MESSAGES; ++i) {
        ASSERT_TRUE(platform::window::PostMessage(hwnd, WM_CHAR, 'a', 0)) << i;
    }
    EXPECT_FALSE(platform::window::PostMessage(hwnd, WM_CHAR, 'b', 0));
    EXPECT_FALSE(platform::testing::EnqueueMessage(hwnd, WM_CLOSE, 0, 0)) << "the display's messages count too";
    const MSG esc{hwnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, POINT{0, 0}};
    EXPECT_TRUE(TranslateMessage(&esc)) << "still a key";
    PostQuitMessage(0);

    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, WPARAM{'a'}) << "no character 27 was put in front";
    EXPECT_TRUE(platform::window::PostMessage(hwnd, WM_CHAR, 'z', 0)) << "room for the one taken";
    EXPECT_FALSE(platform::window::PostMessage(hwnd, WM_CHAR, 'b', 0));

    std::size_t taken = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT) {
        ++taken;
        ASSERT_EQ(msg.wParam, taken < MAX_POSTED_MESSAGES ? WPARAM{'a'} : WPARAM{'z'}) << taken;
    }
    EXPECT_EQ(taken, MAX_POSTED_MESSAGES);
    EXPECT_EQ(msg.message, WM_QUIT) << "the quit request is no posted message and is never refused";
}

TEST_F(WindowSystemTest, AFloodOfKeysDelaysALaterEscByNoMoreThanTheLimit) {
    using platform::window::MAX_POSTED_MESSAGES;
    // The display delivers six keys per poll while the program takes one
    // message per frame, for as many frames as would queue 15 times the
    // limit; then the flood stops with an Esc.
    const int floodPolls = static_cast<int>(3 * MAX_POSTED_MESSAGES);
    int polls = 0;
    platform::window::SetInputPump([&] {
        ++polls;
        if (polls < floodPolls) {
            for (int k = 0; k < 3; ++k) {
                platform::window::PostMessage(hwnd, WM_KEYDOWN, 'A', 0);
                platform::window::PostMessage(hwnd, WM_KEYUP, 'A', 0);
            }
        } else if (polls == floodPolls) {
            EXPECT_TRUE(platform::window::PostMessage(hwnd, WM_KEYDOWN, VK_ESCAPE, 0)) << "room for a key after a take";
        }
    });
    MSG msg{};
    bool quit = false;
    int pollsAfterEsc = 0;
    while (!quit && polls < floodPolls + static_cast<int>(2 * MAX_POSTED_MESSAGES)) {
        quit = PollOnce(msg) && msg.message == WM_QUIT;
        pollsAfterEsc += polls >= floodPolls ? 1 : 0;
    }
    platform::window::SetInputPump({});
    ASSERT_TRUE(quit) << "Esc never ended the run";
    // The Esc waits behind at most the limit, then its character, then the quit.
    EXPECT_LE(pollsAfterEsc, static_cast<int>(MAX_POSTED_MESSAGES) + 2);
    EXPECT_GE(pollsAfterEsc, static_cast<int>(MAX_POSTED_MESSAGES)) << "the flood did fill the queue";
}

TEST_F(WindowSystemTest, TranslateMakesCharactersOnlyForKeysThatSendNoText) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM key;
        BOOL result;
        bool makesChar;
    };
    const Case CASES[] = {
        {"escape", WM_KEYDOWN, VK_ESCAPE, TRUE, true},  {"return", WM_KEYDOWN, VK_RETURN, TRUE, true},
        {"backspace", WM_KEYDOWN, VK_BACK, TRUE, true}, {"tab", WM_KEYDOWN, VK_TAB, TRUE, true},
        {"letter", WM_KEYDOWN, 'A', TRUE, false},       {"space", WM_KEYDOWN, VK_SPACE, TRUE, false},
        {"key up", WM_KEYUP, VK_ESCAPE, TRUE, false},   {"not a key", WM_CHAR, 27, FALSE, false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const MSG key{hwnd, c.message, c.key, 0, 0, POINT{0, 0}};
        EXPECT_EQ(TranslateMessage(&key), c.result);
        MSG next{};
        EXPECT_EQ(PeekMessageW(&next, nullptr, 0, 0, PM_REMOVE) != FALSE, c.makesChar);
        if (c.makesChar) {
            EXPECT_EQ(next.message, WM_CHAR);
            EXPECT_EQ(next.wParam, c.key);
        }
    }
}

TEST_F(WindowSystemTest, CloseDestroysTheWindowWhichSendsDestroyAndThenQuits) {
    const HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    platform::testing::EnqueueMessage(hwnd, WM_CLOSE, 0, 0);
    platform::testing::EnqueueMessage(hwnd, WM_CHAR, 'z', 0);

    MSG msg{};
    ASSERT_TRUE(PollOnce(msg));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].message, WM_CLOSE);
    EXPECT_EQ(g_calls[1].message, WM_DESTROY);
    EXPECT_EQ(g_calls[1].hwnd, hwnd);

    EXPECT_FALSE(platform::window::IsLiveWindow(hwnd));
    EXPECT_EQ(GetDC(hwnd), nullptr);
    EXPECT_FALSE(TextOutW(dc, 0, 22, L"Counter = 1", 11));
    EXPECT_EQ(ReleaseDC(hwnd, dc), 0);
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
    EXPECT_EQ(DefWindowProcW(hwnd, WM_CLOSE, 0, 0), 0);

    ASSERT_TRUE(PollOnce(msg));
    EXPECT_EQ(msg.message, WM_QUIT) << "messages queued for the destroyed window are dropped";
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(WindowSystemTest, TextIsQueuedOnTheWindowUntilTaken) {
    const HDC dc = GetDC(hwnd);
    EXPECT_TRUE(TextOutW(dc, 0, 22, L"Sphere Number = 500", 19));
    EXPECT_TRUE(TextOutW(dc, 0, 44, L"Counter = 12345", 12));
    EXPECT_TRUE(TextOutW(dc, 5, 5, L"", 0));
    EXPECT_FALSE(TextOutW(dc, 0, 0, L"x", -1));

    const std::vector<platform::window::QueuedText> text = platform::window::TakeQueuedText(hwnd);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].y, 22);
    EXPECT_EQ(text[0].text, L"Sphere Number = 500");
    EXPECT_EQ(text[1].text, L"Counter = 12") << "count characters, not up to the null";
    EXPECT_TRUE(platform::window::TakeQueuedText(hwnd).empty());

    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
    EXPECT_EQ(ReleaseDC(hwnd, dc), 0);
    EXPECT_FALSE(TextOutW(dc, 0, 0, L"x", 1)) << "a released context draws nothing";
}

TEST_F(WindowSystemTest, TextKeepsTheColoursItWasWrittenIn) {
    const HDC dc = GetDC(hwnd);
    EXPECT_TRUE(TextOutW(dc, 0, 0, L"plain", 5));
    EXPECT_EQ(SetTextColor(dc, RGB(255, 48, 48)), RGB(0, 0, 0)) << "black by default";
    EXPECT_EQ(SetBkColor(dc, RGB(0, 0, 0)), RGB(255, 255, 255)) << "on white";
    EXPECT_TRUE(TextOutW(dc, 8, 0, L"1", 1));
    EXPECT_EQ(SetTextColor(dc, RGB(0, 0, 0)), RGB(255, 48, 48));
    EXPECT_EQ(SetBkColor(dc, RGB(255, 255, 255)), RGB(0, 0, 0));
    EXPECT_TRUE(TextOutW(dc, 16, 0, L"again", 5));

    const std::vector<platform::window::QueuedText> text = platform::window::TakeQueuedText(hwnd);
    ASSERT_EQ(text.size(), 3u);
    const COLORREF TEXT[] = {RGB(0, 0, 0), RGB(255, 48, 48), RGB(0, 0, 0)};
    const COLORREF BACK[] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255)};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text[i].textColor, TEXT[i]);
        EXPECT_EQ(text[i].backColor, BACK[i]);
    }
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x00563412u) << "red in the low byte";

    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), CLR_INVALID) << "a released context";
    EXPECT_EQ(SetBkColor(nullptr, RGB(1, 2, 3)), CLR_INVALID);
}

TEST_F(WindowSystemTest, WindowsStartHiddenUnlessVisibleStyle) {
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW)) << "was hidden";
    EXPECT_TRUE(ShowWindow(hwnd, SW_SHOW)) << "was shown";
    const HWND visible = CreateProgramWindow(STYLE | WS_VISIBLE);
    EXPECT_TRUE(ShowWindow(visible, SW_HIDE));
    EXPECT_EQ(CreateProgramWindow(STYLE, L"no such class"), nullptr);
    EXPECT_EQ(CreateWindowExW(0, CLASS_NAME, nullptr, STYLE, 0, 0, 6, 509, nullptr, nullptr, nullptr, nullptr), nullptr)
        << "no room inside the frame";
}

// The display side of a window as a back end gives it, recording what the
// window table tells it.
class RecordingNativeWindow final : public platform::window::NativeWindow {
public:
    void SetVisible(bool visible) override { events.push_back(visible ? "shown" : "hidden"); }
    void OnDestroyed() override { events.push_back("destroyed"); }

    std::vector<std::string> events;
};

// The window table with a back end's factory installed: each request is
// recorded and answered with `next` (null: the display cannot give one).
class NativeWindowFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::ResetWindowSystem();
        g_calls.clear();
        const WNDCLASSEXW wc = ProgramClass();
        ASSERT_NE(RegisterClassExW(&wc), 0);
        platform::window::SetNativeWindowFactory([this](const platform::window::NativeWindowRequest& request) {
            requests.push_back(request);
            return std::shared_ptr<platform::window::NativeWindow>(next);
        });
    }
    void TearDown() override { platform::testing::ResetWindowSystem(); }

    std::vector<platform::window::NativeWindowRequest> requests;
    std::shared_ptr<RecordingNativeWindow> next = std::make_shared<RecordingNativeWindow>();
};

TEST_F(NativeWindowFactoryTest, IsAskedForTheClientAreaOfEachValidWindowOnly) {
    const HWND hwnd = CreateProgramWindow();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].hwnd, hwnd);
    EXPECT_EQ(requests[0].title, L"線形8分木衝突判定サンプルプログラム");
    EXPECT_EQ(requests[0].x, CW_USEDEFAULT);
    EXPECT_EQ(requests[0].clientWidth, 640) << "the frame AdjustWindowRect added comes off again";
    EXPECT_EQ(requests[0].clientHeight, 480);
    EXPECT_EQ(platform::window::NativeOf(hwnd), next);
    EXPECT_TRUE(next->events.empty()) << "made hidden, and nothing asked it to show";

    ASSERT_NE(CreateProgramWindow(STYLE, CLASS_NAME, 10, 20), nullptr);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].x, 10);
    EXPECT_EQ(requests[1].y, 20);

    EXPECT_EQ(CreateProgramWindow(STYLE, L"no such class"), nullptr);
    EXPECT_EQ(CreateWindowExW(0, CLASS_NAME, nullptr, STYLE, 0, 0, 6, 509, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(requests.size(), 2u) << "refused before the display is asked";
}

TEST_F(NativeWindowFactoryTest, AWindowTheDisplayCannotGiveIsNotMade) {
    next = nullptr;
    EXPECT_EQ(CreateProgramWindow(STYLE | WS_VISIBLE), nullptr);
    ASSERT_EQ(requests.size(), 1u);
    const HWND refused = requests[0].hwnd;
    EXPECT_FALSE(platform::window::IsLiveWindow(refused));
    EXPECT_EQ(GetDC(refused), nullptr);
    EXPECT_TRUE(g_calls.empty()) << "its procedure never hears of it";

    next = std::make_shared<RecordingNativeWindow>();
    const HWND made = CreateProgramWindow();
    EXPECT_NE(made, nullptr);
    EXPECT_NE(made, refused) << "a refused handle is never given out";
}

TEST_F(NativeWindowFactoryTest, TheNativeSideFollowsShowHideAndDestroy) {
    const HWND hwnd = CreateProgramWindow(STYLE | WS_VISIBLE);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    ShowWindow(hwnd, SW_HIDE);
    DefWindowProcW(hwnd, WM_CLOSE, 0, 0);
    const std::vector<std::string> expected = {"shown", "hidden", "destroyed"};
    EXPECT_EQ(next->events, expected) << "told of changes only";
    EXPECT_EQ(platform::window::NativeOf(hwnd), nullptr);
}

TEST_F(NativeWindowFactoryTest, ResetTellsTheNativeSidesAndRemovesTheFactory) {
    ASSERT_NE(CreateProgramWindow(), nullptr);
    platform::testing::ResetWindowSystem();
    EXPECT_EQ(next->events, std::vector<std::string>{"destroyed"});

    const WNDCLASSEXW wc = ProgramClass();
    ASSERT_NE(RegisterClassExW(&wc), 0);
    const HWND hwnd = CreateProgramWindow();
    ASSERT_NE(hwnd, nullptr) << "without a factory a window has no display, and is made all the same";
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(platform::window::NativeOf(hwnd), nullptr);
}

TEST(RegisterClassExW, AcceptsTheProgramsRecordOnceAndRefusesBadOnes) {
    struct Case {
        const char* name;
        UINT cbSize;
        bool withProc;
        const wchar_t* className;
        bool accepted;
    };
    const Case CASES[] = {
        {"32-bit record size", WNDCLASSEXW_SIZE_32BIT, true, L"a", true},
        {"this target's record size", sizeof(WNDCLASSEXW), true, L"b", true},
        {"same name again", WNDCLASSEXW_SIZE_32BIT, true, L"a", false},
        {"zero size", 0, true, L"c", false},
        {"WNDCLASSW size", 40, true, L"d", false},
        {"no window procedure", WNDCLASSEXW_SIZE_32BIT, false, L"e", false},
        {"no class name", WNDCLASSEXW_SIZE_32BIT, true, nullptr, false},
    };
    platform::testing::ResetWindowSystem();
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        WNDCLASSEXW wc = ProgramClass();
        wc.cbSize = c.cbSize;
        wc.lpfnWndProc = c.withProc ? RecordingProc : nullptr;
        wc.lpszClassName = c.className;
        EXPECT_EQ(RegisterClassExW(&wc) != 0, c.accepted);
    }
    EXPECT_EQ(RegisterClassExW(nullptr), 0);
    platform::testing::ResetWindowSystem();
}

}  // namespace
