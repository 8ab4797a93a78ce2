#include "platform/sdl/text_renderer.h"

#include "platform/log/log.h"
#include "platform/runtime/wide_string.h"

#include <GL/gl.h>
#include <SDL.h>

#include <string>

namespace platform::sdl {
namespace {

// Debian's fonts-unifont; the TrueType path is where older releases kept it.
constexpr const char* FONT_PATHS[] = {
    "/usr/share/fonts/opentype/unifont/unifont.otf",
    "/usr/share/fonts/truetype/unifont/unifont.ttf",
};
constexpr int FONT_PIXELS = 16;

}  // namespace

TextRenderer::TextRenderer() = default;

TextRenderer::~TextRenderer() {
    if (m_texture != 0) {
        glDeleteTextures(1, &m_texture);
    }
    if (m_font != nullptr) {
        TTF_CloseFont(m_font);
    }
    if (m_ttfStarted) {
        TTF_Quit();
    }
}

bool TextRenderer::OpenFont() {
    if (m_font != nullptr) {
        return true;
    }
    if (m_fontFailed) {
        return false;
    }
    m_fontFailed = true;
    if (TTF_Init() != 0) {
        Log(std::string("TextOutW: SDL_ttf could not start: ") + TTF_GetError() + "; no text is drawn");
        return false;
    }
    m_ttfStarted = true;
    for (const char* path : FONT_PATHS) {
        m_font = TTF_OpenFont(path, FONT_PIXELS);
        if (m_font != nullptr) {
            m_fontFailed = false;
            return true;
        }
    }
    Log(std::string("TextOutW: GNU Unifont not found (") + FONT_PATHS[0] +
        ", from the fonts-unifont package); no text is drawn");
    return false;
}

void TextRenderer::Draw(const std::vector<window::QueuedText>& texts, const TextPlacement& placement) {
    if (texts.empty() || !OpenFont()) {
        return;
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, placement.drawableWidth, placement.drawableHeight, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glViewport(0, 0, placement.drawableWidth, placement.drawableHeight);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_TEXTURE_2D);
    if (m_texture == 0) {
        glGenTextures(1, &m_texture);
    }
    glBindTexture(GL_TEXTURE_2D, m_texture);
    const GLint filter = placement.scale == 1.0f ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    const auto colorOf = [](COLORREF c) {
        return SDL_Color{static_cast<Uint8>(c & 0xFFu), static_cast<Uint8>((c >> 8) & 0xFFu),
                         static_cast<Uint8>((c >> 16) & 0xFFu), 255};
    };
    for (const window::QueuedText& text : texts) {
        const std::string utf8 = crt::ToUtf8(text.text.data(), text.text.size());
        SDL_Surface* shaded =
            TTF_RenderUTF8_Shaded(m_font, utf8.c_str(), colorOf(text.textColor), colorOf(text.backColor));
        if (shaded == nullptr) {
            continue;
        }
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(shaded);
        if (rgba == nullptr) {
            continue;
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
        const float left = placement.originX + static_cast<float>(text.x) * placement.scale;
        const float top = placement.originY + static_cast<float>(text.y) * placement.scale;
        const float right = left + static_cast<float>(rgba->w) * placement.scale;
        const float bottom = top + static_cast<float>(rgba->h) * placement.scale;
        SDL_FreeSurface(rgba);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(left, top);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(right, top);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(right, bottom);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(left, bottom);
        glEnd();
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

}  // namespace platform::sdl
