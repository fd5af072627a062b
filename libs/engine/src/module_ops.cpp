#include "quorvantis/engine/module_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/engine/pixels.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

using json = base::json::Value;
using geom::Rect;

namespace color_cmds {
Enabled has_doc(const Session& session) {
  if (!session.active_state()) return std::unexpected(std::string("no document open"));
  return {};
}
}  // namespace color_cmds

namespace stamp_cmds {
Enabled has_doc(const Session& session) {
  if (!session.active_state()) return std::unexpected(std::string("no document"));
  return {};
}
}  // namespace stamp_cmds

namespace layer_style {
Enabled has_layer(const Session& session) {
  if (auto l = active_layer_of(session); !l) return std::unexpected(std::move(l.error()));
  return {};
}
}  // namespace layer_style

namespace extra_cmds {

Enabled has_pixels(const Session& session) {
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(std::move(l.error()));
  const doc::ContentKind k = (*l)->kind();
  if (k == doc::ContentKind::Raster) return {};
  return std::unexpected(
      fmt::format("active layer is {} {} layer, not a pixel layer", commands::kind_article(k), commands::kind_name(k)));
}

void background_to_layer_for_mask(std::vector<doc::Layer>& top_level, doc::LayerId id) {
  if (top_level.empty()) return;
  doc::Layer& bottom = top_level.front();
  if (bottom.id != id || bottom.kind() != doc::ContentKind::Raster || bottom.name != "Background" ||
      !bottom.locks.transparency || !bottom.locks.position)
    return;
  bottom.name = "Layer 0";
  bottom.locks.transparency = false;
  bottom.locks.position = false;
}

}  // namespace extra_cmds

namespace vector_cmds {

Enabled has_selection(const Session& session) {
  const DocState* st = session.active_state();
  if (!st || !st->document()->selection) return std::unexpected(std::string("no selection"));
  return {};
}

std::optional<geom::Point> pt(const json& v) {
  if (v.is_array() && v.size() >= 2 && v[0].is_number() && v[1].is_number())
    return geom::Point{v[0].get<double>(), v[1].get<double>()};
  if (v.is_object()) {
    auto x = v.find("x");
    auto y = v.find("y");
    if (x != v.end() && y != v.end() && x->is_number() && y->is_number())
      return geom::Point{x->get<double>(), y->get<double>()};
  }
  return std::nullopt;
}

std::optional<doc::vector::PathOp> op_from(std::string_view text) {
  std::string t(text);
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  using doc::vector::PathOp;
  if (t == "combine" || t == "add" || t == "union") return PathOp::Combine;
  if (t == "subtract" || t == "minus") return PathOp::Subtract;
  if (t == "intersect") return PathOp::Intersect;
  if (t == "exclude" || t == "xor") return PathOp::Exclude;
  if (t == "join") return PathOp::Join;
  return std::nullopt;
}

namespace {
// The first of the keys present that reads as a point; else the fallback.
geom::Point path_control(const json& knot, std::initializer_list<const char*> keys, geom::Point fallback) {
  for (const char* k : keys)
    if (auto it = knot.find(k); it != knot.end())
      if (auto p = pt(*it)) return *p;
  return fallback;
}
}  // namespace

std::expected<doc::vector::Path, std::string> parse_path(const json& v) {
  using namespace doc::vector;
  const auto subpaths = v.is_object() ? v.find("subpaths") : v.end();
  if (!v.is_object() || subpaths == v.end() || !subpaths->is_array())
    return std::unexpected(std::string("path needs `subpaths`"));
  Path path;
  std::size_t s = 0;
  for (const json& sub : *subpaths) {
    const auto knots = sub.is_object() ? sub.find("knots") : sub.end();
    if (!sub.is_object() || knots == sub.end() || !knots->is_array())
      return std::unexpected(fmt::format("subpath {} needs `knots`", s));
    Subpath out;
    std::size_t k = 0;
    for (const json& knot : *knots) {
      Knot kn;
      if (knot.is_array()) {
        auto p = pt(knot);
        if (!p) return std::unexpected(fmt::format("knot {}.{}: expected [x, y]", s, k));
        kn.anchor = kn.in_ctrl = kn.out_ctrl = *p;
      } else {
        const auto anchor = knot.is_object() ? knot.find("anchor") : knot.end();
        std::optional<geom::Point> a;
        if (knot.is_object() && anchor != knot.end()) a = pt(*anchor);
        if (!a) return std::unexpected(fmt::format("knot {}.{}: missing anchor", s, k));
        kn.anchor = *a;
        kn.in_ctrl = path_control(knot, {"in", "inCtrl", "in_ctrl"}, *a);
        kn.out_ctrl = path_control(knot, {"out", "outCtrl", "out_ctrl"}, *a);
        if (auto sm = knot.find("smooth"); sm != knot.end() && sm->is_boolean()) kn.smooth = sm->get<bool>();
      }
      out.knots.push_back(kn);
      ++k;
    }
    if (auto op = sub.find("op"); op != sub.end() && op->is_string()) {
      const auto& text = op->get_ref<const std::string&>();
      auto parsed = op_from(text);
      if (!parsed) return std::unexpected(fmt::format("subpath {}: unknown op `{}`", s, text));
      out.op = *parsed;
    }
    auto closed = sub.find("closed");
    out.closed = closed != sub.end() && closed->is_boolean() ? closed->get<bool>() : true;
    path.subpaths.push_back(std::move(out));
    ++s;
  }
  auto rule = v.find("fillRule");
  if (rule == v.end()) rule = v.find("fill_rule");
  if (rule != v.end() && rule->is_string()) {
    std::string t = rule->get<std::string>();
    for (char& c : t)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (t == "evenodd" || t == "even-odd" || t == "even_odd") path.fill_rule = FillRule::EvenOdd;
  }
  if (auto inv = v.find("inverted"); inv != v.end() && inv->is_boolean()) path.inverted = inv->get<bool>();
  return path;
}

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

}  // namespace vector_cmds

