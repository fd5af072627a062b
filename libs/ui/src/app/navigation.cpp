// Navigation of a canvas: view clamping and the scroll bars, the view
// rotation commands and compass, and the reading of the wheel.

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/response.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::scrollbars {

namespace {

constexpr float kBar = 12.0f;
constexpr float kMinThumb = 24.0f;
constexpr float kThumbInset = 3.0f;

// While a thumb is dragged: the range it started with, the centre then and
// where along the track it was grabbed.
struct Drag {
  Axis range;
  float center = 0.0f;
  float grab = 0.0f;
};

bool positive_normal(float v) { return std::isnormal(v) && v > 0.0f; }

float clamp_axis(float center, float canvas, float zoom, float doc) {
  if (!(std::isfinite(canvas) && canvas > 0.0f) || !positive_normal(doc) || !(std::isfinite(zoom) && zoom > 0.0f))
    return center;
  const float half = canvas / zoom * 0.5f;
  if (doc <= 2.0f * half || !std::isfinite(center)) return doc * 0.5f;
  return std::clamp(center, half, doc - half);
}

}  // namespace

bool clamp_view(state::View& view, float canvas_width, float canvas_height) {
  if (view.doc_size[0] == 0 || view.doc_size[1] == 0) return false;
  const float x = clamp_axis(view.center[0], canvas_width, view.zoom, static_cast<float>(view.doc_size[0]));
  const float y = clamp_axis(view.center[1], canvas_height, view.zoom, static_cast<float>(view.doc_size[1]));
  const auto moved = [](float a, float b) { return !(std::fabs(a - b) <= 0.001f); };
  if (!moved(x, view.center[0]) && !moved(y, view.center[1])) return false;
  view.center = {x, y};
  return true;
}

std::optional<Axis> axis(float center, float canvas_extent, float zoom, float doc_extent, bool overscroll) {
  if (!(std::isfinite(zoom) && zoom > 0.0f)) return std::nullopt;
  const float half = canvas_extent / zoom * 0.5f;
  Axis a{center - half, center + half, 0.0f, 0.0f};
  if (!std::isfinite(a.visible_start) || !std::isfinite(a.visible_end) || !(a.visible_start < a.visible_end) ||
      !positive_normal(doc_extent))
    return std::nullopt;
  a.range_start = std::min(a.visible_start, 0.0f);
  a.range_end = std::max(a.visible_end, doc_extent);
  if (overscroll) {
    const float span = a.visible_end - a.visible_start;
    a.range_start = std::min(a.range_start, doc_extent - span);
    a.range_end = std::max(a.range_end, span);
  }
  return a;
}

Thumb thumb(const Axis& a, float track) {
  const float total = std::max(a.range_end - a.range_start, 1e-6f);
  const float visible = std::min(a.visible_end - a.visible_start, total);
  Thumb t;
  t.length = std::min(track, std::max(std::min(track, kMinThumb), visible / total * track));
  if (total - visible > 1e-6f)
    t.offset = std::clamp((a.visible_start - a.range_start) / (total - visible), 0.0f, 1.0f) *
               std::max(track - t.length, 0.0f);
  return t;
}

float track_click(const Axis& a, float track, float p, float center) {
  const Thumb t = thumb(a, track);
  const float span = a.visible_end - a.visible_start;
  if (p < t.offset) return std::max(center - span, a.range_start + span * 0.5f);
  if (p > t.offset + t.length) return std::min(center + span, a.range_end - span * 0.5f);
  return center;
}

bool show(Region& region, Rect canvas, state::View& view, std::uint32_t doc_width, std::uint32_t doc_height,
          bool mirror, bool overscroll, Id parent) {
  if (!(std::isfinite(view.zoom) && view.zoom > 0.0f)) return false;
  Context& ctx = region.ctx();
  const float dw = static_cast<float>(doc_width), dh = static_cast<float>(doc_height);
  const float cx = mirror ? dw - view.center[0] : view.center[0];
  const std::array<std::optional<Axis>, 2> axes{axis(cx, canvas.width(), view.zoom, dw, overscroll),
                                                axis(view.center[1], canvas.height(), view.zoom, dh, overscroll)};
  const bool both = axes[0] && axes[1];
  const Tokens& tokens = Tokens::get(ctx);
  const Painter painter = region.painter_at(canvas.intersect(region.clip_rect()));
  bool busy = false;
  for (int k = 0; k < 2; ++k) {
    if (!axes[k]) continue;
    const bool horizontal = k == 0;
    const float corner = both ? kBar : 0.0f;
    const Rect bar = horizontal ? Rect::from_min_max({canvas.min.x, canvas.max.y - kBar}, {canvas.max.x - corner, canvas.max.y})
                                : Rect::from_min_max({canvas.max.x - kBar, canvas.min.y}, {canvas.max.x, canvas.max.y - corner});
    const float track = horizontal ? bar.width() : bar.height();
    const Id id = parent.with("scrollbar").with(static_cast<std::uint64_t>(k));
    const Response r = region.interact(bar, id, Sense::click_and_drag());
    auto stored = ctx.memory().temp.get<Drag>(id);
    const Axis a = stored ? stored->range : *axes[k];
    const Thumb t = thumb(a, track);
    const float start = horizontal ? bar.min.x : bar.min.y;
    auto along = [&](Vec2 p) { return (horizontal ? p.x : p.y) - start; };
    const float center_now = horizontal ? cx : view.center[1];
    std::optional<float> next;
    if (r.drag_started) {
      const auto origin = ctx.input().pointer().press_origin ? ctx.input().pointer().press_origin : r.interact_pointer_pos;
      if (origin) {
        const float p = along(*origin);
        if (p >= t.offset && p <= t.offset + t.length) {
          stored = Drag{*axes[k], center_now, p};
          ctx.memory().temp.insert(id, *stored);
        }
      }
    }
    if (r.dragged && stored && r.interact_pointer_pos) {
      const float total = stored->range.range_end - stored->range.range_start;
      const float visible = stored->range.visible_end - stored->range.visible_start;
      const float k_ = (total > visible && track - t.length > 0.001f) ? (total - visible) / (track - t.length) : 0.0f;
      next = (along(*r.interact_pointer_pos) - stored->grab) * k_ + stored->center;
    }
    if (r.drag_stopped) ctx.memory().temp.remove<Drag>(id);
    if (r.clicked() && r.interact_pointer_pos) next = track_click(*axes[k], track, along(*r.interact_pointer_pos), center_now);
    if (next && std::isfinite(*next)) {
      if (horizontal)
        view.center[0] = mirror ? dw - *next : *next;
      else
        view.center[1] = *next;
    }
    painter.rect_filled(bar, CornerRadius{}, tokens.panel_sunken);
    const Vec2 a0 = bar.min, a1 = horizontal ? bar.right_top() : bar.left_bottom();
    painter.line_segment(a0, a1, Stroke{1.0f, tokens.border});
    const Rect th = horizontal ? Rect::from_min_max({bar.min.x + t.offset, bar.min.y}, {bar.min.x + t.offset + t.length, bar.max.y})
                               : Rect::from_min_max({bar.min.x, bar.min.y + t.offset}, {bar.max.x, bar.min.y + t.offset + t.length});
    const Rect inset = th.shrink(kThumbInset);
    const bool near = r.interact_pointer_pos && th.expand(kThumbInset).contains(*r.interact_pointer_pos);
    const float radius = std::min(255.0f, std::min(inset.width(), inset.height()) * 0.5f);
    painter.rect_filled(inset, CornerRadius::from_float(radius), (near || r.dragged) ? tokens.text_secondary : tokens.text_faint);
    busy = busy || r.hovered || r.dragged;
  }
  if (both)
    painter.rect_filled(Rect::from_min_max(canvas.max - Vec2{kBar, kBar}, canvas.max), CornerRadius{}, tokens.panel_sunken);
  return busy;
}

}  // namespace quorvantis::ui::scrollbars

