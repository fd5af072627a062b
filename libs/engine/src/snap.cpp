#include "quorvantis/engine/snap.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "quorvantis/compose/bounds.h"
#include "quorvantis/engine/content_transform.h"

namespace quorvantis::engine::snap {

namespace {

constexpr double kSnapTie = 1e-9;
constexpr double kSnapOnLine = 1e-6;

bool snap_contributes(const doc::Layer& layer) {
  if (layer.kind() == doc::ContentKind::Group) return false;
  return !(layer.kind() == doc::ContentKind::Adjustment && !layer.mask);
}

}  // namespace

void SnapTargets::add_rect(const Rect& r, SnapKind edge, SnapKind centre) {
  vertical.push_back({r.x0, r.y0, r.y1, edge});
  vertical.push_back({r.x1, r.y0, r.y1, edge});
  vertical.push_back({(r.x0 + r.x1) / 2, r.y0, r.y1, centre});
  horizontal.push_back({r.y0, r.x0, r.x1, edge});
  horizontal.push_back({r.y1, r.x0, r.x1, edge});
  horizontal.push_back({(r.y0 + r.y1) / 2, r.x0, r.x1, centre});
}

SnapTargets SnapTargets::from_document(const doc::Document& d, const SnapSources& sources,
                                       const std::vector<doc::LayerId>& excluded) {
  SnapTargets t;
  const double w = d.size.width, h = d.size.height;
  t.bounds = Rect{0, 0, w, h};
  if (sources.document_bounds) t.add_rect(Rect{0, 0, w, h}, SnapKind::DocumentEdge, SnapKind::DocumentCentre);
  if (sources.guides) {
    for (float x : d.guides.vertical) t.vertical.push_back({x, 0, h, SnapKind::Guide});
    for (float y : d.guides.horizontal) t.horizontal.push_back({y, 0, w, SnapKind::Guide});
  }
  if (sources.grid && sources.grid_spacing > 0) t.grid = sources.grid_spacing;
  if (sources.layers)
    for (const doc::WalkEntry& e : d.walk()) {
      const doc::Layer& l = *e.layer;
      if (!l.visible || !snap_contributes(l) || std::find(excluded.begin(), excluded.end(), l.id) != excluded.end())
        continue;
      const geom::Rect r = content_transform::transform_bounds(d, l);
      if (!r.is_empty())
        t.add_rect(Rect{double(r.x0), double(r.y0), double(r.x1), double(r.y1)}, SnapKind::LayerEdge,
                   SnapKind::LayerCentre);
    }
  if (sources.selection && d.selection) {
    const geom::Rect r = compose::bounds::content_bounds(*d.selection);
    if (!r.is_empty()) {
      t.vertical.push_back({double(r.x0), double(r.y0), double(r.y1), SnapKind::SelectionEdge});
      t.vertical.push_back({double(r.x1), double(r.y0), double(r.y1), SnapKind::SelectionEdge});
      t.horizontal.push_back({double(r.y0), double(r.x0), double(r.x1), SnapKind::SelectionEdge});
      t.horizontal.push_back({double(r.y1), double(r.x0), double(r.x1), SnapKind::SelectionEdge});
    }
  }
  return t;
}

std::optional<Target> SnapTargets::nearest(bool vert, double v, double tolerance) const {
  const std::vector<Target>& lines = vert ? vertical : horizontal;
  std::optional<Target> best;
  double best_d = 0;
  for (const Target& t : lines) {
    const double d = std::abs(t.position - v);
    if (!(d <= tolerance)) continue;
    if (!best || d < best_d - kSnapTie ||
        (best->kind != SnapKind::Guide && t.kind == SnapKind::Guide && std::abs(d - best_d) <= kSnapTie)) {
      best = t;
      best_d = d;
    }
  }
  if (grid) {
    const double g = std::round(v / *grid) * *grid;
    const double dg = std::abs(g - v);
    if (dg <= tolerance && (!best || dg < best_d - kSnapTie))
      best = Target{g, 0, vert ? bounds.y1 : bounds.x1, SnapKind::Grid};
  }
  return best;
}

PointSnap SnapTargets::snap_point(double x, double y, double tolerance) const {
  PointSnap out{x, y, {}};
  if (auto t = nearest(true, x, tolerance)) {
    out.x = t->position;
    out.marks.push_back({out.x, std::fmin(t->start, y), std::fmax(t->end, y), t->kind, true});
  }
  if (auto t = nearest(false, y, tolerance)) {
    out.y = t->position;
    out.marks.push_back({out.y, std::fmin(t->start, out.x), std::fmax(t->end, out.x), t->kind, false});
  }
  return out;
}

RectSnap SnapTargets::snap_rect(const Rect& r, double tolerance) const {
  RectSnap out;
  const auto axis = [&](bool vert, double low, double high, double other_low, double other_high, double& delta) {
    const std::array<double, 3> edges{low, (low + high) / 2, high};
    std::optional<double> best;
    for (double e : edges)
      if (auto t = nearest(vert, e, tolerance)) {
        const double d = t->position - e;
        if (!best || std::abs(d) < std::abs(*best)) best = d;
      }
    delta = best.value_or(0.0);
    if (!best) return;
    const std::vector<Target>& lines = vert ? vertical : horizontal;
    const double lo = std::min(other_low, other_high), hi = std::max(other_low, other_high);
    for (double e : edges) {
      const double moved = e + delta;
      const Target* found = nullptr;
      for (const Target& t : lines) {
        if (!(std::abs(t.position - moved) <= kSnapOnLine)) continue;
        if (!found) {
          found = &t;
        } else if (found->kind != SnapKind::Guide && t.kind == SnapKind::Guide) {
          found = &t;
          break;
        }
        if (found->kind == SnapKind::Guide) break;
      }
      if (found) {
        out.marks.push_back({found->position, std::min(found->start, lo), std::max(found->end, hi), found->kind, vert});
      } else if (grid) {
        const double g = std::round(moved / *grid) * *grid;
        if (std::abs(g - moved) <= kSnapOnLine) out.marks.push_back({moved, lo, hi, SnapKind::Grid, vert});
      }
    }
  };
  axis(true, r.x0, r.x1, r.y0, r.y1, out.dx);
  axis(false, r.y0, r.y1, r.x0, r.x1, out.dy);
  return out;
}

std::optional<Rect> layer_rect(const doc::Document& document, doc::LayerId id) {
  const doc::Layer* l = document.layer(id);
  if (!l || !snap_contributes(*l)) return std::nullopt;
  const geom::Rect r = content_transform::transform_bounds(document, *l);
  if (r.is_empty()) return std::nullopt;
  return Rect{double(r.x0), double(r.y0), double(r.x1), double(r.y1)};
}

}  // namespace quorvantis::engine::snap
