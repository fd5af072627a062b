#include "quorvantis/ui/number_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/drag_value.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/number_text.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::widgets {

namespace {

constexpr float kFloatEpsilon = std::numeric_limits<float>::epsilon();

// Set while the user types an expression that must not apply before typing ends.
struct ExpressionPending {
  bool value = false;
};

struct LastClick {
  double time = 0;
  Vec2 pos;
};

struct WheelRemainder {
  float value = 0;
};

Id inner_key(Id field) { return field.with("inner"); }
Id pending_key(Id inner) { return inner.with("expression_pending"); }

// Arrow-key steps of a focused field this frame; the grid is the step that
// the value snaps to first.
struct ArrowStep {
  float delta = 0;
  float grid = 1;
};

ArrowStep take_arrow_steps(InputState& input, float step, float fine) {
  const auto count = [&](Modifiers mods, Key key) {
    return static_cast<float>(input.count_and_consume_key(mods, key));
  };
  const float cmd_up = count(Modifiers::COMMAND(), Key::Up);
  const float cmd_down = count(Modifiers::COMMAND(), Key::Down);
  const float shift_up = count(Modifiers::SHIFT(), Key::Up);
  const float shift_down = count(Modifiers::SHIFT(), Key::Down);
  const float up = count(Modifiers::none(), Key::Up);
  const float down = count(Modifiers::none(), Key::Down);
  ArrowStep s;
  s.delta = fine * (cmd_up - cmd_down) + 10.0f * step * (shift_up - shift_down) + step * (up - down);
  s.grid = cmd_up - cmd_down != 0.0f ? fine : step;
  return s;
}

// The transparent look of the number control inside a field.
void quiet_backgrounds(Style& style) {
  for (WidgetVisuals* v : {&style.visuals.inactive, &style.visuals.hovered}) {
    v->bg_fill = kTransparent;
    v->weak_bg_fill = kTransparent;
    v->bg_stroke = Stroke{};
  }
  style.text_styles[TextStyle::body()] = FontId::monospace(12.0f);
}

}  // namespace

FieldResponse value_field_in(Region& region, float& value, float min, float max, std::string_view suffix, float width,
                             float right_inset) {
  Context& ctx = region.ctx();
  Memory& mem = ctx.memory();
  const Tokens t = Tokens::get(ctx);
  auto [rect, outer] = region.allocate_exact_size({width, 24.0f}, Sense::hover());
  const Id field_id = outer.id;

  surface(region, rect, t.control_fill, false);
  if (!t.bevel) region.painter().rect_stroke(rect, CornerRadius::from_float(t.radius), {1.0f, t.border});

  const float right = suffix.empty() ? right_inset + 4.0f : right_inset + 20.0f;
  const Rect inner = Rect::from_min_max({rect.left() + 4.0f, rect.top() + 2.0f}, {rect.right() - right, rect.bottom() - 2.0f});

  const bool small = max - min <= 10.0f;
  const float step = small ? 0.01f : 1.0f;
  const float fine = std::max(step / 10.0f, 0.01f);

  ArrowStep arrows;
  if (auto previous = mem.temp.get<Id>(inner_key(field_id)); previous && drag_value_focused(ctx, *previous)) {
    arrows = take_arrow_steps(ctx.input_mut(), step, fine);
    if (arrows.delta != 0.0f && mem.temp.get<ExpressionPending>(pending_key(*previous)).value_or(ExpressionPending{}).value) {
      drag_value_surrender(ctx, *previous);
    }
  }

  const Id inner_id = field_id.with("value");
  const bool focused = drag_value_focused(ctx, inner_id);
  if (!focused) mem.temp.remove<ExpressionPending>(pending_key(inner_id));
  const bool pending = mem.temp.get<ExpressionPending>(pending_key(inner_id)).value_or(ExpressionPending{}).value;

  DragValueOpts opts;
  opts.min = min;
  opts.max = max;
  opts.speed = small ? 0.01 : 0.5;
  opts.format = small ? fmt_num2 : fmt_num;
  opts.parse = [&ctx, inner_id](std::string_view text) -> std::optional<double> {
    if (drag_value_focused(ctx, inner_id) && !parse_plain(clean(text))) {
      ctx.memory().temp.insert(pending_key(inner_id), ExpressionPending{parse_num(text).has_value()});
      return std::nullopt;
    }
    return parse_num(text);
  };
  opts.update_while_editing = !pending;

  Region child = region.child_at(inner, Layout::left_to_right(Align::Center));
  quiet_backgrounds(child.style_mut());
  child.set_clip_rect(inner.intersect(region.clip_rect()));
  double v = value;
  const float before = value;
  Response response = drag_value(child, inner_id, inner, v, opts);
  value = static_cast<float>(v);
  response.changed = value != before && !(std::isnan(value) && std::isnan(before));
  mem.temp.insert(inner_key(field_id), inner_id);

  if (!suffix.empty()) {
    region.painter().text({rect.right() - 6.0f - right_inset, rect.center().y}, Align2::right_center(), suffix,
                          FontId::monospace(11.0f), t.text_faint);
  }

  if (arrows.delta != 0.0f) {
    float stepped = std::round(value / arrows.grid) * arrows.grid + arrows.delta;
    stepped = std::round(stepped * 10000.0f) / 10000.0f;
    if (max >= min) stepped = std::clamp(stepped, min, max);
    value = stepped;
    drag_value_start_typing(ctx, inner_id, opts.format(value));
    response.mark_changed();
  }
  return {response, rect, field_id};
}

