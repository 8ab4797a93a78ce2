#include "platform/sdl/sdl_window.h"

#include "platform/runtime/wide_string.h"
#include "platform/sdl/gl_device.h"
#include "platform/sdl/sdl_input.h"
#include "platform/window/window_frame.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace platform::sdl {
namespace {

// SDL window id -> window handle, for the windows whose input is turned into
// messages. Never destroyed, like the windows that use it.
std::map<Uint32, HWND>& WindowsById() {
    static auto* windows = new std::map<Uint32, HWND>();
    return *windows;
}

// Video drivers that draw nowhere: SDL falls back to them when no display
// can be opened.
bool ShowsNothing(const char* driver) {
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

}  // namespace

SdlWindow::SdlWindow(SDL_Window* window) : m_window(window) {}

SdlWindow::~SdlWindow() {
    WindowsById().erase(SDL_GetWindowID(m_window));
    SDL_DestroyWindow(m_window);
}

void SdlWindow::SetVisible(bool visible) {
    if (m_destroyed) {
        return;
    }
    if (visible) {
        SDL_ShowWindow(m_window);
    } else {
        SDL_HideWindow(m_window);
    }
}

void SdlWindow::OnDestroyed() {
    m_destroyed = true;
    WindowsById().erase(SDL_GetWindowID(m_window));
    SDL_HideWindow(m_window);
}

bool EnsureVideo(std::string& why) {
    static bool started = false;
    if (started) {
        return true;
    }
    // Ctrl-C in the terminal ends the process as usual instead of becoming
    // an SDL quit event that nothing reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (ShowsNothing(driver)) {
        why = std::string("only SDL's '") + (driver == nullptr ? "" : driver) +
              "' video driver could be started, which shows nothing (DISPLAY unset or the X server unreachable)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // SDL stays up until the process ends: shutting it down at exit would
    // unload the OpenGL driver and leave nothing for the process to gain.
    started = true;
    SDL_StartTextInput();
    window::SetInputPump(&PumpInput);
    return true;
}

HWND WindowOfSdlId(Uint32 id) {
    const auto& windows = WindowsById();
    const auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second;
}

}  // namespace platform::sdl

HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                     HWND, HMENU, HINSTANCE, LPVOID) {
    using namespace platform;
    if (!window::FindClass(className)) {
        return nullptr;
    }
    const window::FrameMetrics frame = window::FrameFor(style, false);
    const int clientWidth = width - frame.left - frame.right;
    const int clientHeight = height - frame.top - frame.bottom;
    if (clientWidth <= 0 || clientHeight <= 0) {
        return nullptr;
    }
    if (window::HeadlessWindowsRequested()) {
        return window::AddWindow(className, style, nullptr);
    }
    std::string why;
    if (!sdl::EnsureVideo(why)) {
        std::fprintf(stderr, "CreateWindowExW: no display could be opened: %s\n", why.c_str());
        return nullptr;
    }
    sdl::RequestDeviceVisual();
    const int left = x == CW_USEDEFAULT ? SDL_WINDOWPOS_UNDEFINED : x;
    const int top = x == CW_USEDEFAULT ? SDL_WINDOWPOS_UNDEFINED : y;
    SDL_Window* window = SDL_CreateWindow(crt::ToUtf8(windowName).c_str(), left, top, clientWidth, clientHeight,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        std::fprintf(stderr, "CreateWindowExW: the display refused an OpenGL window: %s\n", SDL_GetError());
        return nullptr;
    }
    auto native = std::make_shared<sdl::SdlWindow>(window);
    const HWND hwnd = window::AddWindow(className, style, native);
    sdl::WindowsById()[SDL_GetWindowID(window)] = hwnd;
    return hwnd;
}
