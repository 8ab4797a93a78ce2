#pragma once

// Shows a device's back buffer in its window: the frame is copied into the
// window's drawable, the window's queued GDI text is drawn over it, and the
// window is swapped. Windowed, the back buffer is stretched over the client
// area and the text is in client pixels. Full screen, the mode change to the
// back buffer's size is emulated: the frame is scaled to fit the screen with
// its shape kept, centred on black, and the text is in back-buffer pixels
// scaled with it.

#include "platform/d3d9.h"
#include "platform/sdl/gl_framebuffer_functions.h"
#include "platform/sdl/text_renderer.h"
#include "platform/window/window_system.h"

#include <SDL.h>

#include <vector>

namespace platform::sdl {

// Needs the device's context to be current for Show and for its destruction.
class FramePresenter {
public:
    // For the back buffer in `framebuffer`, of the parameters' size.
    FramePresenter(const GlFramebufferFunctions& gl, unsigned int framebuffer, const D3DPRESENT_PARAMETERS& params);

    // Shows the frame and the texts in `window`, then binds the back buffer
    // again for drawing; the rest of the OpenGL state is left as it was.
    void Show(SDL_Window* window, const std::vector<window::QueuedText>& texts);

private:
    // Where the frame lands in a drawable of width x height, in drawable
    // pixels from its top-left corner, and how many drawable pixels one
    // back-buffer pixel covers (1 when windowed: the stretch is not a scale
    // of the text).
    struct ShownFrame {
        int left;
        int top;
        int width;
        int height;
        float scale;
    };
    ShownFrame Place(int width, int height) const;

    GlFramebufferFunctions m_gl;
    unsigned int m_framebuffer;
    int m_backWidth;
    int m_backHeight;
    bool m_fullScreen;
    TextRenderer m_text;
};

}  // namespace platform::sdl
