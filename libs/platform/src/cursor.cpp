#include "quorvantis/platform/cursor.h"

#include <SDL.h>

namespace quorvantis::platform::cursor {

std::optional<ui::Vec2> pointer_in(float px, float py, const Frame& f, float zoom) {
  if (!(f.x <= px && px < f.x + f.width && f.y <= py && py < f.y + f.height)) return std::nullopt;
  if (!(zoom > 0.0f)) return std::nullopt;
  return ui::Vec2{(px - f.x) / zoom, (py - f.y) / zoom};
}

std::optional<ui::Vec2> Service::operator()(float zoom) const {
  if (std::this_thread::get_id() != owner_ || !window_) return std::nullopt;
  if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED))
    return std::nullopt;
  int gx = 0, gy = 0, wx = 0, wy = 0, ww = 0, wh = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(window_, &wx, &wy);
  SDL_GetWindowSize(window_, &ww, &wh);
  return pointer_in(static_cast<float>(gx), static_cast<float>(gy),
                    Frame{static_cast<float>(wx), static_cast<float>(wy), static_cast<float>(ww), static_cast<float>(wh)},
                    zoom);
}

}  // namespace quorvantis::platform::cursor
