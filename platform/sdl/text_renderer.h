#pragma once

// GDI text of a window's default device context, drawn with OpenGL over a
// frame just before it is shown: GNU Unifont at 16 px (16-pixel lines), glyphs
// in each text's colour on an opaque box of its background colour, as wide as
// the text's advance.

#include "platform/window/window_system.h"

#include <SDL_ttf.h>

#include <vector>

namespace platform::sdl {

// Where client pixel (0, 0) lands in the drawable, measured from its top-left
// corner, and how many drawable pixels one client pixel covers.
struct TextPlacement {
    float originX = 0.0f;
    float originY = 0.0f;
    float scale = 1.0f;
    int drawableWidth = 0;
    int drawableHeight = 0;
};

// Needs the OpenGL context it draws with to be current for Draw and for its
// destruction.
class TextRenderer {
public:
    TextRenderer();
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Draws the texts in order into the bound draw framebuffer, leaving the
    // OpenGL state as it found it. The font is opened on first use; when it
    // cannot be, one line through the platform log says so and no text is
    // ever drawn.
    void Draw(const std::vector<window::QueuedText>& texts, const TextPlacement& placement);

private:
    bool OpenFont();

    bool m_ttfStarted = false;
    bool m_fontFailed = false;
    TTF_Font* m_font = nullptr;
    unsigned int m_texture = 0;
};

}  // namespace platform::sdl
