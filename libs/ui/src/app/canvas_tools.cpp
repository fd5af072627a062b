// The canvas frame's tool steps: input delivery and tool overlays.

#include "quorvantis/ui/app/canvas_tools.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "quorvantis/engine/content_transform.h"
#include "quorvantis/engine/doc_state.h"
#include "quorvantis/raster/surface.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas_tool_menu.h"
#include "quorvantis/ui/app/layer_pick_ui.h"
#include "quorvantis/ui/app/tool_feedback.h"
#include "quorvantis/ui/app/transform_tool.h"
#include "quorvantis/ui/app/tool_input.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/response.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::canvas {

namespace {

using state::Tool;

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

DocPoint doc_of(const ViewXform& xform, Vec2 p) { return xform.to_doc(p); }

Vec2 screen_of(const ViewXform& xform, double x, double y) {
  return xform.to_screen({static_cast<float>(x), static_cast<float>(y)});
}

// Whether the canvas is over a button press at `pos` (not a popup above it).
bool press_reaches(const Response& response, Vec2 pos) {
  return response.rect.contains(pos) && (response.hovered || response.is_pointer_button_down_on);
}

// Corners and edge midpoints, from the top left clockwise.
std::array<Vec2, 8> handles(const Rect& r) {
  const Vec2 c = r.center();
  return {r.min, Vec2{c.x, r.min.y}, Vec2{r.max.x, r.min.y}, Vec2{r.max.x, c.y},
          r.max, Vec2{c.x, r.max.y}, Vec2{r.min.x, r.max.y}, Vec2{r.min.x, c.y}};
}

}  // namespace

std::optional<Rect> transform_controls_rect(const QuorvantisApp& app, const ViewXform& xform) {
  if (app.state.tool != Tool::Move || !app.state.tool_options.move_show_transform || app.state.free_transform ||
      app.gesture)
    return std::nullopt;
  const engine::DocState* st = app.session.active_state();
  if (!st || !st->active) return std::nullopt;
  const doc::Document& d = *st->document();
  const doc::Layer* layer = d.layer(*st->active);
  if (!layer) return std::nullopt;
  // The Background layer never moves.
  if (layer->kind() == doc::ContentKind::Raster && layer->name == "Background" && layer->locks.transparency &&
      layer->locks.position)
    return std::nullopt;
  const geom::Rect b = engine::content_transform::transform_bounds(d, *layer);
  if (b.is_empty()) return std::nullopt;
  const Vec2 a = screen_of(xform, b.x0, b.y0), z = screen_of(xform, b.x1, b.y1);
  return Rect::from_min_max({std::min(a.x, z.x), std::min(a.y, z.y)}, {std::max(a.x, z.x), std::max(a.y, z.y)});
}

bool transform_controls_hit(const Rect& box, Vec2 pointer) {
  for (Vec2 h : handles(box))
    if ((h - pointer).length() <= 12.0f) return true;
  return box.expand(18.0f).contains(pointer) && !box.expand(5.0f).contains(pointer);
}

void begin_transform_controls_at(QuorvantisApp& app, Context& ctx, const ViewXform& xform, Vec2 pointer) {
  const auto box = transform_controls_rect(app, xform);
  if (!box || !transform_controls_hit(*box, pointer)) return;
  if (auto refused = transform_tool::begin(app, ctx)) app.state.status = *refused;
}

