#pragma once
// Bevel and emboss: the shape's coverage becomes a height map (blurred, or
// distance ramps for the chisel techniques), reshaped by the optional
// contour, raised by the optional texture and softened; then it is lit from
// an angle and an altitude. A surface tilted towards the light gives
// highlight, one tilted away gives shadow.
//
// The result is two maps over the coverage's rectangle, highlight first,
// and where the compositor paints them.

#include <array>
#include <cstdint>

#include "quorvantis/compose/fx_maps.h"
#include "quorvantis/compose/fx_paint.h"
#include "quorvantis/compose/pattern.h"
#include "quorvantis/doc/effects.h"

namespace quorvantis::compose::effects {

// Where a bevel's maps are painted.
enum class BevelPlacement : std::uint8_t { Interior = 0, Below = 1, Above = 2 };

// Which pixels a shading pass lights: Inside weighs by coverage; Outside
// lights the not fully opaque pixels whose height is above 1e-5, and
// OutsideEmboss (the second pass of the two emboss styles) also those with
// such a height among their four direct neighbours.
enum class BevelWeight : std::uint8_t { Inside, Outside, OutsideEmboss };

struct BevelMaps {
  Map highlight;
  Map shadow;
};

// The light of an angle and an altitude in degrees (y pointing down, so 90
// degrees is light from above): L = (cos A cos E, -sin A cos E, sin E).
// `flat` = sin E is the shade of a surface that faces the viewer.
struct BevelLight {
  std::array<float, 3> l{};
  float flat = 0.0f;
  static BevelLight create(float angle, float altitude);
};

// Shades height map `height` over coverage `coverage` (both of one size)
// with the slope scale `slope`; both results pass through `gloss`.
BevelMaps bevel_maps(const Map& coverage, const Map& height, const BevelLight& light, BevelWeight weight, float slope,
                     const doc::effects::Contour& gloss);

struct BevelResult {
  Map highlight;
  Map shadow;
  BevelPlacement placement = BevelPlacement::Interior;
};

// The two maps and the placement of one bevel. (x0, y0) is the document
// pixel of map pixel (0, 0); `origin` anchors a linked texture; the global
// light is used when the bevel follows it. A texture whose pattern the table
// does not find is ignored.
BevelResult bevel_emboss(const Map& coverage, const doc::effects::Bevel& bevel, const Origin& origin,
                         const pattern::PreparedPatterns& patterns, std::int32_t x0, std::int32_t y0,
                         float global_angle, float global_altitude);

}  // namespace quorvantis::compose::effects
