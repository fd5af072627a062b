#include "quorvantis/engine/content_transform.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/bounds.h"

namespace quorvantis::engine::content_transform {

using geom::Rect;

void transform_shape(doc::vector::ShapeLayer& shape, const geom::Affine& m) {
  using namespace doc::vector;
  shape.path = shape.path.transform(m);
  const auto& [a, b, c, d, e, f] = m.m;
  const auto zero = [](double v) { return std::abs(v) < 1e-12; };
  const auto map = [&](double x, double y) { return m.apply({x, y}); };
  if (shape.live) {
    if (zero(b) && zero(c) && a > 0 && d > 0) {
      std::visit(
          [&](auto& live) {
            using T = std::decay_t<decltype(live)>;
            if constexpr (std::is_same_v<T, LiveLine>) {
              live.from = {a * live.from[0] + e, d * live.from[1] + f};
              live.to = {a * live.to[0] + e, d * live.to[1] + f};
            } else {
              auto& r = live.rect;
              r = {a * r[0] + e, d * r[1] + f, a * r[2], d * r[3]};
              if constexpr (std::is_same_v<T, LiveRect>)
                for (double& radius : live.radii) radius *= std::min(a, d);
            }
          },
          *shape.live);
    } else if ((zero(b) && zero(c)) || (zero(a) && zero(d))) {
      const double s = std::min(std::abs(a) + std::abs(b), std::abs(c) + std::abs(d));
      const auto bbox = [&](ShapeRect& r) {
        const geom::Point p = map(r[0], r[1]);
        const geom::Point q = map(r[0] + r[2], r[1] + r[3]);
        r = {std::min(p.x, q.x), std::min(p.y, q.y), std::abs(q.x - p.x), std::abs(q.y - p.y)};
      };
      bool keep = true;
      std::visit(
          [&](auto& live) {
            using T = std::decay_t<decltype(live)>;
            if constexpr (std::is_same_v<T, LiveRect>) {
              const auto& rr = live.radii;
              keep = std::isfinite(rr[0]) && std::abs(rr[1] - rr[0]) < 1e-9 && std::abs(rr[2] - rr[0]) < 1e-9 &&
                     std::abs(rr[3] - rr[0]) < 1e-9;
              if (keep) {
                bbox(live.rect);
                for (double& radius : live.radii) radius *= s;
              }
            } else if constexpr (std::is_same_v<T, LiveEllipse>) {
              bbox(live.rect);
            } else if constexpr (std::is_same_v<T, LivePolygon>) {
              keep = false;
            } else {
              const geom::Point p = map(live.from[0], live.from[1]);
              const geom::Point q = map(live.to[0], live.to[1]);
              live.from = {p.x, p.y};
              live.to = {q.x, q.y};
              live.weight *= s;
            }
          },
          *shape.live);
      if (!keep) shape.live.reset();
    } else {
      shape.live.reset();
    }
  }
  shape.psd_raw.reset();
}

namespace {

double placement_round(double v) {
  const double r = std::round(v);
  return std::abs(v - r) <= 1e-9 ? r : v;
}

// Stores a complete projective placement (row-major m0..m8).
void set_placement(doc::SmartObject& smart, std::array<double, 9> m) {
  if (std::abs(m[8]) > 1e-12)
    for (double& v : m) v /= m[8];
  if (std::abs(m[6]) < 1e-12 && std::abs(m[7]) < 1e-12) {
    smart.transform = geom::Affine{{placement_round(m[0]), placement_round(m[3]), placement_round(m[1]),
                                    placement_round(m[4]), placement_round(m[2]), placement_round(m[5])}};
    smart.perspective.reset();
    return;
  }
  smart.perspective = m;
  const auto at = [&](double x, double y) {
    const double w = m[6] * x + m[7] * y + m[8];
    return geom::Point{(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
  };
  const geom::Point p = at(0, 0), px = at(1, 0), py = at(0, 1);
  smart.transform = geom::Affine{{px.x - p.x, px.y - p.y, py.x - p.x, py.y - p.y, p.x, p.y}};
}

}  // namespace

void transform_placement(doc::SmartObject& smart, const geom::Affine& a) {
  if (smart.perspective) {
    const auto& p = *smart.perspective;
    const std::array<double, 9> r{a.m[0], a.m[2], a.m[4], a.m[1], a.m[3], a.m[5], 0, 0, 1};
    std::array<double, 9> n{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) n[i * 3 + j] = r[i * 3] * p[j] + r[i * 3 + 1] * p[3 + j] + r[i * 3 + 2] * p[6 + j];
    set_placement(smart, n);
    return;
  }
  geom::Affine t = smart.transform.then(a);
  for (double& v : t.m) v = placement_round(v);
  smart.transform = t;
}

void shift_smart(doc::SmartObject& smart, std::int32_t dx, std::int32_t dy) {
  transform_placement(smart, geom::Affine::translate(dx, dy));
  if (smart.cache) smart.cache = smart.cache->translated(dx, dy, compose::bounds::content_bounds(*smart.cache));
  if (smart.filter_mask)
    smart.filter_mask->surface =
        smart.filter_mask->surface.translated(dx, dy, compose::bounds::content_bounds(smart.filter_mask->surface));
}

geom::Rect transform_bounds(const doc::Document& document, const doc::Layer& layer) {
  if (const doc::GroupContent* g = layer.group()) {
    Rect r;
    for (const doc::Layer& child : g->children) r = r.union_(transform_bounds(document, child));
    return r;
  }
  if (const raster::Surface* s = layer.surface()) return compose::bounds::content_bounds(*s);
  if (const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
    // An outline that was never rendered: its control points, rounded outwards.
    if (auto box = shape->path.control_bounds()) {
      const auto edge = [](double v) {
        return base::sat_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
      };
      return Rect{edge(std::floor((*box)[0])), edge(std::floor((*box)[1])), edge(std::ceil((*box)[2])),
                  edge(std::ceil((*box)[3]))};
    }
  }
  // Adjustment and fill layers: what their mask limits them to.
  if (layer.mask) return compose::bounds::content_bounds(layer.mask->surface);
  return Rect{};
}

}  // namespace quorvantis::engine::content_transform
