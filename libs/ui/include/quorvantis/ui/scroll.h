#pragma once
// A vertical scroll area: content taller than the area scrolls with the
// wheel while the pointer is over it; the offset lives in the context's
// temporary memory under the area's id. UI thread only.

#include <functional>

#include "quorvantis/ui/id.h"

namespace quorvantis::ui {

class Region;

struct ScrollOptions {
  float max_height = 340.0f;
  float min_size = 64.0f;  // least width and height
  // Take max_height even when the content is shorter.
  bool fill_height = false;
};

void scroll_area(Region& region, Id id, const ScrollOptions& options, const std::function<void(Region&)>& fill);

}  // namespace quorvantis::ui
