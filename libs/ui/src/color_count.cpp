#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/drag_value.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/number_fields.h"
#include "quorvantis/ui/theme.h"
#include "unicode.h"

namespace quorvantis::ui::widgets {

namespace {

constexpr std::uint32_t kMinCount = 2;
constexpr std::uint32_t kMaxCount = 256;
constexpr std::uint32_t kTicks[] = {8, 16, 32, 64, 128, 256};
constexpr float kSnap = 6.0f;

float count_x(std::uint32_t c, float x0, float w) {
  return x0 + static_cast<float>(c - kMinCount) / static_cast<float>(kMaxCount - kMinCount) * w;
}

}  // namespace

std::optional<double> parse_count(std::string_view text) {
  std::string_view s = unicode::trim_white(text);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return static_cast<double>(n);
}

std::uint32_t color_count_at(float x, float x0, float w) {
  std::uint32_t nearest = kTicks[0];
  float best = std::numeric_limits<float>::infinity();
  for (std::uint32_t tick : kTicks) {
    const float d = std::fabs(count_x(tick, x0, w) - x);
    if (d < best) best = d, nearest = tick;
  }
  if (best <= kSnap) return nearest;
  const float f = std::clamp((x - x0) / std::max(w, 1.0f), 0.0f, 1.0f);
  const float c = std::round(f * static_cast<float>(kMaxCount - kMinCount) + static_cast<float>(kMinCount));
  return std::clamp(static_cast<std::uint32_t>(c), kMinCount, kMaxCount);
}

Response color_count_row(Region& region, std::string_view label, std::uint32_t& count) {
  Context& ctx = region.ctx();
  const Tokens t = Tokens::get(ctx);
  count = std::clamp(count, kMinCount, kMaxCount);
  const std::uint32_t start = count;
  const CornerRadius radius = CornerRadius::from_float(t.radius);

  region.horizontal([&](Region& row) {
    row.colored_label(i18n::t(label), row.style().font(TextStyle::body()), t.text_secondary);
    row.with_layout(Layout::right_to_left(Align::Center), [&](Region& end) {
      auto [box, box_response] = end.allocate_exact_size({74.0f, 24.0f}, Sense::hover());
      surface(end, box, t.control_fill, false);
      if (!t.bevel) end.painter().rect_stroke(box, radius, {1.0f, t.border});
      const Rect inner = box.shrink(0).expand2({-4.0f, -2.0f});
      Region child = end.child_at(inner, Layout::left_to_right(Align::Center));
      child.style_mut().spacing.item_spacing = {};
      child.style_mut().spacing.button_padding = {};
      DragValueOpts opts;
      opts.min = kMinCount;
      opts.max = kMaxCount;
      opts.speed = 1;
      opts.format = [](double v) { return std::to_string(std::lround(v)); };
      opts.parse = parse_count;
      double v = count;
      drag_value(child, box_response.id.with("value"), inner, v, opts);
      count = std::clamp(static_cast<std::uint32_t>(std::lround(v)), kMinCount, kMaxCount);
    });
  });

  auto [rect, response] = region.allocate_exact_size({std::max(region.available_width(), 60.0f), 36.0f},
                                                     Sense::click_and_drag());
  const float x0 = rect.left() + 7.0f;
  const float w = rect.right() - 7.0f - x0;
  if ((response.clicked() || response.dragged) && response.interact_pointer_pos &&
      !std::isnan(response.interact_pointer_pos->x)) {
    count = color_count_at(response.interact_pointer_pos->x, x0, w);
    ctx.memory().request_focus(response.id);
  }
  if (response.has_focus) {
    InputState& input = ctx.input_mut();
    for (Key key : {Key::Left, Key::Down}) {
      if (input.consume_key(Modifiers::none(), key)) count = std::max(count - 1, kMinCount);
    }
    for (Key key : {Key::Right, Key::Up}) {
      if (input.consume_key(Modifiers::none(), key)) count = std::min(count + 1, kMaxCount);
    }
  }
  response.widget_info(AccessRole::Slider, label, count);

  const Painter painter = region.painter();
  const float track_top = rect.top() + 7.5f;
  const float track_bottom = rect.top() + 10.5f;
  painter.rect_filled(Rect::from_min_max({x0, track_top}, {x0 + w, track_bottom}), radius, t.border);
  const float xc = count_x(count, x0, w);
  painter.rect_filled(Rect::from_min_max({x0, track_top}, {xc, track_bottom}), radius, t.accent);
  for (std::uint32_t tick : kTicks) {
    const float x = count_x(tick, x0, w);
    painter.line_segment({x, track_bottom + 3.0f}, {x, track_bottom + 6.0f}, {1.0f, t.text_faint});
    painter.text({x, track_bottom + 9.0f}, tick == kMaxCount ? Align2::right_top() : Align2{Align::Center, Align::Min},
                 std::to_string(tick), FontId::monospace(10.0f), t.text_faint);
  }
  const Vec2 thumb{xc, (track_top + track_bottom) * 0.5f};
  if (t.bevel) {
    surface(region, Rect::from_center_size(thumb, {10.0f, 16.0f}), t.window, true);
  } else {
    painter.circle_filled(thumb, 6.0f, t.text);
    if (response.hovered || response.dragged) painter.circle_stroke(thumb, 8.0f, {2.0f, t.selected_fill});
  }
  if (count != start) response.mark_changed();
  region.add_space(4.0f);
  return response;
}

}  // namespace quorvantis::ui::widgets
