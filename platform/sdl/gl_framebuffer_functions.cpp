/*
 * Looks up the framebuffer-object functions of the current OpenGL context, once the context has
 * reported that it supports them.
 */
#include "platform/sdl/gl_framebuffer_functions.h"

#include <SDL.h>

#include <cstdlib>

namespace platform::sdl {
namespace {

template <typename Function>
bool Fetch(Function& function, const char* name) {
    function = reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
    return function != nullptr;
}

bool HasFramebufferObjects() {
    // atoi stops at the first dot: "2.1" gives 2 and needs the extension, "3.3.0" gives 3 and
    // passes by version alone.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version != nullptr && std::atoi(version) >= 3) {
        return true;
    }
    return SDL_GL_ExtensionSupported("GL_ARB_framebuffer_object") == SDL_TRUE;
}

}  // namespace

bool GlFramebufferFunctions::Load() {
    // Support is tested first because some drivers return an address even for functions the
    // context lacks. The chain stops at the first failure.
    return HasFramebufferObjects() && Fetch(genFramebuffers, "glGenFramebuffers") &&
           Fetch(deleteFramebuffers, "glDeleteFramebuffers") && Fetch(bindFramebuffer, "glBindFramebuffer") &&
           Fetch(framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
           Fetch(checkFramebufferStatus, "glCheckFramebufferStatus") && Fetch(genRenderbuffers, "glGenRenderbuffers") &&
           Fetch(deleteRenderbuffers, "glDeleteRenderbuffers") && Fetch(bindRenderbuffer, "glBindRenderbuffer") &&
           Fetch(renderbufferStorage, "glRenderbufferStorage") && Fetch(blitFramebuffer, "glBlitFramebuffer");
}

}  // namespace platform::sdl
