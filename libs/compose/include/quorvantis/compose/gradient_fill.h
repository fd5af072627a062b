#pragma once
// Gradients in the compositor: the placement of a gradient in a frame
// rectangle (linear and reflected gradients snapped to whole pixels), the
// position t of a pixel in each of the five styles, the on-canvas handles
// and their inverse, the colour ramp of a fill layer's gradient (colour and
// opacity stops, midpoints) and the rendering of a gradient fill.
//
// A frame is an integer rectangle; its width and height count as 1 when it
// is empty in that direction and as at least 1 otherwise. Angles are in
// degrees with y pointing down (0 points right, 90 up). Layer-style
// gradients share the placement and the positions but have a colour lookup
// of their own (effects::PreparedGradient).

#include <array>
#include <optional>
#include <vector>

#include "quorvantis/compose/buffer.h"
#include "quorvantis/doc/fill.h"

namespace quorvantis::compose {

namespace fill_layout {

// Angle in degrees, scale (1 = the frame), offsets in fractions of the
// frame's width and height (0 = centred).
struct Layout {
  float angle = 0.0f;
  float scale = 1.0f;
  float offset_x = 0.0f;
  float offset_y = 0.0f;

  bool operator==(const Layout&) const = default;
};

// Moves the ends of a Linear or Reflected gradient onto whole pixels and
// returns the placement that has them there; other styles, placements
// that are not finite and ends less than half a pixel apart come back
// unchanged.
Layout gradient_layout(doc::GradientStyle style, const Rect& frame, float angle, float scale, float offset_x,
                       float offset_y);

}  // namespace fill_layout

namespace effects {

// The position 0..1 of the point (x, y) (callers pass pixel centres) in a
// gradient placed in `frame`. Linear and Reflected gradients are measured
// from the pixel's top-left corner, the other styles from its centre.
float gradient_t(doc::GradientStyle style, bool reverse, const Rect& frame, float angle, float scale, float offset_x,
                 float offset_y, float x, float y);

}  // namespace effects

namespace gradient_fill {

using Point = std::array<float, 2>;

struct Handles {
  Point start{};
  Point end{};
};

// The on-canvas start and end points of a placement.
Handles handles(doc::GradientStyle style, const Rect& frame, float angle, float scale, float offset_x,
                float offset_y);

// The placement whose handles are `start` and `end`; handles closer than
// 0.0001 keep `current_angle`, closer than 0.5 give the scale of a
// half-pixel gradient.
fill_layout::Layout from_handles(doc::GradientStyle style, const Point& start, const Point& end, const Rect& frame,
                                 float current_angle);

// A fill layer's colour ramp: stops sorted by position (stable, IEEE total
// order), midpoints in their stored order, one per gap of the sorted stops.
struct Ramp {
  std::vector<std::pair<float, Px>> stops;
  std::vector<float> midpoints;
  std::vector<std::pair<float, float>> opacity;  // (position, opacity)

  // None unless the fill is a gradient. CMYK stops convert through `cmyk`
  // (none: the default transforms).
  static std::optional<Ramp> create(const doc::Fill& fill, const color::convert::CmykSpace* cmyk = nullptr);

  // Straight RGBA at t; transparent black without colour stops.
  Px sample(float t) const;
};

// The gradient fill's pixels over `rect` (transparent when the fill is not
// a gradient), laid out in `frame`; rows in parallel. The optional dither
// adds at most 1/510 per colour channel, fixed by the document position.
// CMYK stops convert through `cmyk`.
PixelVector render(const doc::Fill& fill, const Rect& rect, const Rect& frame,
                   const color::convert::CmykSpace* cmyk = nullptr);

// The dither noise of the pixel at (x, y): between -1/510 and +1/510.
float dither_noise(std::int32_t x, std::int32_t y);

}  // namespace gradient_fill

}  // namespace quorvantis::compose
