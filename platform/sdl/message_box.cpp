#include "platform/log/log.h"
#include "platform/runtime/wide_string.h"
#include "platform/sdl/graphics_seams.h"
#include "platform/sdl/sdl_window.h"
#include "platform/win32.h"

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr UINT MB_ICONMASK = 0x000000F0;

bool DisplayNamed() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

Uint32 BoxFlagsOf(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            return SDL_MESSAGEBOX_ERROR;
        case MB_ICONWARNING:
            return SDL_MESSAGEBOX_WARNING;
        default:
            return SDL_MESSAGEBOX_INFORMATION;
    }
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    using namespace platform;
    const std::string body = crt::ToUtf8(text);
    const std::string title = caption == nullptr ? std::string("Error") : crt::ToUtf8(caption);
    Log(title + ": " + body);
    if (!sdl::Seams().showMessageBoxes || !DisplayNamed()) {
        return IDOK;
    }
    SDL_Window* parent = nullptr;
    const auto native = std::dynamic_pointer_cast<sdl::SdlWindow>(window::NativeOf(owner));
    if (native && !native->Destroyed()) {
        parent = native->Handle();
    }
    // Returns once the box is dismissed; when it cannot be shown, the logged
    // line above is all there is.
    SDL_ShowSimpleMessageBox(BoxFlagsOf(type), title.c_str(), body.c_str(), parent);
    return IDOK;
}