namespace quorvantis::ui::rotate_view {

namespace {

constexpr float kCompassSide = 36.0f;

// The active document's view, or the error text of the commands.
std::expected<state::View*, std::string> active_view(QuorvantisApp& app) {
  app.sync_views();
  if (!app.session.active || *app.session.active >= app.state.views.size())
    return std::unexpected(std::string("no document open"));
  return &app.state.views[*app.session.active];
}

}  // namespace

std::expected<float, std::string> apply_params(const base::json::Value& params, float current) {
  if (!params.is_object()) return std::unexpected(std::string("params must be an object"));
  for (const auto& [key, _] : params.items())
    if (key != "angle" && key != "delta" && key != "reset") return std::unexpected(fmt::format("unknown field `{}`", key));
  std::optional<bool> reset;
  if (params.contains("reset")) {
    if (!params["reset"].is_boolean()) return std::unexpected(std::string("reset must be a boolean"));
    reset = params["reset"].get<bool>();
  }
  std::optional<float> angle, delta;
  // A number too large for a float becomes infinite here, not an error.
  auto number = [&](const char* key) -> std::expected<std::optional<float>, std::string> {
    if (!params.contains(key)) return std::optional<float>{};
    const base::json::Value& v = params[key];
    if (!v.is_number() || !std::isfinite(v.get<double>())) return std::unexpected(fmt::format("{} must be a finite number", key));
    return std::optional<float>{static_cast<float>(v.get<double>())};
  };
  auto a = number("angle");
  if (!a) return std::unexpected(a.error());
  auto d = number("delta");
  if (!d) return std::unexpected(d.error());
  angle = *a;
  delta = *d;
  if (reset.value_or(false)) return 0.0f;
  if (!angle && !delta) return std::unexpected(std::string("expected angle, delta, or reset"));
  const float base = angle.value_or(current);
  float result = base;
  if (delta) {
    result = base + *delta;
    if (!std::isfinite(result)) return std::unexpected(std::string("delta overflowed the angle"));
  } else if (std::isinf(base)) {
    result = 0.0f;
  }
  return canvas::normalize_angle(result);
}

std::expected<base::JsonValue, std::string> command(QuorvantisApp& app, const base::json::Value& params) {
  auto view = active_view(app);
  if (!view) return std::unexpected(view.error());
  auto angle = apply_params(params, (*view)->rotation);
  if (!angle) return std::unexpected(angle.error());
  (*view)->rotation = *angle;
  return base::JsonValue(base::json::Value{{"rotation", *angle}});
}

std::expected<base::JsonValue, std::string> reset(QuorvantisApp& app) {
  auto view = active_view(app);
  if (!view) return std::unexpected(view.error());
  (*view)->rotation = 0.0f;
  const state::View& v = **view;
  return base::JsonValue(base::json::Value{{"rotation", 0.0}, {"zoom", v.zoom}, {"center", {v.center[0], v.center[1]}}});
}

bool compass_shown(float rotation) { return std::isfinite(rotation) && std::fabs(rotation) > 0.05f; }

Rect compass_rect(Rect canvas) {
  return Rect::from_min_size({canvas.max.x - 46.0f, canvas.min.y + 10.0f}, {kCompassSide, kCompassSide});
}

bool overlay(QuorvantisApp&, Context& ctx, const Painter& painter, const canvas::ViewXform& xform, state::View& view,
             const Response& response) {
  const Id id = Id::make("qv-compass");
  if (!compass_shown(view.rotation)) {
    ctx.memory().temp.remove<Rect>(id);
    return false;
  }
  const Rect button = compass_rect(xform.rect);
  ctx.memory().temp.insert(id, button);
  const auto pointer = ctx.input().pointer().latest_pos;
  const bool hovered = pointer && button.contains(*pointer);
  const Tokens& tokens = Tokens::get(ctx);
  const Vec2 c = button.center();
  painter.circle_filled(c, kCompassSide * 0.5f, hovered ? tokens.hover_fill : tokens.control_fill);
  painter.circle_stroke(c, 17.5f, Stroke{1.0f, tokens.border});
  float s = 0.0f, co = 1.0f;
  if (std::fabs(view.rotation) >= 1e-6f) {
    s = std::sin(view.rotation * 0.017453292f);
    co = std::cos(view.rotation * 0.017453292f);
  }
  if (xform.mirror) {
    s = -s;
    co = -co;
  }
  const Vec2 tip{c.x + s * kCompassSide * 0.32f, c.y - co * kCompassSide * 0.32f};
  painter.line_segment(c, tip, Stroke{2.0f, tokens.accent});
  painter.circle_filled(tip, 2.5f, tokens.accent);
  painter.text({c.x, c.y + kCompassSide * 0.18f}, Align2::center_center(), "N",
               FontId::proportional(9.0f), tokens.text);
  if (response.clicked() && response.interact_pointer_pos && button.contains(*response.interact_pointer_pos)) {
    view.rotation = 0.0f;
    return true;
  }
  return hovered;
}

}  // namespace quorvantis::ui::rotate_view