void deliver_tool_input(QuorvantisApp& app, Context& ctx, const ViewXform& xform, const Response& response,
                        bool navigating) {
  ToolInput& ti = app.tool_input;
  const Tool tool = app.state.tool;
  if (navigating || tool == Tool::Hand || tool == Tool::Zoom || tool == Tool::RotateView) return;
  const PointerState& pointer = ctx.input().pointer();
  // Secondary click: the transform menu during an idle Free Transform; the
  // Polygonal Lasso's last corner; the layer picker with the Move tool or
  // Command; the tool's context menu.
  const std::optional<Vec2> at_pointer = pointer.latest_pos;
  if ((response.secondary_clicked() || response.long_touched) && at_pointer) {
    if (app.state.free_transform && !app.gesture) {
      canvas_tool_menu::open_transform(app, *at_pointer);
    } else if (tool == Tool::PolygonLasso && !ti.polygon.empty()) {
      ti.polygon.pop_back();
      if (ti.polygon.empty()) ti.polygon_mode.clear();
    } else if (tool == Tool::Move || ctx.input().modifiers().command) {
      app.state.canvas_menu.reset();
      const DocPoint d = doc_of(xform, *at_pointer);
      layer_pick_ui::open(app, *at_pointer, d[0], d[1]);
    } else {
      canvas_tool_menu::open(app, tool, *at_pointer);
    }
  }
  // Space held during a shape's drag moves the shape instead of growing it.
  if (app.gesture && is_repositioning_tool(app.gesture->tool))
    set_repositioning(app, ctx.input().key_down(Key::Space) || app.state.space_held);
  ti.batching = true;
  // Keys latched in the Modifier Keys window count as held.
  auto latched = [&app](Modifiers m) { return workspace_ui::sticky_mods(app.state.shell, m); };
  for (const PointerEvent& e : pointer.events) {
    if (e.button != PointerButton::Primary && e.kind != PointerEvent::Kind::Moved) continue;
    switch (e.kind) {
      case PointerEvent::Kind::Pressed:
        if (!press_reaches(response, e.pos) || !finite(e.pos)) break;
        ti.live_flag = true;
        if (tool == Tool::PolygonLasso && !ti.polygon.empty() && pointer.last_click_count >= 2 &&
            pointer.last_click_pos && (*pointer.last_click_pos - e.pos).length() <= 6.0f) {
          // The second press of a double click closes the polygon.
          commit_polygon(app);
          ti.live_flag = false;
          break;
        }
        if (tool == Tool::Move && !app.state.free_transform) {
          begin_transform_controls_at(app, ctx, xform, e.pos);
          if (app.state.free_transform) {
            // The transform session owns this press and its drag.
            ti.live_flag = false;
            break;
          }
        }
        tool_event(app, ToolEvent{ToolEventKind::Press, 1.0f, doc_of(xform, e.pos)}, latched(e.modifiers));
        break;
      case PointerEvent::Kind::Moved:
        if (!ti.live_flag || !finite(e.pos)) break;
        tool_event(app, ToolEvent{ToolEventKind::Drag, 1.0f, doc_of(xform, e.pos)}, latched(e.modifiers));
        break;
      case PointerEvent::Kind::Released: {
        if (!ti.live_flag) break;
        ti.live_flag = false;
        DocPoint at{};
        if (finite(e.pos)) {
          at = doc_of(xform, e.pos);
        } else if (app.gesture && !app.gesture->points.empty()) {
          at = {app.gesture->points.back()[0], app.gesture->points.back()[1]};
        } else {
          break;
        }
        tool_event(app, ToolEvent{ToolEventKind::Release, 1.0f, at}, latched(e.modifiers));
        break;
      }
    }
  }
  ti.batching = false;
  feed_live_stroke(app);
  // A modifier pressed or let go between pointer events still changes the
  // marquee at the next frame.
  if (app.gesture && ti.live_flag) {
    const Modifiers m = ctx.input().modifiers();
    app.gesture->modifiers = m;
    if (!m.alt) app.gesture->alt_released = true;
    if (!m.shift) app.gesture->shift_released = true;
  }
  if (!pointer.button_down(PointerButton::Primary) && ti.live_flag && !app.gesture) ti.live_flag = false;
}

