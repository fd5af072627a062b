#include "x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace quorvantis::app {

std::optional<std::uint64_t> current_x11_window() {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  if (!window) return std::nullopt;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return static_cast<std::uint64_t>(info.info.x11.window);
}

}  // namespace quorvantis::app
