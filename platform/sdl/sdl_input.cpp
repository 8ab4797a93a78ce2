#include "platform/sdl/sdl_input.h"

#include "platform/runtime/wide_string.h"
#include "platform/sdl/gl_device.h"
#include "platform/sdl/sdl_window.h"
#include "platform/window/window_system.h"

#include <SDL.h>

namespace platform::sdl {
namespace {

// 0 for keys the program has no message for.
WPARAM VirtualKeyOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_SPACE:
            return VK_SPACE;
        default:
            break;
    }
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<WPARAM>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<WPARAM>(key);
    }
    return 0;
}

// Repeat count 1, the scan code, the previous key state and the transition
// bit, as a keyboard message's lParam holds them.
LPARAM KeyParameter(const SDL_KeyboardEvent& key) {
    std::uintptr_t bits = 1u | ((static_cast<std::uintptr_t>(key.keysym.scancode) & 0xFFu) << 16);
    if (key.type == SDL_KEYUP) {
        bits |= (1u << 30) | (1u << 31);
    } else if (key.repeat != 0) {
        bits |= 1u << 30;
    }
    return static_cast<LPARAM>(bits);
}

}  // namespace

void PumpInput() {
    ShowPresentedFrames();
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const HWND hwnd = WindowOfSdlId(event.key.windowID);
                const WPARAM key = VirtualKeyOf(event.key.keysym.sym);
                if (hwnd != nullptr && key != 0) {
                    window::PostMessage(hwnd, event.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, key,
                                        KeyParameter(event.key));
                }
                break;
            }
            case SDL_TEXTINPUT: {
                const HWND hwnd = WindowOfSdlId(event.text.windowID);
                if (hwnd != nullptr) {
                    for (const char32_t c : crt::FromUtf8(event.text.text)) {
                        window::PostMessage(hwnd, WM_CHAR, static_cast<WPARAM>(c), 1);
                    }
                }
                break;
            }
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    const HWND hwnd = WindowOfSdlId(event.window.windowID);
                    if (hwnd != nullptr) {
                        window::PostMessage(hwnd, WM_CLOSE, 0, 0);
                    }
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace platform::sdl
