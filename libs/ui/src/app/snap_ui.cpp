// Snapping of canvas pointer events and the smart guides (snap_ui.h).

#include "quorvantis/ui/app/snap_ui.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/rulers.h"
#include "quorvantis/ui/app/tool_input.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::snap_ui {

namespace {

using engine::snap::SnapKind;
using engine::snap::Target;
using state::Tool;
using DocPoint = std::array<double, 2>;

constexpr Color32 kMarkFallback{255, 0, 255, 255};

double view_zoom(const QuorvantisApp& app) {
  const auto active = app.session.active;
  if (!active || *active >= app.state.views.size()) return 1.0;
  return std::max(static_cast<double>(app.state.views[*active].zoom), 0.01);
}

double reach(const QuorvantisApp& app) { return 8.0 / view_zoom(app); }

template <class Keep>
void keep_only(SnapTargets& t, Keep keep) {
  std::erase_if(t.vertical, [&](const Target& l) { return !keep(l.kind); });
  std::erase_if(t.horizontal, [&](const Target& l) { return !keep(l.kind); });
}

void drop_guides(SnapTargets& t) {
  keep_only(t, [](SnapKind k) { return k != SnapKind::Guide && static_cast<std::uint8_t>(k) != 255; });
}

bool is_empty(const SnapTargets& t) { return !t.grid && t.vertical.empty() && t.horizontal.empty(); }

bool in(Tool t, std::initializer_list<Tool> set) { return std::find(set.begin(), set.end(), t) != set.end(); }

bool inside_quad(const std::array<std::array<double, 2>, 4>& q, DocPoint p) {
  bool odd = false;
  for (std::size_t i = 0, j = 3; i < 4; j = i++) {
    const auto& a = q[i];
    const auto& b = q[j];
    if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0]) odd = !odd;
  }
  return odd;
}

// The Free Transform handle under the press: corners and edge middles in
// the order corner 0, middle 0-1, corner 1, ...
bool on_handle(const std::array<std::array<double, 2>, 4>& q, DocPoint p, double r) {
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& a = q[i];
    const auto& b = q[(i + 1) % 4];
    const DocPoint mid{(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0};
    if (std::hypot(a[0] - p[0], a[1] - p[1]) <= r || std::hypot(mid[0] - p[0], mid[1] - p[1]) <= r) return true;
  }
  return false;
}

bool pixel_grid_tool(Tool t) {
  return in(t, {Tool::Pen, Tool::Rectangle, Tool::EllipseShape, Tool::Triangle, Tool::Polygon, Tool::Line});
}

DocPoint pixel_grid(const QuorvantisApp& app, DocPoint p) {
  if (!app.session.prefs.tools.snap_vector_tools_and_transforms_to_pixel_grid || !pixel_grid_tool(app.state.tool))
    return p;
  return {std::round(p[0]), std::round(p[1])};
}

}  // namespace

SnapTargets build(const QuorvantisApp& app, const std::vector<doc::LayerId>& excluded, bool smart) {
  const engine::DocState* st = app.session.active_state();
  if (!st) return {};
  const doc::Document& d = *st->document();
  engine::snap::SnapSources sources;
  if (smart) {
    sources.layers = true;
    sources.document_bounds = true;
    SnapTargets t = SnapTargets::from_document(d, sources, excluded);
    keep_only(t, [](SnapKind k) {
      return k == SnapKind::DocumentCentre || k == SnapKind::LayerEdge || k == SnapKind::LayerCentre;
    });
    return t;
  }
  const view_cmds::ViewOptions& vo = app.state.view_options;
  const std::uint32_t n = app.session.prefs.guides_grid_and_slices.subdivisions;
  sources.grid_spacing = rulers::grid_spacing(app.session.prefs, d, 1e-6) / (n == 0 ? 1.0 : double(n));
  sources.guides = vo.snap_to.guides && vo.show.guides;
  sources.grid = vo.snap_to.grid && vo.show.grid;
  sources.layers = vo.snap_to.layers;
  sources.document_bounds = vo.snap_to.document_bounds;
  sources.selection = true;
  return SnapTargets::from_document(d, sources, excluded);
}

