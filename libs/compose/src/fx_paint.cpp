// Contour tables, layer-style gradients and the effect paints.

#include <algorithm>
#include <cmath>
#include <variant>

#include "gradient_geometry.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/adjust.h"
#include "quorvantis/compose/fx_paint.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose::effects {

namespace de = doc::effects;

namespace {

std::vector<float> contour_table(const de::CustomContour& c) { return adjust::curve_lut(c.points, kContourTableSize); }

void check_region(std::size_t pixels, std::size_t coverage, const Rect& region) {
  base::require(pixels == region.area() && coverage == region.area(),
                "paint needs one pixel and one coverage value per pixel of its region");
}

// Visits every pixel of the region whose effect alpha coverage x opacity is
// above 0: fn(pixel, alpha, x, y).
template <class Fn>
void for_each_painted(std::span<Px> pixels, std::span<const float> coverage, float opacity, const Rect& region,
                      Fn&& fn) {
  const std::size_t w = static_cast<std::size_t>(region.width());
  std::size_t i = 0;
  for (std::int32_t y = region.y0; y < region.y1; ++y) {
    for (std::size_t c = 0; c < w; ++c, ++i) {
      const float a = coverage[i] * opacity;
      if (a > 0.0f) fn(pixels[i], a, static_cast<std::int32_t>(region.x0 + static_cast<std::int64_t>(c)), y);
    }
  }
}

Px opaque(const std::array<float, 3>& rgb) { return {rgb[0], rgb[1], rgb[2], 1.0f}; }

// Index of the stop pair t falls between: 0 when t is at or before the
// first stop (or there is one), n when it lies beyond the last, else the
// first i >= 1 with t <= position i. Returns the mix fraction in `f`.
template <class Pos>
std::size_t locate(std::size_t n, float t, Pos&& pos, float& f) {
  f = 0.0f;
  if (n == 1 || t <= pos(0)) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (t <= pos(i)) {
      const float lo = pos(i - 1), hi = pos(i);
      f = hi > lo ? (t - lo) / (hi - lo) : 0.0f;
      return i;
    }
  }
  return n;
}

float lerp(float a, float b, float f) { return a + (b - a) * f; }

// The gradient's style, angle, scale and offset go through the placement
// snapping with the frame; every pixel takes the colour at its position,
// its alpha scaled by the colour's. `align` is not read.
void paint_gradient(std::span<Px> pixels, std::span<const float> coverage, const de::Gradient& gradient,
                    const Rect& frame, float opacity, const Rect& region, BlendMode blend, const RenderModes& modes) {
  const PreparedGradient g = PreparedGradient::create(gradient, modes.cmyk_space());
  const auto layout = fill_layout::gradient_layout(gradient.style, frame, gradient.angle, gradient.scale,
                                                   gradient.offset.first, gradient.offset.second);
  const detail::GradientGeometry geo(gradient.style, gradient.reverse, frame, layout.angle, layout.scale,
                                     layout.offset_x, layout.offset_y);
  for_each_painted(pixels, coverage, opacity, region, [&](Px& px, float a, std::int32_t x, std::int32_t y) {
    const Px c = g.sample(geo.at(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f));
    px = pixel_blend::composite(blend, px, Px{c[0], c[1], c[2], 1.0f}, a * c[3], modes);
  });
}

}  // namespace

// ---- Contour tables -----------------------------------------------------------

float read_table(std::span<const float> table, float v) {
  base::require(!table.empty(), "a lookup table needs at least one entry");
  const std::size_t last = table.size() - 1;
  const float e = base::clamp_keep_nan(v, 0.0f, 1.0f) * static_cast<float>(last);
  const std::size_t j = std::min(base::sat_cast<std::size_t>(std::floor(e)), last);
  const std::size_t j1 = std::min(j + 1, last);
  return table[j] + (e - static_cast<float>(j)) * (table[j1] - table[j]);
}

Map apply_contour(Map map, const de::Contour& contour) {
  const auto* custom = std::get_if<de::CustomContour>(&contour);
  if (custom == nullptr) return map;
  const std::vector<float> table = contour_table(*custom);
  for (float& v : map.values) v = read_table(table, v);
  return map;
}

std::vector<float> apply_lut(std::vector<float> values, const std::optional<std::vector<float>>& table) {
  if (!table) return values;
  for (float& v : values) v = read_table(*table, v);
  return values;
}

std::optional<std::vector<float>> ranged_lut(const de::Contour& contour, float range) {
  std::optional<std::vector<float>> base;
  if (const auto* custom = std::get_if<de::CustomContour>(&contour)) base = contour_table(*custom);
  if (!std::isfinite(range)) return base;
  const float r = std::max(range, 0.01f);
  if (!(r < 0.999f)) return base;
  std::vector<float> table(kContourTableSize);
  const auto last = static_cast<float>(kContourTableSize - 1);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const float g = std::min(static_cast<float>(i) / last / r, 1.0f);
    table[i] = base ? read_table(*base, g) : g;
  }
  return table;
}

