#pragma once
// What the effect-map builder, the effect compositor and the GPU planner
// share of layer-style painting: contour tables, the layer-style gradient
// prepared for sampling, and the routines that paint an effect's colour,
// gradient or pattern into straight-alpha RGBA pixels.
//
// Every paint composites with pixel_blend::composite in the given blend
// mode and the render's modes, and skips a pixel whose effect alpha
// (coverage x opacity) is not above 0. An effect colour contributes only its
// RGB (Color::to_rgb through the render's CMYK space); its own alpha is not
// used.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/fx_maps.h"
#include "quorvantis/compose/pattern.h"
#include "quorvantis/compose/render_modes.h"
#include "quorvantis/doc/effects.h"

namespace quorvantis::compose::effects {

using color::BlendMode;

// ---- Contour tables -----------------------------------------------------------

inline constexpr std::size_t kContourTableSize = 4096;

// The table read at v (clamped to 0..1) with linear interpolation between
// neighbouring entries; NaN reads as NaN. The table must not be empty.
float read_table(std::span<const float> table, float v);

// Linear: the map unchanged; Custom: every value read through the
// 4096-entry curve of its points.
Map apply_contour(Map map, const doc::effects::Contour& contour);

// Every value read through the table; no table leaves the values unchanged.
std::vector<float> apply_lut(std::vector<float> values, const std::optional<std::vector<float>>& table);

// The contour's table (none for Linear), compressed so that inputs from
// `range` on read the contour's end when range is finite and below 0.999
// (a range under 0.01 counts as 0.01).
std::optional<std::vector<float>> ranged_lut(const doc::effects::Contour& contour, float range);

// ---- Layer-style gradients ----------------------------------------------------

// Colour and opacity stops in their stored order, neither sorted nor given
// midpoints (a fill layer's gradient has a ramp of its own).
struct PreparedGradient {
  struct Stop {
    float position = 0.0f;
    std::array<float, 3> rgb{};
  };
  std::vector<Stop> colors;
  std::vector<std::pair<float, float>> opacity;  // (position, opacity)

  static PreparedGradient create(const doc::effects::Gradient& gradient, const color::convert::CmykSpace* cmyk);

  // No colour stops: gray (t, t, t); no opacity stops: opaque.
  Px sample(float t) const;
};

// ---- Paints ---------------------------------------------------------------------

// A document position of two doubles: where patterns are anchored.
using Origin = std::pair<double, double>;

// Paints `paint` into the pixels of `region` (row by row, one coverage value
// per pixel). A gradient is laid out in `frame` by the fill-layer placement
// (gradient_fill.h); a pattern is anchored at `origin`, unrotated, at 1 / its
// scale. Spans not of region's size are a
// ContractViolation.
void paint_fx(std::span<Px> pixels, std::span<const float> coverage, const doc::effects::FxPaint& paint,
              const Rect& frame, const Origin& origin, float opacity, const Rect& region, BlendMode blend,
              const pattern::PreparedPatterns& patterns, const RenderModes& modes);

// A glow with its own paint, opacity and blend. A gradient glow reaches full
// strength where the map is range^2 or more (range clamped to 0.01..1, 1 when
// not finite) and takes its colour at 1 - map.
void paint_glow(std::span<Px> pixels, std::span<const float> map, const doc::effects::Glow& glow, const Rect& frame,
                const Origin& origin, const Rect& region, const pattern::PreparedPatterns& patterns,
                const RenderModes& modes);

// The document pattern the table finds for (id, name), sampled at the
// placement; nothing when there is none.
void paint_pattern(std::span<Px> pixels, std::span<const float> coverage, const pattern::PreparedPatterns& patterns,
                   std::string_view id, std::string_view name, float opacity, const pattern::Placement& placement,
                   const Rect& region, BlendMode blend, const RenderModes& modes);

}  // namespace quorvantis::compose::effects