std::optional<engine::snap::Rect> moving_rect(const QuorvantisApp& app) {
  const engine::DocState* st = app.session.active_state();
  if (!st) return std::nullopt;
  const doc::Document& d = *st->document();
  const bool moving_pixels = st->floating || (app.gesture && app.gesture->kind == canvas::kMovePixels);
  if (moving_pixels) {
    if (!d.selection) return std::nullopt;
    const raster::Rect b = d.selection->content_bounds();
    if (b.is_empty()) return std::nullopt;
    return engine::snap::Rect{double(b.x0), double(b.y0), double(b.x1), double(b.y1)};
  }
  std::optional<engine::snap::Rect> out;
  for (doc::LayerId id : st->selected_layers()) {
    const auto r = engine::snap::layer_rect(d, id);
    if (!r) continue;
    if (!out) out = *r;
    else out = engine::snap::Rect{std::min(out->x0, r->x0), std::min(out->y0, r->y0), std::max(out->x1, r->x1),
                                  std::max(out->y1, r->y1)};
  }
  return out;
}

engine::snap::Rect quad_rect(const std::array<std::array<double, 2>, 4>& corners) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  engine::snap::Rect r{inf, inf, -inf, -inf};
  for (const auto& c : corners) {
    r.x0 = std::fmin(r.x0, c[0]);
    r.y0 = std::fmin(r.y0, c[1]);
    r.x1 = std::fmax(r.x1, c[0]);
    r.y1 = std::fmax(r.y1, c[1]);
  }
  return r;
}

DocPoint apply(QuorvantisApp& app, DocPoint p) {
  if (!app.active_snap) return p;
  ActiveSnap& a = *app.active_snap;
  if (a.suspended) {
    app.snap_marks.clear();
    return p;
  }
  const double r = reach(app);
  if (a.mode == SnapMode::PointerSnap || a.mode == SnapMode::GuideMove) {
    engine::snap::PointSnap s = a.targets.snap_point(p[0], p[1], r);
    app.snap_marks = std::move(s.marks);
    return {s.x, s.y};
  }
  const double dx = p[0] - a.press[0], dy = p[1] - a.press[1];
  const engine::snap::Rect moved{a.box.x0 + dx, a.box.y0 + dy, a.box.x1 + dx, a.box.y1 + dy};
  const SnapTargets& targets = is_empty(a.targets) ? a.smart : a.targets;
  engine::snap::RectSnap s = targets.snap_rect(moved, r);
  app.snap_marks = std::move(s.marks);
  return {p[0] + s.dx, p[1] + s.dy};
}

canvas::ToolEvent filter_event(QuorvantisApp& app, const canvas::ToolEvent& event, Modifiers mods) {
  using canvas::ToolEventKind;
  canvas::ToolEvent out = event;
  if (event.kind == ToolEventKind::Press) {
    app.active_snap.reset();
    app.snap_marks.clear();
    if (!app.session.active_state()) return out;
    const DocPoint p = event.position;
    std::optional<SnapMode> mode;
    engine::snap::Rect box;
    std::vector<doc::LayerId> excluded;
    bool smart = false;
    if (const auto& ft = app.state.free_transform) {
      if (ft->mode != state::TransformMode::Distort) {
        if (on_handle(ft->quad, p, 12.0 / view_zoom(app))) mode = SnapMode::PointerSnap;
        else if (inside_quad(ft->quad, p)) mode = SnapMode::TransformBox, box = quad_rect(ft->quad);
        excluded.push_back(ft->layer);
      }
    } else {
      const Tool tool = app.state.tool;
      if (tool == Tool::Move) {
        if (rulers::guide_at(app, p[0], p[1])) {
          mode = SnapMode::GuideMove;
        } else {
          excluded = app.session.active_state()->selected_layers();
          if (const auto r = moving_rect(app)) mode = SnapMode::MovingBox, box = *r, smart = true;
        }
      } else if (tool == Tool::Crop) {
        // No crop box is kept on the canvas: the pointer itself snaps.
        mode = SnapMode::PointerSnap;
      } else if (in(tool, {Tool::RectMarquee, Tool::EllipseMarquee, Tool::Type, Tool::VerticalType,
                           Tool::ObjectSelection, Tool::Pen, Tool::Rectangle, Tool::EllipseShape, Tool::Triangle,
                           Tool::Polygon, Tool::Line})) {
        mode = SnapMode::PointerSnap;
      }
    }
    if (!mode) return out;
    ActiveSnap a;
    a.mode = *mode;
    a.box = box;
    a.press = p;
    if (app.state.view_options.snap) a.targets = build(app, excluded, false);
    if (a.mode == SnapMode::GuideMove) drop_guides(a.targets);
    const view_cmds::ViewOptions& vo = app.state.view_options;
    if (a.mode == SnapMode::MovingBox && smart && vo.extras && vo.show.smart_guides) a.smart = build(app, excluded, true);
    app.active_snap = std::move(a);
    if (*mode == SnapMode::PointerSnap) out.position = pixel_grid(app, apply(app, p));
    return out;
  }
  if (!app.active_snap) return out;
  app.active_snap->suspended = mods.ctrl && !mods.command;
  out.position = pixel_grid(app, apply(app, event.position));
  if (event.kind == ToolEventKind::Release) {
    app.active_snap.reset();
    app.snap_marks.clear();
  }
  return out;
}