namespace smart_cmds {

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

}  // namespace smart_cmds

namespace transform_cmds {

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

}  // namespace transform_cmds

namespace edit_cmds {

std::expected<void, EngineError> clear_area(doc::Document& document, doc::LayerId id, const geom::Rect& area,
                                            const raster::Surface* mask, const std::array<float, 4>& background) {
  const doc::Layer* layer = document.layer(id);
  if (!layer) return std::unexpected(EngineError::NoSuchLayer{id});
  const bool is_background = layer->kind() == doc::ContentKind::Raster && layer->name == "Background" &&
                             layer->locks.transparency && layer->locks.position;
  auto surface = commands::paint_surface(document, id, json());
  if (!surface) return std::unexpected(std::move(surface.error()));
  if (is_background)
    pixels::fill_surface(**surface, area, background, mask, true);
  else
    pixels::clear_surface(**surface, area, mask);
  (*surface)->prune();
  return {};
}

}  // namespace edit_cmds

namespace document_preset_cmds {

std::optional<color::ColorMode> color_mode(std::string_view text) {
  using color::ColorMode;
  if (text == "rgb") return ColorMode::Rgb;
  if (text == "gray" || text == "grayscale") return ColorMode::Grayscale;
  if (text == "cmyk") return ColorMode::Cmyk;
  if (text == "lab") return ColorMode::Lab;
  return std::nullopt;
}

std::expected<std::array<float, 4>, EngineError> background_color(const json& params,
                                                                  const std::array<float, 4>& fallback,
                                                                  std::string_view id) {
  const auto bad = [&] { return std::unexpected(invalid_params(id, "`backgroundColor` must be [r,g,b] in 0..1")); };
  std::array<float, 3> rgb{fallback[0], fallback[1], fallback[2]};
  if (params.is_object())
    if (auto it = params.find("backgroundColor"); it != params.end()) {
      if (!it->is_array() || it->size() != 3) return bad();
      for (std::size_t i = 0; i < 3; ++i) {
        if (!(*it)[i].is_number()) return bad();
        rgb[i] = static_cast<float>((*it)[i].get<double>());
        if (!(rgb[i] >= 0.0f && rgb[i] <= 1.0f)) return bad();
      }
    }
  return std::array<float, 4>{rgb[0], rgb[1], rgb[2], 1.0f};
}

}  // namespace document_preset_cmds

namespace selection {

raster::Surface empty_mask() {
  return raster::Surface::create(color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false});
}

std::vector<float> mask_from_surface(const raster::Surface* surface, const geom::Rect& rect) {
  const std::size_t n = static_cast<std::size_t>(rect.area());
  std::vector<float> out(n, 0.0f);
  if (!surface || n == 0) return out;
  const std::uint32_t ch = surface->format().channels();
  std::vector<float> samples;
  if (ch == 0 || !surface->read_region_into(rect, samples)) return out;
  for (std::size_t i = 0; i < n; ++i) out[i] = samples[i * ch];
  return out;
}

