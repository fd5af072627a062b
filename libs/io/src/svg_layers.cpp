#include "svg_layers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/io/svg.h"
#include "quorvantis/vector/render.h"

namespace quorvantis::io::svg {
namespace {

using color::blend::BlendMode;
namespace dv = doc::vector;

constexpr std::uint32_t kMaxGroupLayerDepth = 100;
constexpr std::uint32_t kMaxGroupLevel = 200;

constexpr BlendMode kBlendModes[] = {
    BlendMode::Normal,    BlendMode::Multiply,   BlendMode::Screen,     BlendMode::Overlay,
    BlendMode::Darken,    BlendMode::Lighten,    BlendMode::ColorDodge, BlendMode::ColorBurn,
    BlendMode::HardLight, BlendMode::SoftLight,  BlendMode::Difference, BlendMode::Exclusion,
    BlendMode::Hue,       BlendMode::Saturation, BlendMode::Color,      BlendMode::Luminosity};
static_assert(std::size(kBlendModes) == kBlendNames.size());

color::Color rgb_color(const Rgb8& rgb, float alpha) {
  return color::Color{color::ColorMode::Rgb, {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 0.0f},
                      std::clamp(alpha, 0.0f, 1.0f)};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// UTF-8 text as code points with their byte offsets.
std::vector<std::pair<char32_t, std::size_t>> code_points(std::string_view s) {
  std::vector<std::pair<char32_t, std::size_t>> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.emplace_back(cp, i);
    i += n;
  }
  return out;
}

// The text trimmed of white space at both ends, cut after 31 characters.
std::string text_name(const std::vector<std::string>& chunks) {
  std::string joined;
  for (const std::string& c : chunks) joined += c;
  const auto cps = code_points(joined);
  std::size_t first = 0, last = cps.size();
  while (first < last && is_white_space(cps[first].first)) ++first;
  while (last > first && is_white_space(cps[last - 1].first)) --last;
  if (first == last) return {};
  const std::size_t end = std::min(last, first + 31);
  const std::size_t from = cps[first].second;
  const std::size_t to = end < cps.size() ? cps[end].second : joined.size();
  return joined.substr(from, to - from);
}

std::uint64_t kept_bytes(const raster::Surface& s) {
  return base::mul_sat(s.tiles().size(), raster::kTilePixels * s.format().pixel_bytes());
}

}  // namespace

Conv::Conv(const Tree& tree, std::vector<std::string>& warnings, geom::Rect canvas, double scale, std::uint64_t budget)
    : tree_(tree),
      warnings_(warnings),
      canvas_(canvas),
      transform_(Affine::scale(scale, scale)),
      scale_(scale),
      format_{color::ColorMode::Rgb, color::SampleType::U8, true},
      budget_(budget) {}

void Conv::note(std::string_view key, std::string message) {
  if (std::ranges::find(noted_, key) != noted_.end()) return;
  noted_.emplace_back(key);
  warnings_.push_back(std::move(message));
}

std::string Conv::name(const std::string& id, std::uint64_t& counter, std::string_view word) {
  if (!id.empty()) return id;
  return fmt::format("{} {}", word, ++counter);
}

const Renderer* Conv::renderer() {
  if (!renderer_tried_) {
    renderer_tried_ = true;
    renderer_ = Renderer::open(tree_);
  }
  return renderer_.get();
}

std::optional<raster::Surface> Conv::render(std::string_view id, const geom::Rect& rect) {
  const Renderer* r = renderer();
  if (!r) return std::nullopt;
  auto pixels = r->render(id, scale_, rect.x0, rect.y0, static_cast<std::uint32_t>(rect.width()),
                          static_cast<std::uint32_t>(rect.height()));
  if (!pixels) return std::nullopt;
  raster::Surface s = surface(*pixels, rect, format_);
  budget_ -= std::min(budget_, kept_bytes(s));
  return s;
}

std::optional<geom::Rect> Conv::pixel_rect(const std::optional<Box>& box) const {
  if (!box) return std::nullopt;
  auto edge = [](double v) { return base::sat_cast<std::int32_t>(v); };
  geom::Rect rect{edge(std::floor((*box)[0] * scale_)), edge(std::floor((*box)[1] * scale_)),
                  edge(std::ceil((*box)[2] * scale_)), edge(std::ceil((*box)[3] * scale_))};
  rect.x0 = std::max(rect.x0, 0), rect.y0 = std::max(rect.y0, 0);
  rect.x1 = std::min(rect.x1, canvas_.x1), rect.y1 = std::min(rect.y1, canvas_.y1);
  if (rect.is_empty()) return std::nullopt;
  return rect;
}

bool Conv::affordable(const geom::Rect& rect) {
  // The pixmap, the straight copy and the kept surface must all fit in
  // what the import has left.
  if (rect.area() <= kMaxRasterPixels && base::mul_sat(rect.area(), 12) <= budget_) return true;
  note("raster-size", "SVG: an element too large to rasterise was dropped");
  return false;
}

std::optional<doc::Layer> Conv::raster_layer(const Node& node, std::string name, const Affine&) {
  // Our own bounds hold the filter region, which the renderer's leave out;
  // the renderer's cover what only it lays out (nested drawings, markers,
  // images without a size).
  std::optional<Box> box = node.bounds;
  if (node.renderer_bounds) {
    const Renderer* r = renderer();
    box = r ? r->bounds(node.render_id) : std::nullopt;
  }
  const auto rect = pixel_rect(box);
  if (!rect || !affordable(*rect)) return std::nullopt;
  auto pixels = render(node.render_id, *rect);
  if (!pixels) return std::nullopt;
  return doc::Layer::create(std::move(name), std::move(*pixels));
}

std::optional<doc::Layer> Conv::whole_drawing() {
  if (canvas_.area() > kMaxRasterPixels) return std::nullopt;
  if (base::mul_sat(canvas_.area(), 12) > budget_) {
    note("raster-size", "SVG: an element too large to rasterise was dropped");
    return std::nullopt;
  }
  auto pixels = render({}, canvas_);
  if (!pixels) return std::nullopt;
  return doc::Layer::create("Background", std::move(*pixels));
}

doc::Fill Conv::paint(const Paint& p, const Affine& transform, float opacity) {
  auto stops_of = [&](const std::vector<Stop>& stops) {
    color::ColorStops out;
    for (const Stop& s : stops) out.emplace_back(s.offset, rgb_color(s.rgb, s.opacity * opacity));
    return out;
  };
  if (const auto* rgb = std::get_if<Rgb8>(&p)) return doc::Fill{rgb_color(*rgb, opacity)};
  if (const auto* linear = std::get_if<LinearGradient>(&p)) {
    note("gradient", "SVG: gradient paints keep their stops and direction, not their exact geometry");
    doc::GradientFill g;
    g.stops = stops_of(linear->stops);
    const Affine m = linear->transform.then(transform);
    const Point a = m.apply({linear->x1, linear->y1}), b = m.apply({linear->x2, linear->y2});
    const float angle = static_cast<float>(std::atan2(-(b.y - a.y), b.x - a.x)) * 57.29578f;
    g.angle = std::isfinite(angle) ? angle : 0.0f;
    g.style = doc::GradientStyle::Linear;
    return doc::Fill{std::move(g)};
  }
  if (const auto* radial = std::get_if<RadialGradient>(&p)) {
    note("gradient", "SVG: gradient paints keep their stops and direction, not their exact geometry");
    doc::GradientFill g;
    g.stops = stops_of(radial->stops);
    g.style = doc::GradientStyle::Radial;
    return doc::Fill{std::move(g)};
  }
  return doc::Fill{color::Color{color::ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0.0f}, std::clamp(opacity, 0.0f, 1.0f)}};
}

