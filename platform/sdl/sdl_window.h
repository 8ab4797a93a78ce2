#pragma once

// The SDL side of a window: one SDL window with an OpenGL-capable visual,
// shared by the window record and the device drawing into it. Destroying
// the Win32 window hides the SDL window at once; it is freed with its last
// holder.

#include "platform/win32.h"
#include "platform/window/window_system.h"

#include <SDL.h>

#include <string>

namespace platform::sdl {

class SdlWindow final : public window::NativeWindow {
public:
    explicit SdlWindow(SDL_Window* window);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    void SetVisible(bool visible) override;
    void OnDestroyed() override;

    SDL_Window* Handle() const { return m_window; }
    bool Destroyed() const { return m_destroyed; }

private:
    SDL_Window* m_window;
    bool m_destroyed = false;
};

// Starts SDL's video with a real display, once; later calls return the first
// success. On failure returns false with the reason in why (SDL's error, or
// that only an off-screen driver was found) and tries again next time.
bool EnsureVideo(std::string& why);

// The live window an SDL window id belongs to, or null.
HWND WindowOfSdlId(Uint32 id);

}  // namespace platform::sdl
