#pragma once
// What a shape's fill or stroke is painted with: nothing, one colour, or a
// gradient laid out in a reference box. Colours are red, green, blue, alpha
// as f32, sRGB normalised 0..1, straight alpha. Pattern fills have no paint
// here: they draw nothing.

#include <array>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/doc/fill.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::vector {

using ::quorvantis::raster::Rgba;
// x0, y0, x1, y1 in document pixels.
using Box = std::array<double, 4>;

struct NoPaint {
  bool operator==(const NoPaint&) const = default;
};

struct SolidPaint {
  Rgba color{};
  bool operator==(const SolidPaint&) const = default;
};

// A gradient prepared for evaluation.
struct GradientPaint {
  std::vector<std::pair<float, Rgba>> stops;  // sorted by position
  std::vector<float> midpoints;               // entry i between sorted stops i and i + 1; missing: 0.5
  std::vector<std::pair<float, float>> opacity_stops;  // (position, opacity), sorted by position
  float angle = 0;  // degrees; 0 points right, 90 up
  float scale = 1;
  std::array<float, 2> offset{};  // centre shift in fractions of the box's width and height
  Box ref_box{};
  bool reverse = false;
  bool dither = false;  // +-0.5/255 hash dither on red, green and blue
  doc::GradientStyle style = doc::GradientStyle::Linear;

  bool operator==(const GradientPaint&) const = default;
};

struct Paint {
  std::variant<NoPaint, SolidPaint, GradientPaint> kind;

  // A gradient is laid out in `layer_box` when it is aligned with the layer,
  // otherwise in `fallback_box`. Linear and reflected gradients have their
  // ends snapped to whole pixels. CMYK colours convert through `cmyk` (a
  // document's own space; none: the default transforms).
  static Paint from_fill(const doc::Fill& fill, const Box& layer_box, const Box& fallback_box,
                         const color::convert::CmykSpace* cmyk = nullptr);

  // The colour at a point; callers pass pixel centres.
  Rgba at(double px, double py) const;

  bool operator==(const Paint&) const = default;
};

}  // namespace quorvantis::vector