// ---- Layer-style gradients ----------------------------------------------------

PreparedGradient PreparedGradient::create(const de::Gradient& gradient, const color::convert::CmykSpace* cmyk) {
  PreparedGradient g;
  g.colors.reserve(gradient.stops.size());
  for (const auto& [position, color] : gradient.stops) g.colors.push_back({position, color.to_rgb(cmyk)});
  g.opacity = gradient.opacity_stops;
  return g;
}

Px PreparedGradient::sample(float t) const {
  Px out{t, t, t, 1.0f};
  if (!colors.empty()) {
    float f = 0.0f;
    const std::size_t i = locate(colors.size(), t, [&](std::size_t k) { return colors[k].position; }, f);
    if (i == 0 || i == colors.size()) {
      const auto& rgb = colors[i == 0 ? 0 : i - 1].rgb;
      out = {rgb[0], rgb[1], rgb[2], 1.0f};
    } else {
      const auto& a = colors[i - 1].rgb;
      const auto& b = colors[i].rgb;
      out = {lerp(a[0], b[0], f), lerp(a[1], b[1], f), lerp(a[2], b[2], f), 1.0f};
    }
  }
  if (!opacity.empty()) {
    float f = 0.0f;
    const std::size_t i = locate(opacity.size(), t, [&](std::size_t k) { return opacity[k].first; }, f);
    if (i == 0 || i == opacity.size())
      out[3] = opacity[i == 0 ? 0 : i - 1].second;
    else
      out[3] = lerp(opacity[i - 1].second, opacity[i].second, f);
  }
  return out;
}

// ---- Paints ---------------------------------------------------------------------

void paint_pattern(std::span<Px> pixels, std::span<const float> coverage, const pattern::PreparedPatterns& patterns,
                   std::string_view id, std::string_view name, float opacity, const pattern::Placement& placement,
                   const Rect& region, BlendMode blend, const RenderModes& modes) {
  check_region(pixels.size(), coverage.size(), region);
  const auto tile = patterns.get(id, name);
  if (!tile) return;
  for_each_painted(pixels, coverage, opacity, region, [&](Px& px, float a, std::int32_t x, std::int32_t y) {
    const double tx = x + 0.5 - placement.origin_x;
    const double ty = y + 0.5 - placement.origin_y;
    const Px s = tile->sample((placement.cos * tx - placement.sin * ty) * placement.k,
                              (placement.sin * tx + placement.cos * ty) * placement.k);
    px = pixel_blend::composite(blend, px, s, a, modes);
  });
}

void paint_fx(std::span<Px> pixels, std::span<const float> coverage, const de::FxPaint& paint, const Rect& frame,
              const Origin& origin, float opacity, const Rect& region, BlendMode blend,
              const pattern::PreparedPatterns& patterns, const RenderModes& modes) {
  check_region(pixels.size(), coverage.size(), region);
  if (const auto* color = std::get_if<color::Color>(&paint)) {
    const Px s = opaque(color->to_rgb(modes.cmyk_space()));
    for_each_painted(pixels, coverage, opacity, region, [&](Px& px, float a, std::int32_t, std::int32_t) {
      px = pixel_blend::composite(blend, px, s, a, modes);
    });
  } else if (const auto* pat = std::get_if<de::PatternPaint>(&paint)) {
    pattern::Placement placement;
    placement.origin_x = origin.first;
    placement.origin_y = origin.second;
    placement.k = std::isfinite(pat->scale) && pat->scale > 0.001f ? 1.0 / static_cast<double>(pat->scale) : 1.0;
    paint_pattern(pixels, coverage, patterns, pat->id, pat->name, opacity, placement, region, blend, modes);
  } else {
    paint_gradient(pixels, coverage, std::get<de::Gradient>(paint), frame, opacity, region, blend, modes);
  }
}

void paint_glow(std::span<Px> pixels, std::span<const float> map, const de::Glow& glow, const Rect& frame,
                const Origin& origin, const Rect& region, const pattern::PreparedPatterns& patterns,
                const RenderModes& modes) {
  const auto* gradient = std::get_if<de::Gradient>(&glow.paint);
  if (gradient == nullptr) {
    paint_fx(pixels, map, glow.paint, frame, origin, glow.common.opacity, region, glow.common.blend, patterns, modes);
    return;
  }
  check_region(pixels.size(), map.size(), region);
  const PreparedGradient g = PreparedGradient::create(*gradient, modes.cmyk_space());
  float k = 1.0f;
  if (std::isfinite(glow.range)) {
    const float r = std::clamp(glow.range, 0.01f, 1.0f);
    k = 1.0f / (r * r);
  }
  const float opacity = glow.common.opacity;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const float w = std::min(map[i] * k, 1.0f);
    const float a = w * opacity;
    if (!(a > 0.0f)) continue;
    const Px c = g.sample(1.0f - std::clamp(map[i], 0.0f, 1.0f));
    pixels[i] = pixel_blend::composite(glow.common.blend, pixels[i], c, a, modes);
  }
}

}  // namespace quorvantis::compose::effects
