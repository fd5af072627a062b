#pragma once
// The texture registry of an OpenGL context: what the real shell gives the
// GUI, and what benchmarks upload through on a context of their own. Every
// call needs the context current on the calling thread.

#include <memory>

#include "quorvantis/ui/texture.h"

namespace quorvantis::ui {

// Finds an OpenGL entry point by name (SDL_GL_GetProcAddress,
// eglGetProcAddress); the registry works without one, with no mipmaps.
using GlProcLoader = void* (*)(const char*);

std::shared_ptr<TextureRegistry> gl_textures(GlProcLoader loader);

}  // namespace quorvantis::ui
