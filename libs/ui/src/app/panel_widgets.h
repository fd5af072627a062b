#pragma once
// The scroll area and the one-line text field the dock's bodies and the
// workspace dialogs share. UI thread only.

#include <cstddef>
#include <functional>
#include <string>

#include "quorvantis/ui/region.h"

namespace quorvantis::ui::panels {

// ---- a vertical scroll area ----

struct ScrollOptions {
  float max_height = 1e9f;
  float min_height = 64.0f;
};
// Draws `fill` into a scrolled child; `fill` gets the content region and the
// visible rectangle. Returns the visible rectangle.
Rect scroll_area(Region& ui, Id id, const ScrollOptions& options, const std::function<void(Region&, Rect)>& fill);
// Scrolls the area by `delta` points toward the top of its content (taken
// when the area is next drawn, in this frame when it is still drawing).
void scroll_by(Context& ctx, Id id, float delta);

// ---- a one-line text field ----

struct TextLine {
  Response response;
  bool enter = false;   // Return ended the edit this frame
  bool escape = false;  // Escape ended it
};
TextLine text_line(Region& ui, Id id, std::string& text, float width, std::size_t max_chars, bool take_focus,
                   bool frame);

}  // namespace quorvantis::ui::panels
