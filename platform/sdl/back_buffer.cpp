/*
 * Allocates the off-screen framebuffer and its renderbuffers, and frees them again. Create stores
 * each object's name in a member as soon as it is generated, so Destroy can release whatever a
 * failed Create left. A name of 0 means no object, which also makes a repeated Destroy harmless.
 */
#include "platform/sdl/back_buffer.h"

namespace platform::sdl {
namespace {

GLenum DepthStorageOf(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D24S8:
            return GL_DEPTH24_STENCIL8;
        case D3DFMT_D24X8:
            return GL_DEPTH_COMPONENT24;
        default:
            return GL_DEPTH_COMPONENT16;
    }
}

}  // namespace

bool HasStencil(D3DFORMAT format) { return format == D3DFMT_D24S8; }

// Call Destroy before creating again on the same object: the new names overwrite the old ones,
// which could then no longer be freed.
bool BackBuffer::Create(const GlFramebufferFunctions& gl, const D3DPRESENT_PARAMETERS& params, std::string& why) {
    const auto width = static_cast<GLsizei>(params.BackBufferWidth);
    const auto height = static_cast<GLsizei>(params.BackBufferHeight);
    gl.genFramebuffers(1, &m_framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl.genRenderbuffers(1, &m_colorBuffer);
    gl.bindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    if (params.EnableAutoDepthStencil != FALSE) {
        gl.genRenderbuffers(1, &m_depthBuffer);
        gl.bindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
        gl.renderbufferStorage(GL_RENDERBUFFER, DepthStorageOf(params.AutoDepthStencilFormat), width, height);
        // The attachment point has to match the storage: a packed depth-stencil buffer serves both
        // parts, a plain depth buffer only the first.
        gl.framebufferRenderbuffer(
            GL_FRAMEBUFFER,
            HasStencil(params.AutoDepthStencilFormat) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
            GL_RENDERBUFFER, m_depthBuffer);
    }
    // Asked once everything is attached, because completeness depends on the whole set of
    // attachments.
    if (gl.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        why = "the OpenGL context cannot hold a back buffer of this size and format";
        return false;
    }
    return true;
}

void BackBuffer::Destroy(const GlFramebufferFunctions& gl) {
    if (m_framebuffer != 0) {
        gl.deleteFramebuffers(1, &m_framebuffer);
    }
    if (m_colorBuffer != 0) {
        gl.deleteRenderbuffers(1, &m_colorBuffer);
    }
    if (m_depthBuffer != 0) {
        gl.deleteRenderbuffers(1, &m_depthBuffer);
    }
    // Clearing the names also makes HasDepth report false.
    m_framebuffer = 0;
    m_colorBuffer = 0;
    m_depthBuffer = 0;
}

}  // namespace platform::sdl