namespace quorvantis::ui::wheel_nav {

namespace {
constexpr float kLinePointsFallback = 40.0f;
}

WheelResult interpret(Vec2 delta, bool zoom_modifier, bool zoom_with_scroll_wheel, float line_points) {
  if (!delta.finite() || (delta.x == 0.0f && delta.y == 0.0f)) return std::monostate{};
  float factor = 1.0f;
  if (zoom_modifier) {
    if (zoom_with_scroll_wheel) return Pan{delta};
    const float l = (std::isfinite(line_points) && line_points > 0.0f) ? line_points : kLinePointsFallback;
    factor = std::pow(1.05f, (delta.x + delta.y) / l);
  } else {
    if (!zoom_with_scroll_wheel || delta.y == 0.0f) return Pan{delta};
    factor = std::exp(delta.y / 200.0f);
  }
  if (!std::isfinite(factor) || !(factor > 0.0f) || factor == 1.0f) return std::monostate{};
  return Zoom{factor};
}

WheelResult read(Context& ctx, bool zoom_with_scroll_wheel) {
  const InputState& input = ctx.input();
  const float line = input.options().line_scroll_speed;
  Vec2 delta;
  std::optional<Modifiers> latest;
  for (const WheelEvent& w : input.wheel_events()) {
    const float unit = w.unit == WheelUnit::Line ? line : w.unit == WheelUnit::Page ? input.screen_rect().height() : 1.0f;
    delta = delta + w.delta * unit;
    latest = w.modifiers;
  }
  const Id id = Id::make("qv-wheel-zoom-modifier");
  bool flag = ctx.memory().temp.get<bool>(id).value_or(false);
  if (latest) {
    flag = latest->alt && !latest->ctrl && !latest->command;
    ctx.memory().temp.insert(id, flag);
  }
  return interpret(delta, flag, zoom_with_scroll_wheel, line);
}

}  // namespace quorvantis::ui::wheel_nav