Response slider_with(Region& region, float& value, float min, float max, std::span<const Color32> stops,
                     const SliderOpts& opts) {
  Context& ctx = region.ctx();
  Memory& mem = ctx.memory();
  const Tokens t = Tokens::get(ctx);
  auto [rect, response] = region.allocate_exact_size({std::max(region.available_width(), 60.0f), 18.0f},
                                                     Sense::click_and_drag());
  const float left = rect.left() + 7.0f;
  const float right = rect.right() - 7.0f;
  const float cy = rect.center().y;
  const std::optional<Vec2> pointer = response.interact_pointer_pos;

  if ((response.dragged || response.clicked()) && pointer) {
    const float f = std::clamp((pointer->x - left) / (right - left), 0.0f, 1.0f);
    const float next = min + f * (max - min);
    if (std::fabs(next - value) > kFloatEpsilon) {
      value = next;
      response.mark_changed();
    }
  }

  if (opts.reset && response.clicked()) {
    const Id key = response.id.with("last_click");
    const double now = ctx.time();
    const auto last = mem.temp.get<LastClick>(key);
    const bool is_double = last && pointer && now - last->time < 0.5 &&
                           (*pointer - last->pos).length() < ctx.input().options().max_click_dist;
    if (is_double || !pointer) mem.temp.remove<LastClick>(key);
    else mem.temp.insert(key, LastClick{now, *pointer});
    if (is_double) {
      value = *opts.reset;
      response.mark_changed();
    }
  }

  if (opts.wheel && response.hovered) {
    const Id key = response.id.with("wheel");
    const float speed = ctx.input().options().line_scroll_speed;
    const float line = std::isnormal(speed) && speed > 0.0f ? speed : 40.0f;
    float remainder = mem.temp.get<WheelRemainder>(key).value_or(WheelRemainder{}).value;
    float total = 0;
    for (const WheelEvent& e : ctx.input().wheel_events()) {
      float d = e.delta.y != 0.0f ? e.delta.y : e.delta.x;
      if (e.unit == WheelUnit::Point) d /= line;
      remainder += d;
      const float n = std::trunc(remainder);
      remainder -= n;
      total += e.modifiers.shift ? n * 10.0f : n;
    }
    if (!std::isfinite(remainder)) remainder = 0;
    mem.temp.insert(key, WheelRemainder{remainder});
    if (total != 0.0f && std::isfinite(total)) {
      const float next = std::clamp(value + opts.wheel_step * total, min, max);
      if (next != value) {
        value = next;
        response.mark_changed();
      }
    }
  }

  const Painter painter = region.painter();
  const float h = stops.empty() ? 1.5f : 2.5f;
  const float f = std::clamp((value - min) / (max - min), 0.0f, 1.0f);
  const float kx = left + (std::isnan(f) ? 0.0f : f) * (right - left);
  if (stops.size() >= 2) {
    Mesh mesh;
    const float n = static_cast<float>(stops.size() - 1);
    for (std::size_t i = 1; i < stops.size(); ++i) {
      const float x0 = left + static_cast<float>(i - 1) * (right - left) / n;
      const float x1 = left + static_cast<float>(i) * (right - left) / n;
      mesh.add_colored_quad({x0, cy - h}, {x1, cy - h}, {x1, cy + h}, {x0, cy + h}, stops[i - 1], stops[i], stops[i],
                            stops[i - 1]);
    }
    painter.mesh(std::move(mesh));
  } else {
    painter.rect_filled(Rect::from_min_max({left, cy - h}, {right, cy + h}), CornerRadius::same(2), t.border);
    painter.rect_filled(Rect::from_min_max({left, cy - h}, {kx, cy + h}), CornerRadius::same(2),
                        t.bevel ? t.accent : t.text_secondary);
  }
  if (t.bevel) {
    surface(region, Rect::from_min_max({kx - 5.0f, cy - 8.0f}, {kx + 5.0f, cy + 8.0f}), t.window, true);
  } else {
    painter.circle_filled({kx, cy + 1.0f}, t.compact ? 6.5f : 7.5f, Color32::black_alpha(90));
    if (t.compact) {
      painter.circle_filled({kx, cy}, 6.0f, Color32::from_rgb(236, 236, 236));
      painter.circle_stroke({kx, cy}, 6.0f, {1.0f, Color32::from_rgb(40, 40, 40)});
    } else {
      painter.circle_filled({kx, cy}, 7.0f, kWhite);
    }
    if (response.hovered || response.dragged) painter.circle_stroke({kx, cy}, 9.5f, {2.0f, t.selected_fill});
  }
  return response;
}

Response slider_row_with(Region& region, std::string_view label, float& value, float min, float max,
                         std::string_view suffix, std::span<const Color32> stops, const SliderOpts& opts) {
  const Tokens t = Tokens::get(region.ctx());
  bool field_changed = false;
  region.horizontal([&](Region& row) {
    row.colored_label(i18n::t(label), row.style().font(TextStyle::body()), t.text_secondary);
    row.with_layout(Layout::right_to_left(Align::Center), [&](Region& end) {
      field_changed = value_field_in(end, value, min, max, suffix, 74.0f, 0.0f).response.changed;
    });
  });
  Response response = slider_with(region, value, min, max, stops, opts);
  if (field_changed) response.mark_changed();
  region.add_space(4.0f);
  return response;
}

}  // namespace quorvantis::ui::widgets
