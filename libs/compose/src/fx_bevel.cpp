// Bevel and emboss height maps and their shading.

#include <algorithm>
#include <cmath>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/fx_bevel.h"

namespace quorvantis::compose::effects {

namespace de = doc::effects;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kHeightPresent = 1e-5f;
constexpr float kMinDivisor = 0.001f;

using base::nan_max;
using base::nan_min;

struct StyleInfo {
  BevelPlacement placement;
  bool emboss_pair;
  BevelWeight single;
};

StyleInfo style_info(de::BevelStyle style) {
  switch (style) {
    case de::BevelStyle::OuterBevel: return {BevelPlacement::Below, false, BevelWeight::Outside};
    case de::BevelStyle::InnerBevel: return {BevelPlacement::Interior, false, BevelWeight::Inside};
    case de::BevelStyle::Emboss:
    case de::BevelStyle::PillowEmboss: return {BevelPlacement::Above, true, BevelWeight::Inside};
    case de::BevelStyle::StrokeEmboss: return {BevelPlacement::Interior, false, BevelWeight::Inside};
  }
  return {BevelPlacement::Interior, false, BevelWeight::Inside};
}

bool is_emboss(de::BevelStyle s) { return s == de::BevelStyle::Emboss || s == de::BevelStyle::PillowEmboss; }

Map chisel_height(const Map& c, de::BevelStyle style, float size) {
  Map h{c.width, c.height, std::vector<float>(c.values.size())};
  const bool needs_inside = style != de::BevelStyle::OuterBevel;
  const bool needs_outside = style == de::BevelStyle::OuterBevel || is_emboss(style);
  const std::vector<float> di = needs_inside ? dist_inside_by(c, false) : std::vector<float>{};
  const std::vector<float> dout = needs_outside ? dist_outside_by(c, false) : std::vector<float>{};
  const float half = size * 0.5f;
  for (std::size_t i = 0; i < h.values.size(); ++i) {
    float v = 0.0f;
    switch (style) {
      case de::BevelStyle::OuterBevel: v = 1.0f - std::clamp(dout[i] / size, 0.0f, 1.0f); break;
      case de::BevelStyle::InnerBevel:
      case de::BevelStyle::StrokeEmboss: v = std::clamp(di[i] / size, 0.0f, 1.0f); break;
      case de::BevelStyle::Emboss:
      case de::BevelStyle::PillowEmboss:
        v = di[i] > 0.0f ? 0.5f + 0.5f * std::min(di[i] / half, 1.0f)
                         : 0.5f - 0.5f * std::clamp(dout[i] / half, 0.0f, 1.0f);
        break;
    }
    h.values[i] = v;
  }
  return h;
}

void add_texture(Map& h, const de::BevelTexture& texture, const pattern::Tile& tile, float depth, float slope,
                 float reach, const Origin& origin, std::int32_t x0, std::int32_t y0) {
  const float rt = std::fabs(depth) > 1e-6f ? nan_max(std::fabs(slope / depth), kMinDivisor) : nan_max(reach, 1.0f);
  const float k = texture.depth / rt;
  const double q =
      std::isfinite(texture.scale) && texture.scale > 0.001f ? 1.0 / static_cast<double>(texture.scale) : 1.0;
  double ox = texture.phase.first, oy = texture.phase.second;
  if (texture.link) {
    ox += origin.first;
    oy += origin.second;
  }
  for (std::size_t j = 0; j < h.height; ++j) {
    const double py = (static_cast<double>(y0) + static_cast<double>(j) + 0.5 - oy) * q;
    float* row = h.values.data() + j * h.width;
    for (std::size_t i = 0; i < h.width; ++i) {
      const double px = (static_cast<double>(x0) + static_cast<double>(i) + 0.5 - ox) * q;
      const Px s = tile.sample(px, py);
      const float lum = 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2];
      row[i] = texture.invert ? row[i] + (1.0f - lum * s[3]) * k : row[i] + lum * s[3] * k;
    }
  }
}

}  // namespace

BevelLight BevelLight::create(float angle, float altitude) {
  const float a = angle * kDegToRad, e = altitude * kDegToRad;
  BevelLight light;
  light.l = {std::cos(a) * std::cos(e), -std::sin(a) * std::cos(e), std::sin(e)};
  light.flat = std::sin(e);
  return light;
}