std::optional<doc::Layer> Conv::shape_layer(const Node& node, const PathNode& path, const Affine& parent) {
  if (!path.visible) return std::nullopt;
  const bool pattern = (path.fill && std::holds_alternative<PatternPaint>(path.fill->paint)) ||
                       (path.stroke && std::holds_alternative<PatternPaint>(path.stroke->paint));
  if (pattern) {
    note("pattern", "SVG: pattern paints were rasterised, so those shapes are not editable");
    return raster_layer(node, name(node.id, shape_count_, "Shape"), parent);
  }
  const Affine t = path.transform.then(transform_);
  auto finite = [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); };

  dv::Path out;
  out.fill_rule = path.fill && path.fill->even_odd ? dv::FillRule::EvenOdd : dv::FillRule::NonZero;
  dv::Subpath current;
  bool open = false;
  auto finish = [&](bool closed) {
    if (open && !current.knots.empty()) {
      current.closed = closed;
      if (closed && current.knots.size() >= 2) {
        const dv::Knot& a = current.knots.front();
        const dv::Knot& z = current.knots.back();
        if (std::abs(z.anchor.x - a.anchor.x) <= 1e-6 && std::abs(z.anchor.y - a.anchor.y) <= 1e-6) {
          current.knots.front().in_ctrl = z.in_ctrl;
          current.knots.pop_back();
        }
      }
      current.op = out.subpaths.empty() ? dv::PathOp::Combine : dv::PathOp::Join;
      out.subpaths.push_back(std::move(current));
    }
    current = dv::Subpath{};
    open = false;
  };
  auto knot = [](Point p, Point in) { return dv::Knot{p, in, p, false}; };
  for (const Segment& s : path.segments) {
    const Point p0 = t.apply(s.p[0]), p1 = t.apply(s.p[1]), p2 = t.apply(s.p[2]);
    switch (s.kind) {
      case SegmentKind::Move:
        if (!finite(p0)) return std::nullopt;
        finish(false);
        current.knots.push_back(knot(p0, p0));
        open = true;
        break;
      case SegmentKind::Line:
        if (!finite(p0)) return std::nullopt;
        if (open) current.knots.push_back(knot(p0, p0));
        break;
      case SegmentKind::Quad:
        if (!finite(p0) || !finite(p1)) return std::nullopt;
        if (open && !current.knots.empty()) {
          dv::Knot& prev = current.knots.back();
          prev.out_ctrl = {prev.anchor.x + 2.0 / 3.0 * (p0.x - prev.anchor.x),
                           prev.anchor.y + 2.0 / 3.0 * (p0.y - prev.anchor.y)};
          current.knots.push_back(knot(p1, {p1.x + 2.0 / 3.0 * (p0.x - p1.x), p1.y + 2.0 / 3.0 * (p0.y - p1.y)}));
        }
        break;
      case SegmentKind::Cubic:
        if (!finite(p0) || !finite(p1) || !finite(p2)) return std::nullopt;
        if (open && !current.knots.empty()) {
          current.knots.back().out_ctrl = p0;
          current.knots.push_back(knot(p2, p1));
        }
        break;
      case SegmentKind::Close:
        finish(true);
        break;
    }
  }
  finish(false);
  if (out.subpaths.empty()) return std::nullopt;

  dv::ShapeLayer shape;
  shape.path = std::move(out);
  if (path.fill) shape.fill = paint(path.fill->paint, t, path.fill->opacity);
  if (path.stroke) {
    const StrokeStyle& st = *path.stroke;
    const double lx = std::hypot(t.m[0], t.m[1]), ly = std::hypot(t.m[2], t.m[3]);
    if (std::abs(lx - ly) > 0.01 * std::max(lx, ly)) note("stroke-scale", "SVG: strokes under a non-uniform scale keep one averaged width");
    const double n = std::max(std::sqrt(std::abs(t.m[0] * t.m[3] - t.m[1] * t.m[2])), 1e-6);
    dv::ShapeStroke stroke;
    stroke.width = std::max(static_cast<float>(st.width * n), 0.01f);
    stroke.paint = paint(st.paint, t, 1.0f);
    stroke.opacity = st.opacity;
    stroke.align = dv::StrokeAlign::Center;
    stroke.cap = st.cap == Cap::Round ? dv::LineCap::Round : st.cap == Cap::Square ? dv::LineCap::Square : dv::LineCap::Butt;
    stroke.join = st.join == Join::Round ? dv::LineJoin::Round : st.join == Join::Bevel ? dv::LineJoin::Bevel : dv::LineJoin::Miter;
    stroke.miter_limit = st.miter_limit;
    if (st.dashes)
      for (float d : *st.dashes) stroke.dashes.push_back(static_cast<float>(d * n / stroke.width));
    stroke.dash_offset = static_cast<float>(st.dash_offset * n / stroke.width);
    shape.stroke = std::move(stroke);
  }
  shape.cache = vector::render_shape(shape, format_, canvas_);
  return doc::Layer::create(name(node.id, shape_count_, "Shape"), std::move(shape));
}

