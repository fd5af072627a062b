// Canvas pointer events reaching the tools, and the commands finished
// gestures become. Tool subsystems that have not arrived yet (type,
// transform sessions, warps, retouching, vectors, guides, the Move tool's
// modifier state) take no event here, so their events fall through to the
// generic gesture; commands whose engine side is missing are refused by the
// command entry, which reports it in the status bar.

#include "quorvantis/ui/app/tool_input.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/doc_state.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/raster/surface.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/tool_feedback.h"

namespace quorvantis::ui::canvas {

namespace {

using Json = base::json::Value;
using state::Tool;

CommandResult send(QuorvantisApp& app, std::string_view id, Json params) {
  if (app.tool_input.entry) return app.tool_input.entry(id, std::move(params));
  return app.run(id, std::move(params));
}

Json num(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

void error_status(QuorvantisApp& app, const std::string& text) {
  app.state.status = text;
  app.state.status_error = true;
}

// The active document's view zoom, 1 without one.
double active_zoom(const QuorvantisApp& app) {
  const auto active = app.session.active;
  if (!active || *active >= app.state.views.size() || !app.session.active_state()) return 1.0;
  return app.state.views[*active].zoom;
}

std::int32_t to_i32(double v) {
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The selection mask's value at the pixel under a point; 0 outside.
float mask_at(const raster::Surface& mask, double x, double y) {
  float v = 0.0f;
  mask.read_pixel(to_i32(std::floor(x)), to_i32(std::floor(y)), std::span<float>(&v, 1));
  return v;
}

// The document has floating pixels made at its current revision and a
// selection.
bool floating_pending(const QuorvantisApp& app) {
  const engine::DocState* st = app.session.active_state();
  return st && st->floating && st->floating->revision == st->revision && st->document()->selection;
}

bool has_selection(const QuorvantisApp& app) {
  const engine::DocState* st = app.session.active_state();
  return st && st->document()->selection;
}

bool in(Tool t, std::initializer_list<Tool> set) { return std::find(set.begin(), set.end(), t) != set.end(); }

bool is_line_tool(Tool t) { return is_brush_tool(t); }

bool alt_sampling_tool(Tool t) { return in(t, {Tool::Brush, Tool::Pencil, Tool::Gradient, Tool::PaintBucket}); }

Drag new_gesture(Tool tool, std::uint8_t kind, DocPoint p, float pressure, Modifiers mods) {
  Drag g;
  g.tool = tool;
  g.kind = kind;
  g.start = p;
  g.points = {{p[0], p[1], pressure}};
  g.press_modifiers = mods;
  g.modifiers = mods;
  g.repositioning = false;
  return g;
}

Tool swapped(Tool t) {
  switch (t) {
    case Tool::Blur: return Tool::Sharpen;
    case Tool::Sharpen: return Tool::Blur;
    case Tool::Dodge: return Tool::Burn;
    case Tool::Burn: return Tool::Dodge;
    default: return t;
  }
}

std::string selection_mode_word(std::uint8_t mode) {
  switch (mode) {
    case 0: return "replace";
    case 1: return "add";
    case 2: return "subtract";
    default: return "intersect";
  }
}

void deselect_fallback(QuorvantisApp& app) {
  if (app.session.is_enabled("select.deselect")) (void)send(app, "select.deselect", Json::object());
}

void start_stroke(QuorvantisApp& app, const ToolEvent& event, Modifiers mods) {
  ToolInput& ti = app.tool_input;
  const Tool tool = app.state.tool;
  const bool erase = tool == Tool::Eraser || std::exchange(ti.erase_request, false);
  const auto id = app.active_doc_id();
  Drag g = new_gesture(mods.alt ? swapped(tool) : tool, kToolGesture, event.position, event.pressure, mods);
  if (ti.last_stroke_end && mods.shift && is_line_tool(tool) && id && ti.last_stroke_end->first == *id) {
    const DocPoint from = ti.last_stroke_end->second;
    g.start = from;
    g.points = {{from[0], from[1], event.pressure}, {event.position[0], event.position[1], event.pressure}};
  }
  g.erase = erase;
  app.gesture = std::move(g);
  ti.live.reset();
  if (is_live_tool(app.gesture->tool)) ti.live = begin_live_stroke(app);
}

// A Move-tool press on a guide starts moving it; its drags follow the
// pointer and its release moves or deletes the guide. True when the event
// belonged to a guide.
bool move_guide(QuorvantisApp& app, const ToolEvent& event) {
  const std::size_t axis_x = 0, axis_y = 1;
  switch (event.kind) {
    case ToolEventKind::Press: {
      const auto hit = rulers::guide_at(app, event.position[0], event.position[1]);
      if (!hit) return false;
      app.guide_drag = rulers::GuideDrag{hit->index, event.position[hit->vertical ? axis_x : axis_y], hit->vertical};
      return true;
    }
    case ToolEventKind::Drag:
      if (!app.guide_drag || !app.guide_drag->existing) return false;
      app.guide_drag->position = event.position[app.guide_drag->vertical ? axis_x : axis_y];
      return true;
    case ToolEventKind::Release: {
      if (!app.guide_drag || !app.guide_drag->existing) return false;
      rulers::GuideDrag drag = *std::exchange(app.guide_drag, std::nullopt);
      drag.position = event.position[drag.vertical ? axis_x : axis_y];
      rulers::finish_drag(app, drag);
      return true;
    }
  }
  return false;
}

void press(QuorvantisApp& app, const ToolEvent& event, Modifiers mods) {
  ToolInput& ti = app.tool_input;
  const Tool tool = app.state.tool;
  const state::ToolOptions& o = app.state.tool_options;
  const DocPoint p = event.position;
  bool skip_checks = false;
  if (tool == Tool::Move) {
    // No floating pixels to move with the Move tool yet.
    if (o.move_auto_select != mods.command)
      (void)send(app, "layer.pickAt",
                 Json{{"x", num(p[0])}, {"y", num(p[1])}, {"target", o.move_target},
                      {"mode", mods.shift ? "add" : "replace"}});
  } else if (in(tool, {Tool::Healing, Tool::CloneStamp}) && mods.alt) {
    skip_checks = true;
  }
  if (!skip_checks) {
    if (auto refusal = hidden_target(app, tool)) {
      error_status(app, *refusal);
      return;
    }
  }
  if (command_moves_layer(app, tool, mods, p)) {
    if (mods.alt) {
      if (auto r = send(app, "layer.duplicate", Json{{"inPlace", true}}); !r) {
        error_status(app, r.error());
        return;
      }
    }
    app.gesture = new_gesture(Tool::Move, kToolGesture, p, event.pressure, mods);
    return;
  }
  const std::uint8_t kind = selection_drag_kind(app, tool, p, mods);
  if (kind == kMoveOutline) {
    app.gesture = new_gesture(tool, kMoveOutline, p, event.pressure, mods);
    return;
  }
  if (kind == kMovePixels) {
    if (mods.alt && mods.command && floating_pending(app)) {
      if (auto r = send(app, "select.drop", Json::object()); !r) {
        error_status(app, r.error());
        return;
      }
    }
    if (!floating_pending(app)) {
      if (auto r = send(app, "select.float", Json{{"dx", 0}, {"dy", 0}, {"copy", mods.alt}}); !r) {
        error_status(app, r.error());
        return;
      }
    }
    app.gesture = new_gesture(tool, kMovePixels, p, event.pressure, mods);
    return;
  }
  const auto wand_params = [&] {
    return Json{{"x", num(std::floor(p[0]))},       {"y", num(std::floor(p[1]))},
                {"tolerance", num(o.tolerance)},    {"contiguous", o.contiguous},
                {"antiAlias", o.anti_alias},        {"sampleAllLayers", o.sample_all_layers}};
  };
  switch (tool) {
    case Tool::PolygonLasso: polygon_click(app, mods, p); return;
    case Tool::MagicWand: {
      Json params = wand_params();
      params["mode"] = tool_feedback::document_selection_mode(app, Tool::Lasso, mods);
      (void)send(app, "select.magicWand", std::move(params));
      return;
    }
    case Tool::MagicEraser: return;  // its own click handling lands with the retouch tools
    case Tool::PaintBucket: {
      Json params = wand_params();
      params["opacity"] = num(o.fill_opacity);
      params["contents"] = o.bucket_fill_pattern ? "pattern" : "foreground";
      params["target"] = paint_target(app);
      (void)send(app, "paint.bucket", std::move(params));
      return;
    }
    case Tool::RedEye: {
      const auto clamp_or = [](float v, float lo, float hi, float nan) {
        return std::isnan(v) ? nan : std::clamp(v, lo, hi);
      };
      (void)send(app, "paint.redEye",
                 Json{{"x", num(std::floor(p[0]))},
                      {"y", num(std::floor(p[1]))},
                      {"pupilSize", clamp_or(o.red_eye_pupil_size, 1.0f, 100.0f, 1.0f)},
                      {"darken", clamp_or(o.red_eye_darken, 0.0f, 100.0f, 0.0f)},
                      {"target", paint_target(app)}});
      return;
    }
    case Tool::Healing:
    case Tool::CloneStamp:
      if (mods.alt) return;  // setting the clone source lands with the retouch tools
      break;
    case Tool::Pen: return;  // the pen's own press lands with the vector tools
    default: break;
  }
  (void)ti;
  start_stroke(app, event, mods);
}

void release(QuorvantisApp& app, const ToolEvent& raw, const ToolEvent& event, Modifiers mods) {
  if (!app.gesture) return;
  Drag g = std::move(*app.gesture);
  app.gesture.reset();
  g.modifiers = mods;
  if (!mods.alt) g.alt_released = true;
  if (!mods.shift) g.shift_released = true;
  if (g.repositioning) {
    const std::array<double, 3> last = g.points.empty() ? std::array<double, 3>{g.start[0], g.start[1], 1.0}
                                                        : g.points.back();
    const double dx = event.position[0] - last[0], dy = event.position[1] - last[1];
    if (std::isfinite(dx) && std::isfinite(dy)) {
      g.start = {g.start[0] + dx, g.start[1] + dy};
      for (auto& q : g.points) q = {q[0] + dx, q[1] + dy, q[2]};
    }
  }
  // The line constraint of painting tools arrives with them: the point stands.
  const DocPoint end = event.position;
  if (g.tool == Tool::Move && g.points.size() < 2 && raw.position == g.start) {
    if (g.kind != kToolGesture) finish_selection_drag(app, kMovePixels, g.start, g.start);
    return;
  }
  const bool same = !g.points.empty() && g.points.back()[0] == end[0] && g.points.back()[1] == end[1];
  if (!same) {
    const double pressure = g.points.empty() ? 1.0 : g.points.back()[2];
    g.points.push_back({end[0], end[1], pressure});
  }
  finish_gesture(app, std::move(g));
}

}  // namespace

// ---- tool sets ----

bool is_brush_tool(Tool t) {
  return in(t, {Tool::Brush, Tool::Pencil, Tool::MixerBrush, Tool::Eraser, Tool::BackgroundEraser, Tool::SpotHealing,
                Tool::Healing, Tool::CloneStamp, Tool::PatternStamp, Tool::HistoryBrush, Tool::Blur, Tool::Sharpen,
                Tool::Smudge, Tool::Dodge, Tool::Burn, Tool::Sponge});
}

bool is_live_tool(Tool t) {
  return in(t, {Tool::Brush, Tool::Pencil, Tool::Eraser, Tool::Healing, Tool::CloneStamp, Tool::HistoryBrush,
                Tool::Blur, Tool::Sharpen, Tool::Smudge, Tool::Dodge, Tool::Burn, Tool::Sponge});
}

bool is_selection_tool(Tool t) {
  return in(t, {Tool::RectMarquee, Tool::EllipseMarquee, Tool::Lasso, Tool::PolygonLasso, Tool::MagicWand});
}

bool is_repositioning_tool(Tool t) {
  return in(t, {Tool::RectMarquee, Tool::EllipseMarquee, Tool::Lasso, Tool::ObjectSelection, Tool::Rectangle,
                Tool::EllipseShape, Tool::Triangle, Tool::Polygon, Tool::Line, Tool::CustomShape});
}

// ---- routing ----

void tool_event(QuorvantisApp& app, const ToolEvent& raw, Modifiers mods) {
  ToolInput& ti = app.tool_input;
  ti.resize_request = false;  // the brush-resize gesture arrives with the brush tools
  const Tool tool = app.state.tool;
  // Quick pick takes the whole gesture; a painting press on a layer that must
  // be rasterized first becomes the prompt, which replays it once answered.
  if (quick_pick::pointer(app, raw, mods)) return;
  if (raw.kind == ToolEventKind::Press &&
      rasterize_prompt::intercept(app, tool, raw.position[0], raw.position[1], raw.pressure))
    return;
  if (raw.kind == ToolEventKind::Press && floating_pending(app) &&
      selection_drag_kind(app, tool, raw.position, mods) != kMovePixels)
    (void)send(app, "select.drop", Json::object());
  const ToolEvent event = snap_ui::filter_event(app, raw, mods);
  if (tool == Tool::Move && move_guide(app, event)) return;

  if (raw.kind == ToolEventKind::Press) {
    if (mods.alt && !mods.ctrl && alt_sampling_tool(tool)) {
      ti.alt_sampling = true;
      sample_eyedropper(app, Modifiers{}, event.position);
      return;
    }
    ti.alt_sampling = false;
  } else if (ti.alt_sampling) {
    if (raw.kind == ToolEventKind::Release)
      ti.alt_sampling = false;
    else
      sample_eyedropper(app, Modifiers{}, event.position);
    return;
  }
  if (tool == Tool::Eyedropper) {
    if (raw.kind != ToolEventKind::Release) sample_eyedropper(app, mods, event.position);
    return;
  }
  switch (raw.kind) {
    case ToolEventKind::Drag:
      if (tool == Tool::PolygonLasso && mods.alt && !app.gesture && !ti.polygon.empty()) {
        const DocPoint last = ti.polygon.back();
        if (std::hypot(event.position[0] - last[0], event.position[1] - last[1]) >= 1.0)
          ti.polygon.push_back(event.position);
        return;
      }
      tool_move(app, mods, event.position, event.pressure);
      feed_live_stroke(app);
      return;
    case ToolEventKind::Release: release(app, raw, event, mods); return;
    case ToolEventKind::Press: press(app, event, mods); return;
  }
}

void tool_move(QuorvantisApp& app, Modifiers mods, DocPoint p, float pressure) {
  if (!app.gesture) return;
  Drag& g = *app.gesture;
  g.modifiers = mods;
  if (!mods.shift) g.shift_released = true;
  if (!mods.alt) g.alt_released = true;
  if (g.repositioning) {
    if (g.points.empty()) {
      if (std::isfinite(p[0]) && std::isfinite(p[1])) g.points.push_back({p[0], p[1], 1.0});
      return;
    }
    const auto& last = g.points.back();
    const double dx = p[0] - last[0], dy = p[1] - last[1];
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    g.start = {g.start[0] + dx, g.start[1] + dy};
    for (auto& q : g.points) q = {q[0] + dx, q[1] + dy, q[2]};
    return;
  }
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
  if (!g.points.empty() && std::fabs(g.points.back()[0] - p[0]) + std::fabs(g.points.back()[1] - p[1]) <= 0.25)
    return;
  g.points.push_back({p[0], p[1], static_cast<double>(pressure)});
}

void set_repositioning(QuorvantisApp& app, bool held) {
  if (app.gesture) app.gesture->repositioning = held;
}

bool polygon_key_commit(QuorvantisApp& app) {
  if (app.tool_input.polygon.empty()) return false;
  commit_polygon(app);
  return true;
}

bool polygon_key_cancel(QuorvantisApp& app) {
  if (app.tool_input.polygon.empty()) return false;
  app.tool_input.polygon.clear();
  app.tool_input.polygon_mode.clear();
  return true;
}

// ---- gesture completion ----

void finish_gesture(QuorvantisApp& app, Drag g) {
  const std::array<double, 3> last3 =
      g.points.empty() ? std::array<double, 3>{g.start[0], g.start[1], 1.0} : g.points.back();
  const DocPoint last{last3[0], last3[1]};
  if (g.kind != kToolGesture) {
    finish_selection_drag(app, g.kind, g.start, last);
    return;
  }
  ToolInput& ti = app.tool_input;
  if (is_brush_tool(g.tool))
    if (auto id = app.active_doc_id()) ti.last_stroke_end = std::pair{*id, last};
  if (in(g.tool, {Tool::Healing, Tool::CloneStamp, Tool::HistoryBrush, Tool::Blur, Tool::Sharpen, Tool::Smudge,
                  Tool::Dodge, Tool::Burn, Tool::Sponge}))
    ti.live.reset();
  const state::ToolOptions& o = app.state.tool_options;
  const std::string mode = tool_feedback::document_selection_mode(app, Tool::Lasso, g.press_modifiers);
  const auto lasso = [&](double feather) {
    if (g.points.size() <= 2) return deselect_fallback(app);
    Json pts = Json::array();
    for (const auto& q : g.points) pts.push_back(Json{num(q[0]), num(q[1])});
    (void)send(app, "select.lasso",
               Json{{"points", std::move(pts)}, {"mode", mode}, {"antiAlias", o.anti_alias}, {"feather", num(feather)}});
  };
  switch (g.tool) {
    case Tool::Move: {
      const double dx = std::round(last[0] - g.start[0]), dy = std::round(last[1] - g.start[1]);
      // The Move tool's own completion: the layer moves by the whole offset.
      if (dx != 0.0 || dy != 0.0) (void)send(app, "layer.translate", Json{{"dx", num(dx)}, {"dy", num(dy)}});
      return;
    }
    case Tool::RectMarquee:
    case Tool::EllipseMarquee: {
      const geom::Rect box = marquee_box(marquee_corners(o, g, last));
      if (box.width() < 2 || box.height() < 2) return deselect_fallback(app);
      (void)send(app, "select.rect",
                 Json{{"x", double(box.x0)},
                      {"y", double(box.y0)},
                      {"width", double(box.width())},
                      {"height", double(box.height())},
                      {"mode", mode},
                      {"ellipse", g.tool == Tool::EllipseMarquee},
                      {"antiAlias", o.anti_alias},
                      {"feather", num(o.feather)}});
      return;
    }
    case Tool::Lasso: return lasso(o.feather);
    case Tool::Patch:
    case Tool::ContentAwareMove: return lasso(0.0);
    case Tool::Brush:
    case Tool::Pencil:
    case Tool::Eraser: {
      // No live stroke can have begun, so there is no painted picture to adopt.
      ti.live.reset();
      std::vector<std::vector<double>> pts;
      pts.reserve(g.points.size());
      for (const auto& q : g.points) pts.push_back({q[0], q[1], q[2]});
      (void)send(app, g.tool == Tool::Pencil ? "paint.pencil" : "paint.stroke",
                 stroke_params(app, g.tool, g.erase, pts));
      return;
    }
    case Tool::Gradient: {
      if (std::fabs(last[0] - g.start[0]) + std::fabs(last[1] - g.start[1]) < 2.0) return;
      const state::ToolOptions copy = o;
      (void)send(app, "paint.gradient",
                 Json{{"from", Json{num(g.start[0]), num(g.start[1])}},
                      {"to", Json{num(last[0]), num(last[1])}},
                      {"style", copy.gradient_style},
                      {"reverse", copy.gradient_reverse},
                      {"dither", copy.gradient_dither},
                      {"opacity", num(copy.fill_opacity)},
                      {"mode", std::string(color::blend::label(copy.gradient_blend_mode))},
                      {"target", paint_target(app)}});
      return;
    }
    case Tool::Rectangle:
    case Tool::EllipseShape:
    case Tool::Triangle:
    case Tool::Polygon:
    case Tool::Line:
    case Tool::CustomShape:
    case Tool::MixerBrush:
    case Tool::SpotHealing:
    case Tool::Healing:
    case Tool::CloneStamp:
    case Tool::PatternStamp:
    case Tool::HistoryBrush:
    case Tool::Blur:
    case Tool::Sharpen:
    case Tool::Smudge:
    case Tool::Dodge:
    case Tool::Burn:
    case Tool::Sponge:
    case Tool::QuickSelection:
    case Tool::ObjectSelection:
    case Tool::BackgroundEraser:
    case Tool::Type:
    case Tool::VerticalType:
    case Tool::PathSelection:
      // Their completions arrive with the retouch, vector and type tools.
      return;
    default: return;
  }
}

// ---- selections ----

std::uint8_t selection_drag_kind(const QuorvantisApp& app, Tool tool, DocPoint p, Modifiers m) {
  if (!is_selection_tool(tool)) return kToolGesture;
  const bool poly_or_wand = tool == Tool::PolygonLasso || tool == Tool::MagicWand;
  if (poly_or_wand && !app.tool_input.polygon.empty()) return kToolGesture;
  const engine::DocState* st = app.session.active_state();
  if (!st || !st->document()->selection) return kToolGesture;
  const raster::Surface& mask = *st->document()->selection;
  if (floating_pending(app)) {
    // The floating piece keeps no offset of its own yet: it sits where it was lifted.
    const bool inside = mask_at(mask, p[0], p[1]) > 0.0f;
    return inside && !m.shift && !(m.alt && !m.command) && (!poly_or_wand || m.command) ? kMovePixels : kToolGesture;
  }
  if (!(mask_at(mask, p[0], p[1]) > 0.0f)) return kToolGesture;
  if (m.command && !m.shift) return kMovePixels;
  if (m.command || poly_or_wand) return kToolGesture;
  Modifiers keys;
  keys.alt = m.alt;
  keys.shift = m.shift;
  return tool_feedback::document_selection_mode(app, Tool::Lasso, keys) == "replace" ? kMoveOutline : kToolGesture;
}

void finish_selection_drag(QuorvantisApp& app, std::uint8_t kind, DocPoint start, DocPoint end) {
  const double dx = std::round(end[0] - start[0]), dy = std::round(end[1] - start[1]);
  const bool moved = dx != 0.0 || dy != 0.0;  // a NaN counts as moved
  std::optional<CommandResult> r;
  if (kind == kMovePixels) {
    if (moved)
      r = send(app, "select.float", Json{{"dx", num(dx)}, {"dy", num(dy)}});
    else if (floating_pending(app))
      r = send(app, "select.drop", Json::object());
  } else {
    if (moved) {
      r = send(app, "select.transformSelection", Json{{"dx", num(dx)}, {"dy", num(dy)}});
    } else if (!app.session.disabled_reason_with("select.deselect", Json::object())) {
      r = send(app, "select.deselect", Json::object());
    }
  }
  if (r && !*r) error_status(app, r->error());
}

std::array<double, 4> marquee_corners(const state::ToolOptions& o, const Drag& g, DocPoint cur) {
  const DocPoint s = g.start;
  const double dx = cur[0] - s[0], dy = cur[1] - s[1];
  const double sx = dx < 0 ? -1.0 : 1.0, sy = dy < 0 ? -1.0 : 1.0;
  const double w = o.marquee_width, h = o.marquee_height;
  const bool centre = g.modifiers.alt && (!g.press_modifiers.alt || g.alt_released);
  const bool fixed_size = o.marquee_style == "fixedSize";
  DocPoint far = cur;
  if (o.marquee_style == "fixedRatio" && w > 0 && h > 0) {
    const double fx = std::fabs(dx) / w, fy = std::fabs(dy) / h;
    const double f = std::isnan(fy) ? fx : std::max(fx, fy);
    far = {s[0] + sx * f * w, s[1] + sy * f * h};
  } else if (fixed_size) {
    far = {s[0] + sx * std::max(w, 1.0), s[1] + sy * std::max(h, 1.0)};
  } else if (g.modifiers.shift && (!g.press_modifiers.shift || g.shift_released)) {
    const double side = std::max(std::fabs(dx), std::fabs(dy));
    far = {s[0] + sx * side, s[1] + sy * side};
  }
  if (!centre) return {s[0], s[1], far[0], far[1]};
  double ex = far[0] - s[0], ey = far[1] - s[1];
  if (fixed_size) ex *= 0.5, ey *= 0.5;
  return {s[0] - ex, s[1] - ey, s[0] + ex, s[1] + ey};
}

geom::Rect marquee_box(const std::array<double, 4>& c) {
  const auto clampi = [](double v) { return std::clamp(v, -1073741824.0, 1073741824.0); };
  const double x = std::floor(std::min(c[0], c[2])), y = std::floor(std::min(c[1], c[3]));
  const double x1 = std::ceil(std::max(c[0], c[2])), y1 = std::ceil(std::max(c[1], c[3]));
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
  return geom::Rect{static_cast<std::int32_t>(clampi(x)), static_cast<std::int32_t>(clampi(y)),
                    static_cast<std::int32_t>(clampi(x1)), static_cast<std::int32_t>(clampi(y1))};
}

bool command_moves_layer(const QuorvantisApp& app, Tool tool, Modifiers m, DocPoint p) {
  const bool counts = is_selection_tool(tool) && m.command;
  const bool polygon = !app.tool_input.polygon.empty();
  const engine::DocState* st = app.session.active_state();
  if (!st) return counts && !m.shift && !polygon;
  if (!counts || m.shift || polygon || floating_pending(app)) return false;
  if (!st->document()->selection) return true;
  return !(mask_at(*st->document()->selection, p[0], p[1]) > 0.0f);
}

void polygon_click(QuorvantisApp& app, Modifiers m, DocPoint p) {
  ToolInput& ti = app.tool_input;
  if (ti.polygon.empty()) {
    Modifiers keys = m;
    if (!has_selection(app)) keys.alt = false;
    ti.polygon_mode = tool_feedback::document_selection_mode(app, Tool::Lasso, keys);
    ti.polygon.push_back(p);
    return;
  }
  if (ti.polygon.size() >= 3) {
    const double zoom = app.session.active_state() ? std::max(active_zoom(app), 0.01) : 1.0;
    const DocPoint f = ti.polygon.front();
    if (std::hypot(p[0] - f[0], p[1] - f[1]) < 8.0 / zoom) {
      commit_polygon(app);
      return;
    }
  }
  ti.polygon.push_back(p);
}

void commit_polygon(QuorvantisApp& app) {
  ToolInput& ti = app.tool_input;
  std::vector<DocPoint> corners = std::exchange(ti.polygon, {});
  std::string mode = std::exchange(ti.polygon_mode, {});
  if (corners.size() < 3) return;
  if (mode.empty()) mode = selection_mode_word(app.state.selection_mode);
  Json pts = Json::array();
  for (const auto& c : corners) pts.push_back(Json{num(c[0]), num(c[1])});
  const state::ToolOptions& o = app.state.tool_options;
  (void)send(app, "select.lasso",
             Json{{"points", std::move(pts)}, {"mode", mode}, {"antiAlias", o.anti_alias}, {"feather", num(o.feather)}});
}

// ---- colour sampling ----

std::optional<std::array<float, 3>> composite_color(QuorvantisApp& app, DocPoint p) {
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return std::nullopt;
  auto r = send(app, "document.pixel", Json{{"x", std::floor(p[0])}, {"y", std::floor(p[1])}});
  if (!r) return std::nullopt;
  const Json& v = r->get();
  if (!v.is_array() || v.size() != 4) return std::nullopt;
  std::array<float, 4> c{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!v[i].is_number()) return std::nullopt;
    c[i] = v[i].get<float>();
  }
  if (!(c[3] > 0.0f)) return std::nullopt;
  return std::array<float, 3>{c[0], c[1], c[2]};
}

void sample_eyedropper(QuorvantisApp& app, Modifiers m, DocPoint p) {
  const auto c = composite_color(app, p);
  if (!c) return;
  (void)send(app, "tools.setColors", Json{{m.alt ? "background" : "foreground", Json{(*c)[0], (*c)[1], (*c)[2], 1.0}}});
}

// ---- painting ----

std::optional<std::string> hidden_target(const QuorvantisApp& app, Tool tool) {
  std::string_view id;
  if (is_brush_tool(tool) || in(tool, {Tool::MagicEraser, Tool::PaintBucket}) ||
      (tool == Tool::Gradient && app.state.tool_options.gradient_classic))
    id = "paint.stroke";
  else if (tool == Tool::Move)
    id = "layer.translate";
  else
    return std::nullopt;
  return engine::hidden_target::refusal(app.session, id, Json::object());
}

Json paint_target(const QuorvantisApp& app) {
  const engine::DocState* st = app.session.active_state();
  if (!st) return "pixels";
  const doc::Document& d = *st->document();
  const engine::ChannelTarget& t = st->channel_view.target;
  if (t.kind == engine::ChannelTargetKind::Alpha && t.index < d.channels.size()) return Json{{"channel", t.index}};
  if (t.kind == engine::ChannelTargetKind::Composite && d.quick_mask) return "quickMask";
  if (st->active) {
    const doc::Layer* layer = d.layer(*st->active);
    if (layer && layer->mask && (st->shown_mask_view() || app.state.layer_mask_target)) return "mask";
  }
  return "pixels";
}

Json stroke_params(const QuorvantisApp& app, Tool tool, bool erase, const std::vector<std::vector<double>>& points) {
  Json pts = Json::array();
  for (const auto& q : points) {
    Json row = Json::array();
    for (double v : q) row.push_back(num(v));
    pts.push_back(std::move(row));
  }
  Json out{{"points", std::move(pts)},
           {"erase", erase},
           {"zoom", static_cast<float>(active_zoom(app))},
           {"target", paint_target(app)}};
  if (tool == Tool::Pencil) out["autoErase"] = app.state.tool_options.pencil_auto_erase;
  return out;
}

std::optional<LiveStroke> begin_live_stroke(QuorvantisApp& app) {
  if (!app.session.active_state() || !app.gesture) return std::nullopt;
  // The engine begins no live stroke yet: every tool paints at the release.
  return std::nullopt;
}

void feed_live_stroke(QuorvantisApp& app) {
  ToolInput& ti = app.tool_input;
  if (ti.batching || !ti.live || !app.gesture || ti.live->fed >= app.gesture->points.size()) return;
  // No engine stroke can be running (none begins), so nothing is pushed.
  ti.live->fed = app.gesture->points.size();
}

const LiveStroke* live_stroke(const QuorvantisApp& app, std::size_t index) {
  const ToolInput& ti = app.tool_input;
  if (index >= app.session.docs.size() || !ti.live || !app.gesture) return nullptr;
  const engine::DocState& st = app.session.docs[index];
  if (ti.live->document != st.document()->id || ti.live->revision != st.revision) return nullptr;
  return &*ti.live;
}

}  // namespace quorvantis::ui::canvas
