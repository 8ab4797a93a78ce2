#pragma once

// The device's back buffer: an OpenGL framebuffer object of the requested
// size with an RGBA colour renderbuffer and, when the parameters ask for an
// automatic depth buffer, a depth (or depth-stencil) renderbuffer. The
// window's own framebuffer only ever receives the finished frame.

#include "platform/d3d9.h"
#include "platform/sdl/gl_framebuffer_functions.h"

#include <string>

namespace platform::sdl {

// True for the depth formats that carry a stencil part.
bool HasStencil(D3DFORMAT format);

// Needs the context it lives in to be current for Create and Destroy.
class BackBuffer {
public:
    // Creates the buffers for checked parameters and leaves the framebuffer
    // bound. False, with the reason in why, when the context cannot hold a
    // back buffer of this size and format; Destroy still frees what was made.
    bool Create(const GlFramebufferFunctions& gl, const D3DPRESENT_PARAMETERS& params, std::string& why);
    void Destroy(const GlFramebufferFunctions& gl);

    unsigned int Framebuffer() const { return m_framebuffer; }
    bool HasDepth() const { return m_depthBuffer != 0; }

private:
    unsigned int m_framebuffer = 0;
    unsigned int m_colorBuffer = 0;
    unsigned int m_depthBuffer = 0;
};

}  // namespace platform::sdl
