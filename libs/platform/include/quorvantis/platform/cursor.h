#pragma once
// Where the mouse pointer is inside the program's window, from the desktop's
// global pointer rather than the toolkit's events (a drop reports no
// position of its own): the global position less the window's, over the
// interface's zoom factor, in points from the window's top-left corner.

#include <optional>
#include <thread>

#include "quorvantis/ui/geometry.h"

struct SDL_Window;

namespace quorvantis::platform::cursor {

// A window's frame in desktop pixels, top-left origin.
struct Frame {
  float x = 0, y = 0, width = 0, height = 0;
};

// The point inside the frame (left and top edges included, right and
// bottom excluded), divided by the zoom; none outside.
std::optional<ui::Vec2> pointer_in(float pointer_x, float pointer_y, const Frame& frame, float zoom);

// The service over an SDL window; it answers only on the thread that made
// it (the window's), none elsewhere or when the window is hidden.
class Service {
 public:
  explicit Service(SDL_Window* window) : window_(window), owner_(std::this_thread::get_id()) {}
  std::optional<ui::Vec2> operator()(float zoom) const;

 private:
  SDL_Window* window_;
  std::thread::id owner_;
};

}  // namespace quorvantis::platform::cursor
