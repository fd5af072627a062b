#include "quorvantis/engine/canvas_geom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "quorvantis/base/numbers.h"
#include "quorvantis/engine/content_transform.h"
#include "quorvantis/vector/render.h"

namespace quorvantis::engine::canvas_geom {

using geom::Affine;
using geom::Rect;

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

struct GeomExtent {
  double x0 = kLargest, y0 = kLargest, x1 = -kLargest, y1 = -kLargest;
  void add(double x, double y) {
    if (!std::isnan(x)) {
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
    }
    if (!std::isnan(y)) {
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
};

GeomExtent mapped_corners(const Affine& m, double x0, double y0, double x1, double y1) {
  GeomExtent e;
  for (const geom::Point p : {geom::Point{x0, y0}, geom::Point{x1, y0}, geom::Point{x0, y1}, geom::Point{x1, y1}}) {
    const geom::Point q = m.apply(p);
    e.add(q.x, q.y);
  }
  return e;
}

std::pair<double, double> geom_map_point(const Affine& m, std::pair<double, double> p) {
  const geom::Point q = m.apply({p.first, p.second});
  return {q.x, q.y};
}

std::pair<float, float> geom_map_vector(const Affine& m, std::pair<float, float> v) {
  const double x = v.first, y = v.second;
  return {static_cast<float>(m.m[0] * x + m.m[2] * y), static_cast<float>(m.m[1] * x + m.m[3] * y)};
}

void geom_map_gradient(const Affine& m, doc::GradientFill& g) {
  g.angle = map_angle(m, g.angle);
  g.offset = geom_map_vector(m, g.offset);
}

void geom_map_fill(const Affine& m, doc::Fill& fill) {
  if (auto* g = std::get_if<doc::GradientFill>(&fill)) geom_map_gradient(m, *g);
}

}  // namespace

Affine turn_matrix(pixels::Turn turn, double w, double h) {
  switch (turn) {
    case pixels::Turn::FlipHorizontal:
      return Affine{{-1, 0, 0, 1, w, 0}};
    case pixels::Turn::FlipVertical:
      return Affine{{1, 0, 0, -1, 0, h}};
    case pixels::Turn::Rotate180:
      return Affine{{-1, 0, 0, -1, w, h}};
    case pixels::Turn::Rotate90Cw:
      return Affine{{0, 1, -1, 0, h, 0}};
    case pixels::Turn::Rotate90Ccw:
      return Affine{{0, -1, 1, 0, 0, w}};
  }
  return Affine::identity();
}

Rect map_rect(const Affine& m, const Rect& rect) {
  if (rect.is_empty()) return rect;
  const GeomExtent e = mapped_corners(m, rect.x0, rect.y0, rect.x1, rect.y1);
  const auto edge = [](double v) {
    constexpr double kLo = -1073741824.0, kHi = 1073741823.0;
    return base::sat_cast<std::int32_t>(std::clamp(std::round(v), kLo, kHi));
  };
  return Rect{edge(e.x0), edge(e.y0), edge(e.x1), edge(e.y1)};
}

float map_angle(const Affine& m, float degrees) {
  const double t = static_cast<double>(degrees) * std::numbers::pi / 180.0;
  const double dx = std::cos(t), dy = -std::sin(t);
  const double a = m.m[0] * dx + m.m[2] * dy;
  const double b = m.m[1] * dx + m.m[3] * dy;
  if (std::abs(a) < 1e-9 && std::abs(b) < 1e-9) return degrees;
  double out = std::atan2(-b, a) * (180.0 / std::numbers::pi);
  const double whole = std::round(out);
  if (std::abs(out - whole) <= 1e-6) out = whole;
  if (out <= -180.0) out += 360.0;
  return static_cast<float>(out);
}

void transform_doc_marks(doc::Document& d, const Affine& m) {
  for (doc::vector::NamedPath& p : d.paths) p.path = p.path.transform(m);
  if (d.work_path) d.work_path = d.work_path->transform(m);

  for (doc::analysis::Note& n : d.notes) {
    const geom::Point p = m.apply({n.position[0], n.position[1]});
    n.position = {p.x, p.y};
    const GeomExtent e = mapped_corners(m, n.popup[0], n.popup[1], n.popup[2], n.popup[3]);
    n.popup = {e.x0, e.y0, e.x1, e.y1};
  }
  for (doc::analysis::CountGroup& g : d.measurement.count_groups)
    for (auto& p : g.points) p = geom_map_point(m, p);
  if (auto& r = d.measurement.ruler) {
    r->start = geom_map_point(m, r->start);
    r->end = geom_map_point(m, r->end);
    if (r->protractor) r->protractor = geom_map_point(m, *r->protractor);
  }
  for (doc::slices::Slice& s : d.slices.list) s.rect = map_rect(m, s.rect);

  const auto& c = m.m;
  doc::Guides& g = d.guides;
  if (std::abs(c[1]) < 1e-9 && std::abs(c[2]) < 1e-9) {
    for (float& y : g.horizontal) y = static_cast<float>(c[3] * y + c[5]);
    for (float& x : g.vertical) x = static_cast<float>(c[0] * x + c[4]);
  } else if (std::abs(c[0]) < 1e-9 && std::abs(c[3]) < 1e-9) {
    std::vector<float> horizontal, vertical;
    for (float x : g.vertical) horizontal.push_back(static_cast<float>(c[1] * x + c[5]));
    for (float y : g.horizontal) vertical.push_back(static_cast<float>(c[2] * y + c[4]));
    g.horizontal = std::move(horizontal);
    g.vertical = std::move(vertical);
  } else {
    g.horizontal.clear();
    g.vertical.clear();
  }
}

void transform_layer_geometry(doc::Layer& layer, const Affine& m, bool content, [[maybe_unused]] float resolution) {
  if (layer.vector_mask && (content || !layer.vector_mask->linked))
    layer.vector_mask->path = layer.vector_mask->path.transform(m);
  if (auto& ref = layer.effects.reference) *ref = geom_map_point(m, *ref);
  if (layer.fill_cache) {
    if (!content)
      layer.fill_cache.reset();
    else
      geom_map_fill(m, layer.fill_cache->fill);
  }

  if (doc::GroupContent* g = layer.group()) {
    if (g->artboard) g->artboard->rect = map_rect(m, g->artboard->rect);
    for (doc::Layer& child : g->children) transform_layer_geometry(child, m, content, resolution);
  } else if (auto* fill = std::get_if<doc::Fill>(&layer.content)) {
    geom_map_fill(m, *fill);
  } else if (auto* text = std::get_if<doc::TextLayer>(&layer.content)) {
    if (content) {
      text->transform = text->transform.then(m);
      // The type block stored for PSD export describes the old placement;
      // without a layout to rebuild it from, export writes a fresh one.
      text->psd_raw.reset();
    }
  } else if (auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
    if (shape->fill) geom_map_fill(m, *shape->fill);
    if (content) content_transform::transform_shape(*shape, m);
  } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    if (content) content_transform::transform_placement(*smart, m);
  }
}

void remap_pixels(std::vector<doc::Layer>& layers, const pixels::PixelMap& map) {
  const auto remap = [&](raster::Surface& s) { s = pixels::remap_surface(s, map); };
  for (doc::Layer& layer : layers) {
    if (layer.mask) remap(layer.mask->surface);
    if (layer.fill_cache) remap(layer.fill_cache->surface);
    if (auto* s = std::get_if<raster::Surface>(&layer.content)) {
      remap(*s);
    } else if (doc::GroupContent* g = layer.group()) {
      remap_pixels(g->children, map);
    } else if (auto* text = std::get_if<doc::TextLayer>(&layer.content)) {
      if (text->cache) remap(*text->cache);
    } else if (auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
      if (shape->cache) remap(*shape->cache);
    } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
      if (smart->cache) remap(*smart->cache);
      if (smart->filter_mask) remap(smart->filter_mask->surface);
    }
  }
}

namespace {

void refresh_layers(std::vector<doc::Layer>& layers, const color::PixelFormat& format, const Rect& canvas, bool full) {
  for (doc::Layer& layer : layers) {
    if (doc::GroupContent* g = layer.group()) {
      refresh_layers(g->children, format, canvas, full);
    } else if (auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
      shape->cache = vector::render_shape(*shape, format, canvas);
    }
    // Text and smart objects keep their rendering until their own engines
    // can renew it: a stale rendering beats none.
    (void)full;
  }
}

}  // namespace

void refresh(doc::Document& document, bool full) {
  const auto side = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
  const Rect canvas{0, 0, side(document.size.width), side(document.size.height)};
  refresh_layers(document.layers, document.layer_format(), canvas, full);
}

}  // namespace quorvantis::engine::canvas_geom
