/*
 * Copies the finished back buffer to the window, draws the queued text over it and swaps. Place
 * computes one rectangle that governs the borders, the copy and the text placement, so they agree.
 * Show needs the window's OpenGL context to be current.
 */
#include "platform/sdl/frame_presenter.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace platform::sdl {

FramePresenter::FramePresenter(const GlFramebufferFunctions& gl, unsigned int framebuffer,
                               const D3DPRESENT_PARAMETERS& params)
    : m_gl(gl),
      m_framebuffer(framebuffer),
      m_backWidth(static_cast<int>(params.BackBufferWidth)),
      m_backHeight(static_cast<int>(params.BackBufferHeight)),
      m_fullScreen(params.Windowed == FALSE) {}

void FramePresenter::Show(SDL_Window* window, const std::vector<window::QueuedText>& texts) {
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    const ShownFrame shown = Place(width, height);
    TextPlacement placement;
    placement.drawableWidth = width;
    placement.drawableHeight = height;
    placement.scale = shown.scale;
    placement.originX = static_cast<float>(shown.left);
    placement.originY = static_cast<float>(shown.top);

    // Saves the viewport, scissor and clear colour changed below. Framebuffer bindings are not
    // part of these groups, so the back buffer is bound again by hand after the swap.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_SCISSOR_BIT);
    m_gl.bindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    m_gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    // The scissor test would also clip the clear and the blit.
    glDisable(GL_SCISSOR_TEST);
    if (shown.width != width || shown.height != height) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const bool sameSize = shown.width == m_backWidth && shown.height == m_backHeight;
    // OpenGL counts rows from the bottom, while shown.top counts from the top. A 600-row frame at
    // top 0 in 601 rows therefore covers 1 to 601.
    m_gl.blitFramebuffer(0, 0, m_backWidth, m_backHeight, shown.left, height - shown.top - shown.height,
                         shown.left + shown.width, height - shown.top, GL_COLOR_BUFFER_BIT,
                         sameSize ? GL_NEAREST : GL_LINEAR);
    m_text.Draw(texts, placement);
    SDL_GL_SwapWindow(window);
    m_gl.bindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glPopAttrib();
}

FramePresenter::ShownFrame FramePresenter::Place(int width, int height) const {
    // A windowed frame is stretched over the whole drawable, with text scale 1.
    ShownFrame shown{0, 0, width, height, 1.0f};
    if (m_fullScreen) {
        // The smaller ratio keeps the proportions: 800 x 600 on 1920 x 1080 takes 1.8 over 2.4,
        // giving 1440 x 1080 with left = 240.
        shown.scale = std::min(static_cast<float>(width) / static_cast<float>(m_backWidth),
                               static_cast<float>(height) / static_cast<float>(m_backHeight));
        // The limit keeps rounding from passing the drawable's edge.
        shown.width = std::min(width, static_cast<int>(std::lround(static_cast<float>(m_backWidth) * shown.scale)));
        shown.height = std::min(height, static_cast<int>(std::lround(static_cast<float>(m_backHeight) * shown.scale)));
    }
    shown.left = (width - shown.width) / 2;
    shown.top = (height - shown.height) / 2;
    return shown;
}

}  // namespace platform::sdl
