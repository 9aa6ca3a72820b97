// OpenGL's types, the enumerants both of our GL files use, and the lookup of an entry point
// through SDL. Dear ImGui's back end loads its own entry points; ours are looked up once a context
// is current, and no system GL header is included anywhere.
#pragma once

#include <SDL3/SDL_video.h>

namespace render::gl::names {

using GLenum = unsigned int;
using GLbitfield = unsigned int;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLuint = unsigned int;
using GLboolean = unsigned char;
using GLchar = char;

inline constexpr GLenum kFramebuffer = 0x8D40;
inline constexpr GLenum kScissorTest = 0x0C11, kScissorBox = 0x0C10, kStencilTest = 0x0B90;
inline constexpr GLenum kTexture2DMultisample = 0x9100;
inline constexpr GLenum kCurrentProgram = 0x8B8D;

// False when the driver lacks the entry point; fn is then null.
template <class F> bool lookUp(F& fn, const char* name) {
    fn = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return fn != nullptr;
}

} // namespace render::gl::names
