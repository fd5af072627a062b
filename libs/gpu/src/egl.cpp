#include <epoxy/egl.h>

#include "quorvantis/gpu/gl.h"

namespace quorvantis::gpu::gl {

std::expected<std::unique_ptr<EglContext>, std::string> EglContext::create() {
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    return std::unexpected(std::string("EGL: the surfaceless platform is not available"));
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::unexpected(std::string("EGL: no surfaceless display"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return std::unexpected(std::string("EGL: eglInitialize failed"));
  if (!eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(display);
    return std::unexpected(std::string("EGL: no desktop OpenGL"));
  }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (context == EGL_NO_CONTEXT) {
    eglTerminate(display);
    return std::unexpected(std::string("EGL: no OpenGL 3.3 core context"));
  }
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    eglDestroyContext(display, context);
    eglTerminate(display);
    return std::unexpected(std::string("EGL: eglMakeCurrent failed"));
  }
  auto out = std::unique_ptr<EglContext>(new EglContext());
  out->display_ = display;
  out->context_ = context;
  return out;
}

EglContext::~EglContext() {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
  eglTerminate(display_);
}

}  // namespace quorvantis::gpu::gl