BevelMaps bevel_maps(const Map& coverage, const Map& height, const BevelLight& light, BevelWeight weight, float slope,
                     const de::Contour& gloss) {
  base::require(coverage.values.size() == coverage.width * coverage.height &&
                    height.width == coverage.width && height.height == coverage.height &&
                    height.values.size() == coverage.values.size(),
                "bevel shading needs a coverage and a height map of one size");
  const std::size_t w = coverage.width, hgt = coverage.height;
  BevelMaps out{Map{w, hgt, std::vector<float>(coverage.values.size())},
                Map{w, hgt, std::vector<float>(coverage.values.size())}};
  const float* hv = height.values.data();
  auto at = [&](std::size_t x, std::size_t y, std::ptrdiff_t dx, std::ptrdiff_t dy) {
    const auto nx = static_cast<std::ptrdiff_t>(x) + dx, ny = static_cast<std::ptrdiff_t>(y) + dy;
    if (nx < 0 || ny < 0 || nx >= static_cast<std::ptrdiff_t>(w) || ny >= static_cast<std::ptrdiff_t>(hgt))
      return 0.0f;
    return hv[static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx)];
  };
  const float neg = -slope;
  const float lit_span = nan_max(1.0f - light.flat, kMinDivisor);
  const float dark_span = nan_max(light.flat, kMinDivisor);
  for (std::size_t y = 0; y < hgt; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      const float gx = (at(x, y, 1, 0) - at(x, y, -1, 0)) * 0.5f * neg;
      const float gy = (at(x, y, 0, 1) - at(x, y, 0, -1)) * 0.5f * neg;
      const float j =
          (gx * light.l[0] + gy * light.l[1] + light.l[2]) / std::sqrt(gx * gx + gy * gy + 1.0f) - light.flat;
      float k = 0.0f;
      const float c = coverage.values[i];
      if (weight == BevelWeight::Inside) {
        k = c;
      } else if (c < kOpaqueThreshold) {
        bool present = hv[i] > kHeightPresent;
        if (!present && weight == BevelWeight::OutsideEmboss)
          present = at(x, y, 1, 0) > kHeightPresent || at(x, y, -1, 0) > kHeightPresent ||
                    at(x, y, 0, 1) > kHeightPresent || at(x, y, 0, -1) > kHeightPresent;
        k = present ? 1.0f : 0.0f;
      }
      if (j > 0.0f) {
        out.highlight.values[i] = k * nan_min(j / lit_span, 1.0f);
      } else {
        out.shadow.values[i] = k * nan_min(nan_max(-j / dark_span, 0.0f), 1.0f);
      }
    }
  }
  out.highlight = apply_contour(std::move(out.highlight), gloss);
  out.shadow = apply_contour(std::move(out.shadow), gloss);
  return out;
}

BevelResult bevel_emboss(const Map& coverage, const de::Bevel& bevel, const Origin& origin,
                         const pattern::PreparedPatterns& patterns, std::int32_t x0, std::int32_t y0,
                         float global_angle, float global_altitude) {
  base::require(coverage.values.size() == coverage.width * coverage.height, "map values do not match its size");
  const StyleInfo info = style_info(bevel.style);
  const float size = nan_max(bevel.size, 1.0f);
  const float reach = info.emboss_pair ? std::ceil(size * 0.5f) : size;
  const bool smooth = bevel.technique == de::BevelTechnique::Smooth;
  float slope = (smooth ? reach : size) * bevel.depth;
  if (!bevel.up) slope = -slope;

  Map h;
  if (smooth) {
    h = coverage;
    tent(h, reach);
  } else {
    h = chisel_height(coverage, bevel.style, size);
    if (bevel.technique == de::BevelTechnique::ChiselSoft) tent(h, std::max(size * 0.25f, 1.0f));
  }
  if (bevel.contour) {
    std::optional<std::vector<float>> table = ranged_lut(bevel.contour->contour, bevel.contour->range);
    if (!table) {
      table.emplace(kContourTableSize);
      for (std::size_t i = 0; i < kContourTableSize; ++i)
        (*table)[i] = static_cast<float>(i) / static_cast<float>(kContourTableSize - 1);
    }
    h.values = apply_lut(std::move(h.values), table);
  }
  if (bevel.texture) {
    if (const auto tile = patterns.get(bevel.texture->id, bevel.texture->name))
      add_texture(h, *bevel.texture, *tile, bevel.depth, slope, reach, origin, x0, y0);
  }
  if (bevel.soften >= 1.0f) tent(h, bevel.soften);

  const BevelLight light = bevel.use_global_light ? BevelLight::create(global_angle, global_altitude)
                                                  : BevelLight::create(bevel.angle, bevel.altitude);
  BevelResult out;
  out.placement = info.placement;
  if (!info.emboss_pair) {
    BevelMaps m = bevel_maps(coverage, h, light, info.single, slope, bevel.gloss_contour);
    out.highlight = std::move(m.highlight);
    out.shadow = std::move(m.shadow);
    return out;
  }
  const BevelMaps inner = bevel_maps(coverage, h, light, BevelWeight::Inside, slope, bevel.gloss_contour);
  const float outer_slope = bevel.style == de::BevelStyle::PillowEmboss ? -slope : slope;
  const BevelMaps outer = bevel_maps(coverage, h, light, BevelWeight::OutsideEmboss, outer_slope, bevel.gloss_contour);
  out.highlight = Map{coverage.width, coverage.height, std::vector<float>(coverage.values.size())};
  out.shadow = Map{coverage.width, coverage.height, std::vector<float>(coverage.values.size())};
  for (std::size_t i = 0; i < coverage.values.size(); ++i) {
    const float c = coverage.values[i];
    const float outside = 1.0f - std::min(c, 1.0f);
    const bool in = c > kCoverageThreshold;
    out.highlight.values[i] = outside * outer.highlight.values[i] + (in ? inner.highlight.values[i] : 0.0f);
    out.shadow.values[i] = outside * outer.shadow.values[i] + (in ? inner.shadow.values[i] : 0.0f);
  }
  return out;
}

}  // namespace quorvantis::compose::effects