void draw_selection_outline(QuorvantisApp& app, Context& ctx, const Painter& painter, const ViewXform& xform,
                            std::size_t index) {
  if (index >= app.session.docs.size()) return;
  const engine::DocState& st = app.session.docs[index];
  const doc::Document& d = *st.document();
  const view_cmds::ViewOptions& options = app.state.view_options;
  if (!d.selection || !options.extras || !options.show.selection_edges) return;
  const ToolInput& ti = app.tool_input;
  if (!ti.polygon.empty() && ti.polygon_mode == "replace") return;
  const std::int32_t stride = outline_stride(xform.zoom);
  const Rect r = xform.rect;
  std::array<double, 4> visible{1e300, 1e300, -1e300, -1e300};
  for (Vec2 corner : {r.min, Vec2{r.max.x, r.min.y}, r.max, Vec2{r.min.x, r.max.y}}) {
    const auto p = xform.to_doc(corner);
    visible = {std::min(visible[0], p[0]), std::min(visible[1], p[1]), std::max(visible[2], p[0]),
               std::max(visible[3], p[1])};
  }
  const geom::Rect region = outline_region(visible, stride);
  const std::uint64_t key = outline_key(d.id, stride, region, *d.selection);
  std::optional<OutlineCache>& cache = app.tool_input.outline;
  if (!cache || cache->document != d.id || cache->key != key) {
    const auto t0 = std::chrono::steady_clock::now();
    const geom::Rect trace = d.selection->content_bounds().intersect(region);
    if (!cache) cache.emplace();
    cache->document = d.id;
    cache->key = key;
    trace_outline_into(*d.selection, trace, stride, app.session.jobs().empty(), cache->segments);
    app.perf.spans["outline"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  std::array<std::int32_t, 2> offset{0, 0};
  if (app.gesture && app.gesture->kind != kToolGesture && index == app.session.active.value_or(SIZE_MAX)) {
    const Drag& g = *app.gesture;
    const auto last = g.points.empty() ? std::array<double, 3>{g.start[0], g.start[1], 1.0} : g.points.back();
    const auto conv = [](double v) {
      const double n = std::round(v);
      return std::isfinite(n) ? static_cast<std::int32_t>(std::clamp(n, -1e7, 1e7)) : 0;
    };
    offset = {conv(last[0] - g.start[0]), conv(last[1] - g.start[1])};
  }
  marching_ants_segments(painter, xform, cache->segments, offset, ctx.time());
  ctx.request_repaint_after(0.1);
}

void draw_tool_overlays(QuorvantisApp& app, Context& ctx, const Painter& painter, const ViewXform& xform,
                        const Response& response, bool navigating, std::optional<bool> zoom_out) {
  const ToolInput& ti = app.tool_input;
  const auto pointer = ctx.input().pointer().latest_pos;
  const bool over = pointer && response.hovered && xform.rect.contains(*pointer);
  // The polygonal lasso in progress, with the pointer as its live corner.
  if (!ti.polygon.empty()) {
    std::vector<Vec2> pts;
    for (const auto& c : ti.polygon) pts.push_back(screen_of(xform, c[0], c[1]));
    if (over) pts.push_back(*pointer);
    tool_feedback::draw_ants(painter, pts, false);
  }
  // The gesture being dragged.
  if (app.gesture && app.gesture->kind == kToolGesture) {
    const Drag& g = *app.gesture;
    const auto last = g.points.empty() ? std::array<double, 3>{g.start[0], g.start[1], 1.0} : g.points.back();
    switch (g.tool) {
      case Tool::Move:
        painter.arrow(screen_of(xform, g.start[0], g.start[1]),
                      screen_of(xform, last[0], last[1]) - screen_of(xform, g.start[0], g.start[1]),
                      Stroke{2.0f, Tokens::get(ctx).accent});
        break;
      case Tool::RectMarquee:
      case Tool::EllipseMarquee: {
        const auto c = marquee_corners(app.state.tool_options, g, {last[0], last[1]});
        const Vec2 a = screen_of(xform, c[0], c[1]), b = screen_of(xform, c[2], c[3]);
        const Vec2 p1 = screen_of(xform, c[2], c[1]), p3 = screen_of(xform, c[0], c[3]);
        std::vector<Vec2> shape;
        if (g.tool == Tool::EllipseMarquee && xform.rotation == 0.0f) {
          shape = tool_feedback::ellipse_points(Rect::from_min_max({std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}));
        } else {
          shape = {a, p1, b, p3};
        }
        tool_feedback::draw_ants(painter, shape, true);
        const geom::Rect box = marquee_box(c);
        const Vec2 anchor{std::max({a.x, b.x}), std::max({a.y, b.y})};
        draw_readout(ctx, "marquee-readout", {"W:", "H:"},
                     {fmt::format("{} px", box.width()), fmt::format("{} px", box.height())}, anchor);
        break;
      }
      case Tool::ObjectSelection: {
        const Vec2 a = screen_of(xform, g.start[0], g.start[1]), b = screen_of(xform, last[0], last[1]);
        const std::vector<Vec2> shape{a, {b.x, a.y}, b, {a.x, b.y}};
        tool_feedback::draw_ants(painter, shape, true);
        break;
      }
      case Tool::Lasso: {
        std::vector<Vec2> pts;
        pts.reserve(g.points.size());
        for (const auto& q : g.points) pts.push_back(screen_of(xform, q[0], q[1]));
        tool_feedback::draw_ants(painter, pts, false);
        break;
      }
      case Tool::Gradient: {
        const Vec2 a = screen_of(xform, g.start[0], g.start[1]), b = screen_of(xform, last[0], last[1]);
        painter.line_segment(a, b, Stroke{3.0f, Color32::black_alpha(140)});
        painter.line_segment(a, b, Stroke{1.0f, Color32{255, 255, 255, 255}});
        break;
      }
      default: break;
    }
  }
  if (const auto box = transform_controls_rect(app, xform)) {
    const Color32 accent = Tokens::get(ctx).accent;
    painter.rect_stroke(*box, CornerRadius{}, Stroke{1.0f, accent}, StrokeKind::Middle);
    for (Vec2 h : handles(*box)) {
      const Rect r = Rect::from_center_size(h, {7.0f, 7.0f});
      painter.rect_filled(r, CornerRadius{}, Color32{255, 255, 255, 255});
      painter.rect_stroke(r, CornerRadius{}, Stroke{1.0f, accent}, StrokeKind::Inside);
    }
  }
  if (over && zoom_out) {
    // The magnifier's lens centre is the hot spot.
    icons::cursor(ctx, *zoom_out ? "zoom-out" : "zoom-in", *pointer, {11.0f / 24.0f, 11.0f / 24.0f}, 20.0f);
    ctx.set_cursor_icon(CursorIcon::None);
    return;
  }
  if (over && (app.state.tool == Tool::Hand || app.state.tool == Tool::RotateView || navigating)) {
    ctx.set_cursor_icon(response.dragged ? CursorIcon::Grabbing : CursorIcon::Grab);
    return;
  }
  if (!over) return;

  // The cursor: the first rule that applies.
  const Modifiers mods = ctx.input().modifiers();
  const Tool tool = app.state.tool;
  const auto& cursors = app.session.prefs.cursors;
  const bool precise_other = cursors.other == engine::prefs::OtherCursor::Precise;
  const DocPoint at = xform.to_doc(*pointer);
  const bool moving_selection = app.gesture && app.gesture->kind != kToolGesture;
  if (moving_selection || (!app.gesture && selection_drag_kind(app, tool, at, mods) != kToolGesture)) {
    ctx.set_cursor_icon(CursorIcon::Grab);
    return;
  }
  const bool sampling = ti.alt_sampling || tool == Tool::Eyedropper ||
                        (mods.alt && !mods.ctrl && !app.gesture &&
                         (tool == Tool::Brush || tool == Tool::Pencil || tool == Tool::Gradient ||
                          tool == Tool::PaintBucket));
  if (sampling) {
    const bool held = ctx.input().pointer().button_down(PointerButton::Primary);
    if (eyedropper_ring(app, painter, xform, held, *pointer)) {
      ctx.set_cursor_icon(CursorIcon::None);
    } else if (!precise_other) {
      icons::cursor(ctx, "pipette", *pointer, {1.0f / 12.0f, 11.0f / 12.0f}, 20.0f);
      ctx.set_cursor_icon(CursorIcon::None);
    } else {
      ctx.set_cursor_icon(CursorIcon::Crosshair);
    }
  } else if (is_brush_tool(tool) || tool == Tool::QuickSelection) {
    const auto& brush = app.session.tools.brush;
    using engine::prefs::PaintingCursor;
    if (app.gesture && cursors.show_only_crosshair_while_painting) {
      tool_cursor::show(painter, {1, false, 5.0f, 0.0f}, *pointer);
      ctx.set_cursor_icon(CursorIcon::None);
    } else if (cursors.painting == PaintingCursor::Precise) {
      tool_cursor::show(painter, {1, false, 6.0f, 0.0f}, *pointer);
      ctx.set_cursor_icon(CursorIcon::None);
    } else if (cursors.painting != PaintingCursor::Standard) {
      if (tool == Tool::Pencil) {
        const float ppp = ctx.input().pixels_per_point();
        const Rect sq = pencil_cursor_rect(xform, at, brush.size, ppp);
        const float px = 1.0f / (ppp > 0.0f ? ppp : 1.0f);
        painter.rect_stroke(sq, CornerRadius{}, Stroke{px, Color32::black_alpha(160)}, StrokeKind::Outside);
        painter.rect_stroke(sq, CornerRadius{}, Stroke{px, Color32::white_alpha(230)}, StrokeKind::Inside);
        if (cursors.show_crosshair_in_brush_tip || sq.width() < 6.0f)
          tool_cursor::show(painter, {1, false, 4.0f, 0.0f}, *pointer);
      } else {
        const auto radius = engine::prefs::brush_outline_radius(cursors.painting, brush.size, brush.hardness,
                                                                xform.zoom);
        const float r = radius ? static_cast<float>(*radius) : 1.0f;
        const bool cross = tool != Tool::QuickSelection &&
                           (cursors.show_crosshair_in_brush_tip || r > 6.0f || tool == Tool::BackgroundEraser ||
                            ((tool == Tool::Healing || tool == Tool::CloneStamp) && mods.alt));
        tool_cursor::show(painter, {0, cross, r, 0.0f}, *pointer);
      }
      ctx.set_cursor_icon(CursorIcon::None);
    }
  } else {
    switch (tool) {
      case Tool::Move: ctx.set_cursor_icon(precise_other ? CursorIcon::Crosshair : CursorIcon::Grab); break;
      case Tool::RedEye: {
        const float pupil = app.state.tool_options.red_eye_pupil_size;
        const float v = std::isnan(pupil) ? 64.0f : std::clamp(pupil, 1.0f, 100.0f) * 1.2f + 4.0f;
        const float r = std::max(2.0f, std::min(128.0f, std::max(8.0f, v)) * xform.zoom);
        const Vec2 p = *pointer;
        painter.circle_stroke(p, r + 0.5f, Stroke{1.0f, Color32::black_alpha(140)});
        painter.circle_stroke(p, r, Stroke{1.0f, Color32::white_alpha(220)});
        for (const Stroke& st : {Stroke{2.5f, Color32::black_alpha(140)}, Stroke{1.0f, Color32::white_alpha(220)}}) {
          painter.line_segment(p - Vec2{3.0f, 0.0f}, p + Vec2{3.0f, 0.0f}, st);
          painter.line_segment(p - Vec2{0.0f, 3.0f}, p + Vec2{0.0f, 3.0f}, st);
        }
        ctx.set_cursor_icon(CursorIcon::None);
        break;
      }
      case Tool::Type:
      case Tool::VerticalType: ctx.set_cursor_icon(precise_other ? CursorIcon::Crosshair : CursorIcon::Text); break;
      case Tool::RectMarquee:
      case Tool::EllipseMarquee:
      case Tool::Lasso:
      case Tool::PolygonLasso:
      case Tool::MagicWand:
      case Tool::Crop:
      case Tool::Ruler:
      case Tool::Note:
      case Tool::Count:
      case Tool::MagicEraser:
      case Tool::Gradient:
      case Tool::PaintBucket:
      case Tool::Patch:
      case Tool::ContentAwareMove: ctx.set_cursor_icon(CursorIcon::Crosshair); break;
      default: break;
    }
  }
  // The badge: Shift always, the other keys only while no gesture is dragged.
  Modifiers held = mods;
  if (app.gesture) held = Modifiers{false, false, mods.shift, false, false};
  if (auto b = tool_feedback::badge(app, tool, held))
    tool_feedback::draw_badge(painter, *b, tool == Tool::QuickSelection, *pointer);
}

}  // namespace quorvantis::ui::canvas
