#include "quorvantis/ui/scroll.h"

#include <algorithm>

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::ui {

namespace {
// How far a scroll area is scrolled, in points.
struct ScrollOffset {
  float offset = 0;
};
}  // namespace

void scroll_area(Region& region, Id id, const ScrollOptions& options, const std::function<void(Region&)>& fill) {
  Context& ctx = region.ctx();
  const float max_height = std::max(options.max_height, options.min_size);
  float offset = ctx.memory().temp.get<ScrollOffset>(id).value_or(ScrollOffset{}).offset;
  const float width = std::max(region.available_width(), options.min_size);
  const Vec2 top_left = region.cursor();
  Region content = region.child_at(Rect::from_min_size(top_left, {width, 1e6f}), Layout::top_down());
  const Rect viewport_max = Rect::from_min_size(top_left, {width, max_height});
  content.set_clip_rect(viewport_max.intersect(region.clip_rect()));
  content.add_space(-offset);
  fill(content);
  const float height = content.min_rect().is_positive() ? content.min_rect().height() : 0.0f;
  const float shown = options.fill_height ? max_height : std::clamp(height, options.min_size, max_height);
  region.allocate_space({width, shown});
  const Rect viewport = Rect::from_min_size(top_left, {width, shown});
  const auto& pointer = ctx.input().pointer();
  if (height > max_height && pointer.latest_pos && viewport.contains(*pointer.latest_pos)) {
    for (const WheelEvent& e : ctx.input().wheel_events())
      offset -= e.unit == WheelUnit::Point ? e.delta.y : e.delta.y * ctx.input().options().line_scroll_speed;
  }
  offset = std::clamp(offset, 0.0f, std::max(0.0f, height - max_height));
  ctx.memory().temp.insert(id, ScrollOffset{offset});
}

}  // namespace quorvantis::ui
