/*
 * Builds a native window and a Direct3D object on a real display for the tests and tears them down
 * again. SetUp leaves `device` null; a test calls MakeDevice with the parameters it wants. Window
 * messages reach the tests through ProgramLikeProc, which notes each in one process-wide list that
 * Saw searches, while PollOnce dispatches what is queued. XWindow, Run and TakeScreenshot serve to
 * look at the result from outside, through X tools run in a shell.
 */
#include "tests/platform/sdl/display_fixture.h"

#include "platform/sdl/sdl_window.h"
#include "platform/testing.h"
#include "platform/window/window_system.h"
#include "tests/support/program_like_response.h"

#include <SDL_syswm.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

namespace platform::testing {
namespace {

constexpr const wchar_t* TITLE = L"線形8分木衝突判定サンプルプログラム";

// The program's window procedure, recording what it is given.
LRESULT CALLBACK ProgramLikeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ProcCalls().push_back(ProcCall{message, wParam});
    return RespondLikeTheProgram(hwnd, message, wParam, lParam);
}

}  // namespace

std::vector<ProcCall>& ProcCalls() {
    static std::vector<ProcCall> calls;
    return calls;
}

void DisplayTest::SetUp() {
    ResetWindowSystem();
    // After ResetWindowSystem, which removes an installed factory, and before the window is
    // created.
    sdl::InstallWindowFactory();
    ResetGraphics();
    ShowMessageBoxes(false);
    // The list outlives each test; cleared before the window is created, it keeps what arrives
    // during creation.
    ProcCalls().clear();

    WNDCLASSEXW wc{};
    wc.cbSize = WNDCLASSEXW_SIZE_32BIT;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ProgramLikeProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = TITLE;
    ASSERT_NE(RegisterClassExW(&wc), 0);
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT rect{0, 0, 640, 480};
    AdjustWindowRect(&rect, style, FALSE);
    // AdjustWindowRect moves left and top below zero to make room for the frame, so the outer size
    // is a difference and the client area stays 640 x 480.
    hwnd = CreateWindowExW(0, TITLE, TITLE, style, CW_USEDEFAULT, 0, rect.right - rect.left, rect.bottom - rect.top,
                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr) << "no display: run this test through run_under_xvfb.sh";
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
}

// Takes a copy, since CreateDevice writes completed parameters back.
void DisplayTest::MakeDevice(D3DPRESENT_PARAMETERS params) {
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                &device),
              D3D_OK);
}

void DisplayTest::TearDown() {
    if (device != nullptr) {
        device->Release();
    }
    if (d3d != nullptr) {
        d3d->Release();
    }
    ResetGraphics();
    ResetWindowSystem();
}

D3DPRESENT_PARAMETERS DisplayTest::ProgramParameters(UINT interval) const {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 800;
    p.BackBufferHeight = 600;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = hwnd;
    p.Windowed = FALSE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = interval;
    return p;
}

bool DisplayTest::PollOnce() {
    MSG msg{};
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) == FALSE) {
        return false;
    }
    // Latched, so later messages do not clear it. PeekMessageW returns TRUE for WM_QUIT as for
    // other messages.
    quitTaken = quitTaken || msg.message == WM_QUIT;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

bool DisplayTest::Saw(UINT message, WPARAM wParam) const {
    for (const ProcCall& call : ProcCalls()) {
        if (call.message == message && call.wParam == wParam) {
            return true;
        }
    }
    return false;
}

unsigned long DisplayTest::XWindow() const {
    const auto native = std::dynamic_pointer_cast<sdl::SdlWindow>(window::NativeOf(hwnd));
    if (!native) {
        return 0;
    }
    SDL_SysWMinfo info;
    // SDL reads this version to know the caller's struct layout, so it must be set before the
    // query.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(native->Handle(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return static_cast<unsigned long>(info.info.x11.window);
}

std::string DisplayTest::Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> chunk{};
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        out.append(chunk.data(), n);
    }
    pclose(pipe);
    return out;
}

Screenshot DisplayTest::TakeScreenshot(const std::string& png) {
    const std::string ppm = png + ".ppm";
    // convert runs only if import succeeded. It writes a binary 8-bit PPM, which the code below
    // can read without a PNG decoder.
    Run("import -window root '" + png + "' && convert '" + png + "' -depth 8 'ppm:" + ppm + "'");
    Screenshot shot;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> shot.width >> shot.height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels; skipping more could
    // swallow pixel bytes.
    in.get();
    if (magic != "P6" || maxValue != 255 || shot.width <= 0 || shot.height <= 0) {
        return Screenshot{};
    }
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    std::remove(ppm.c_str());
    // A short read sets the stream's fail state and gives an empty screenshot of width 0, as a bad
    // header does.
    return in ? shot : Screenshot{};
}

}  // namespace platform::testing