double snap_guide(QuorvantisApp& app, bool vertical, double position) {
  const engine::DocState* st = app.session.active_state();
  if (!app.state.view_options.snap || !st) return position;
  const doc::DocId id = st->document()->id;
  if (!app.guide_snap_cache || app.guide_snap_cache->document != id || app.guide_snap_cache->revision != st->revision) {
    SnapTargets t = build(app, {}, false);
    drop_guides(t);
    app.guide_snap_cache = GuideSnapCache{id, st->revision, std::move(t)};
  }
  const auto hit = app.guide_snap_cache->targets.nearest(vertical, position, reach(app));
  return hit ? hit->position : position;
}

void draw(const QuorvantisApp& app, const Painter& painter, const canvas::ViewXform& xform) {
  if (!app.active_snap) return;
  const ActiveSnap& a = *app.active_snap;
  const Color32 color =
      rulers::pref_color(app.session.prefs.guides_grid_and_slices.smart_guide_color).value_or(kMarkFallback);
  if (a.mode == SnapMode::MovingBox && app.gesture && !app.gesture->points.empty()) {
    const auto& last = app.gesture->points.back();
    const double dx = last[0] - a.press[0], dy = last[1] - a.press[1];
    const Vec2 p0 = xform.to_screen({float(a.box.x0 + dx), float(a.box.y0 + dy)});
    const Vec2 p1 = xform.to_screen({float(a.box.x1 + dx), float(a.box.y1 + dy)});
    painter.rect_stroke(Rect::from_min_max({std::min(p0.x, p1.x), std::min(p0.y, p1.y)}, {std::max(p0.x, p1.x), std::max(p0.y, p1.y)}),
                        CornerRadius{},
                        Stroke{1.0f, Tokens::get(painter.ctx()).accent});
  }
  const view_cmds::ViewOptions& vo = app.state.view_options;
  if (!vo.extras || !vo.show.smart_guides) return;
  const auto snap_px = [](float v) { return std::round(v) + 0.5f; };
  for (const engine::snap::SnapLine& m : app.snap_marks) {
    if (m.kind != SnapKind::DocumentCentre && m.kind != SnapKind::LayerEdge && m.kind != SnapKind::LayerCentre)
      continue;
    const Vec2 a0 = m.vertical ? xform.to_screen({float(m.position), float(m.start)})
                               : xform.to_screen({float(m.start), float(m.position)});
    const Vec2 a1 = m.vertical ? xform.to_screen({float(m.position), float(m.end)})
                               : xform.to_screen({float(m.end), float(m.position)});
    painter.line_segment({snap_px(a0.x), snap_px(a0.y)}, {snap_px(a1.x), snap_px(a1.y)}, Stroke{1.0f, color});
  }
}

}  // namespace quorvantis::ui::snap_ui