std::vector<doc::Layer> Conv::convert_children(const std::vector<Node>& children, std::uint32_t depth,
                                               std::uint32_t level, const Affine& parent) {
  std::vector<doc::Layer> out;
  const bool too_deep = depth >= kMaxGroupLayerDepth || level >= kMaxGroupLevel;
  for (const Node& child : children) {
    if (const auto* path = std::get_if<PathNode>(&child.content)) {
      if (auto layer = shape_layer(child, *path, parent)) out.push_back(std::move(*layer));
    } else if (std::holds_alternative<ImageNode>(child.content)) {
      note("image", "SVG: embedded images are pixel layers");
      if (auto layer = raster_layer(child, name(child.id, image_count_, "Image"), parent))
        out.push_back(std::move(*layer));
    } else if (const auto* text = std::get_if<TextNode>(&child.content)) {
      auto layers = convert_children(text->outlines.children, depth + 1, level + 1, text->outlines.transform);
      if (layers.empty()) {
        note("text", "SVG: text needs a font the drawing can use; none matched, so it was dropped");
        continue;
      }
      std::string layer_name = child.id;
      if (layer_name.empty()) layer_name = text_name(text->chunks);
      if (layer_name.empty()) layer_name = name({}, text_count_, "Text");
      out.push_back(doc::Layer::create(std::move(layer_name), doc::GroupContent{std::move(layers), false, {}}));
    } else {
      const Group& g = std::get<Group>(child.content);
      if (!g.filters.empty() || g.clip_path || g.mask || too_deep) {
        if (!g.filters.empty()) note("filter", fmt::format("SVG: a group with a {} was rasterised, so it is not editable as shapes", "filter"));
        if (g.clip_path) note("clip-path", fmt::format("SVG: a group with a {} was rasterised, so it is not editable as shapes", "clip-path"));
        if (g.mask) note("mask", fmt::format("SVG: a group with a {} was rasterised, so it is not editable as shapes", "mask"));
        if (too_deep) note("depth", "SVG: groups nested too deeply were rasterised");
        if (auto layer = raster_layer(child, name(child.id, group_count_, "Group"), parent))
          out.push_back(std::move(*layer));
        continue;
      }
      const bool pass_through = child.id.empty() && g.opacity >= 1.0f && g.blend == 0;
      auto layers = convert_children(g.children, pass_through ? depth : depth + 1, level + 1, g.transform);
      if (layers.empty()) continue;
      if (pass_through) {
        for (doc::Layer& l : layers) out.push_back(std::move(l));
      } else if (g.opacity >= 1.0f && g.blend == 0 && layers.size() == 1) {
        layers.front().name = child.id;
        out.push_back(std::move(layers.front()));
      } else {
        doc::Layer group =
            doc::Layer::create(name(child.id, group_count_, "Group"), doc::GroupContent{std::move(layers), false, {}});
        group.opacity = g.opacity;
        group.blend = kBlendModes[g.blend];
        out.push_back(std::move(group));
      }
    }
  }
  return out;
}

}  // namespace quorvantis::io::svg
