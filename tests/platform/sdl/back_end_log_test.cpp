// What the SDL back end reports reaches the platform's log function, one line
// per failure, and nothing of it is written to stderr behind the log's back.

#include "platform/d3d9.h"
#include "platform/d3dx9.h"
#include "platform/sdl/sdl_window.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "tests/support/captured_log.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr const wchar_t* CLASS_NAME = L"log test";

LRESULT CALLBACK DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Needs the class that StartFresh registers. Without a native-window factory the window has no
// display behind it, which the first case relies on; with one, the same call is the second case's
// failure.
HWND CreateTestWindow() {
    return CreateWindowExW(0, CLASS_NAME, CLASS_NAME, WS_CAPTION, CW_USEDEFAULT, 0, 646, 509, nullptr, nullptr, nullptr,
                           nullptr);
}

// Each case starts from a fresh layer: no windows, no native-window
// factory, the layer's own device, message boxes off, one registered class.
class BackEndLog : public ::testing::Test {
protected:
    // Called for each case rather than as SetUp, because all the cases run inside one test and the
    // second one installs a window factory that must not reach the third. An ASSERT here leaves
    // only this function, so the caller wraps it in ASSERT_NO_FATAL_FAILURE.
    void StartFresh() {
        platform::testing::ResetWindowSystem();
        platform::testing::ResetGraphics();
        platform::testing::ShowMessageBoxes(false);
        WNDCLASSEXW wc{};
        wc.cbSize = WNDCLASSEXW_SIZE_32BIT;
        wc.lpfnWndProc = DefaultProc;
        wc.lpszClassName = CLASS_NAME;
        ASSERT_NE(RegisterClassExW(&wc), 0);
    }
    void TearDown() override {
        platform::testing::ResetGraphics();
        platform::testing::ResetWindowSystem();
    }

    // Declared before `device`, which is constructed from it: members are initialised in the order
    // of declaration.
    CallLog deviceCalls;
    RecordingDevice device{deviceCalls};
};

TEST_F(BackEndLog, EachFailureIsOneLineOfTheLogAndNoneOfStderr) {
    struct Case {
        const char* name;
        // Runs the failing call and checks its result; the loop then checks what was reported.
        std::function<void()> fail;
        // The whole line, or its start when `whole` is false.
        std::string line;
        bool whole;
    };
    const Case CASES[] = {
        {"a device on a window without a display",
         [] {
             const HWND hwnd = CreateTestWindow();
             IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
             D3DPRESENT_PARAMETERS params{};
             params.BackBufferWidth = 800;
             params.BackBufferHeight = 600;
             params.BackBufferFormat = D3DFMT_A8R8G8B8;
             params.SwapEffect = D3DSWAPEFFECT_DISCARD;
             params.Windowed = TRUE;
             IDirect3DDevice9* created = nullptr;
             EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                         &params, &created),
                       D3DERR_NOTAVAILABLE);
             d3d->Release();
         },
         "CreateDevice: the window has no display to draw on", true},
        {"a window where no display can be opened",
         [] {
             // Needs an environment where no display can be opened. The text after the colon is
             // not compared, so `whole` is false.
             platform::sdl::InstallWindowFactory();
             EXPECT_EQ(CreateTestWindow(), nullptr);
         },
         "CreateWindowExW: no display could be opened: ", false},
        {"a mesh call without a path",
         [this] {
             ID3DXBuffer* materials = nullptr;
             DWORD count = 0;
             ID3DXMesh* mesh = nullptr;
             // The device and the outputs are valid, so the null path alone earns the refusal.
             EXPECT_EQ(D3DXLoadMeshFromXW(nullptr, 0, &device, nullptr, &materials, nullptr, &count, &mesh),
                       D3DERR_INVALIDCALL);
         },
         "D3DXLoadMeshFromXW: invalid call (a null path, device or output, or a request for adjacency or effect "
         "instances)",
         true},
        {"a mesh file that is not there",
         [this] {
             ID3DXBuffer* materials = nullptr;
             DWORD count = 0;
             ID3DXMesh* mesh = nullptr;
             // A well-formed call this time, so the error is about the data and the line starts
             // with the path.
             EXPECT_EQ(
                 D3DXLoadMeshFromXW(L"/nonexistent/Wall.x", 0, &device, nullptr, &materials, nullptr, &count, &mesh),
                 D3DXERR_INVALIDDATA);
         },
         "/nonexistent/Wall.x", false},
        {"a message box's text",
         [] { EXPECT_EQ(MessageBoxW(nullptr, L"DirectXの初期化に失敗しました", nullptr, MB_OK), IDOK); },
         "Error: DirectXの初期化に失敗しました", true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartFresh());
        std::string err;
        {
            // Made before the failing call and gone at the end of the block; `err` is declared
            // outside because it is still needed after that.
            CapturedLog log;
            ::testing::internal::CaptureStderr();
            c.fail();
            err = ::testing::internal::GetCapturedStderr();
            // Exactly one line, which also guards the index below. Stderr has been collected by
            // now, so leaving the test here does not leave it captured.
            ASSERT_EQ(log.lines.size(), 1u);
            if (c.whole) {
                EXPECT_EQ(log.lines[0], c.line);
            } else {
                // rfind from position 0 can match only at the start, so this is a prefix test.
                EXPECT_EQ(log.lines[0].rfind(c.line, 0), 0u) << log.lines[0];
            }
        }
        // System libraries may write lines of their own (Wayland's probe does).
        EXPECT_EQ(err.find(c.line), std::string::npos) << err;
    }
}

}  // namespace