std::vector<float> feather(const std::vector<float>& coverage, std::uint32_t width, std::uint32_t height,
                           float radius) {
  std::vector<float> out = coverage;
  const std::size_t w = width, h = height;
  if (w * h != coverage.size()) return out;
  double r = radius;
  if (!(r > 0)) r = 0;
  if (std::isinf(r)) r = 100000;
  const double sigma = std::min(r / 2, 100000.0);
  if (sigma < 0.1) return out;
  // Only the box around the covered pixels can change.
  std::size_t bx0 = w, by0 = h, bx1 = 0, by1 = 0;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      if (coverage[y * w + x] != 0.0f) {
        bx0 = std::min(bx0, x);
        bx1 = std::max(bx1, x + 1);
        by0 = std::min(by0, y);
        by1 = std::max(by1, y + 1);
      }
  if (bx0 >= bx1) return out;
  const auto half = static_cast<std::size_t>(std::ceil(3 * sigma));
  bx0 = bx0 > half ? bx0 - half : 0;
  by0 = by0 > half ? by0 - half : 0;
  bx1 = static_cast<std::size_t>(std::min<double>(double(w), double(bx1) + double(half)));
  by1 = static_cast<std::size_t>(std::min<double>(double(h), double(by1) + double(half)));

  std::vector<float> kernel(2 * half + 1);
  double sum = 0;
  for (std::size_t i = 0; i < kernel.size(); ++i) {
    const double d = double(i) - double(half);
    kernel[i] = static_cast<float>(std::exp(-d * d / (2 * sigma * sigma)));
    sum += kernel[i];
  }
  for (float& k : kernel) k = static_cast<float>(k / sum);

  // Pixels outside the canvas are uncovered, so only taps inside it count;
  // the kernel keeps its full weight.
  const auto window = [&](std::size_t c, std::size_t lo, std::size_t hi) {
    const std::size_t a = c > half ? std::max(lo, c - half) : lo;
    const std::size_t b = std::min(hi, c + half + 1);
    return std::pair{a, b};
  };
  const std::size_t bw = bx1 - bx0, bh = by1 - by0;
  std::vector<float> tmp(bw * bh, 0.0f);
  base::par::for_each_index(bh, [&](std::size_t j) {
    const std::size_t y = by0 + j;
    for (std::size_t x = bx0; x < bx1; ++x) {
      const auto [a, b] = window(x, 0, w);
      float acc = 0.0f;
      for (std::size_t sx = a; sx < b; ++sx) acc += kernel[sx + half - x] * coverage[y * w + sx];
      tmp[j * bw + (x - bx0)] = acc;
    }
  });
  base::par::for_each_index(bh, [&](std::size_t j) {
    const std::size_t y = by0 + j;
    const auto [a, b] = window(y, by0, by1);
    for (std::size_t x = bx0; x < bx1; ++x) {
      float acc = 0.0f;
      for (std::size_t sy = a; sy < b; ++sy) acc += kernel[sy + half - y] * tmp[(sy - by0) * bw + (x - bx0)];
      out[y * w + x] = acc;
    }
  });
  return out;
}

std::optional<raster::Surface> combine(const raster::Surface* current, const std::vector<float>& coverage,
                                       const geom::Rect& rect, int mode) {
  if (rect.is_empty()) return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(rect.area());
  if (coverage.size() != n) return std::nullopt;
  const auto q = [](float v) {
    const float c = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(std::min(255, base::sat_cast<int>(c)));
  };
  const std::vector<float> old = mask_from_surface(current, rect);
  std::vector<std::uint8_t> bytes(n);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(q(coverage[i])) / 255.0f;
    const float c = old[i];
    float r = v;
    switch (mode) {
      case 1:
        r = std::max(c, v);
        break;
      case 2:
        r = std::max(c - v, 0.0f);
        break;
      case 3:
        r = std::min(c, v);
        break;
      default:
        break;
    }
    bytes[i] = q(r);
    any = any || bytes[i] != 0;
  }
  if (!any) return std::nullopt;
  raster::Surface out = empty_mask();
  out.write_interleaved(rect, bytes);
  out.prune();
  return out;
}

}  // namespace selection

namespace mask_view_cmds {

json view_json(const DocState& state) {
  const auto mode = state.shown_mask_view();
  if (!mode) return json();
  return json{{"layer", state.mask_view->layer.value}, {"mode", *mode == MaskViewMode::Gray ? "gray" : "overlay"}};
}

}  // namespace mask_view_cmds

}  // namespace quorvantis::engine
