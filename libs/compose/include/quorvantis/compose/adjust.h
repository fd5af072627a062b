#pragma once
// Adjustment pixel math: applies an adjustment record in place to straight
// (not premultiplied) RGBA float pixels, and the table builders that the GPU
// compositor, the layer-style contours and the adjustment editors share.
//
// One call:
//   adjust::apply_depth(adjustment, pixels, power_law, depth, doc_gamma, cmyk);
// Many tiles of one render: prepare once, then apply from any thread
// (a Plan is immutable and cheap to copy):
//   const auto plan = adjust::Plan::make(adjustment, power_law, depth, doc_gamma, cmyk);
//   par::for_each_index(tiles, [&](std::size_t i) { plan.apply(pixels_of(i)); });
//
// The document values, as the compositor's render context gives them:
//   power_law  tone values follow a plain power law of exponent doc_gamma
//              instead of the sRGB curve (Bitmap, Grayscale and Duotone
//              documents, and every 32-bit float document);
//   depth      the document's sample type; nothing is quantised when absent;
//   doc_gamma  1.0 for 32-bit float documents, otherwise 1.732;
//   cmyk       the space tone tables in CMYK convert through (a CMYK
//              document's own profile; none: the default transforms).
//
// Pixels whose alpha is 0 or below keep their colour; alpha never changes.
// Nothing here fails or allocates per pixel; non-finite values pass through
// the formulas as they fall but never index a table out of bounds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quorvantis/color/convert.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/adjust.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::compose::adjust {

using color::SampleType;
using doc::adjust::Adjustment;
using doc::adjust::CurvePoint;
using doc::adjust::HueRange;

using Rgb = std::array<float, 3>;

// Entries of every tone and hue-range table; entry i stands for i / 4095.
inline constexpr std::size_t kTableSize = 4096;

// Pixels to adjust in place: four floats R, G, B, A per pixel, row by row,
// covering `rect` (document coordinates). Only the rectangle's x0, y0 and
// width are read, to place the ordered dither, so a band of rows or a tile
// passes its own rectangle and the dither pattern continues across seams.
// Trailing floats that do not make a whole pixel are left alone.
struct Pixels {
  geom::Rect rect;
  std::span<float> rgba;
};

// An adjustment prepared for one document: its tables, matrix and
// normalised parameters, built once. Applying it to pixels is a pure
// function of the plan and the pixels, safe from many threads at once.
class Plan {
 public:
  static Plan make(const Adjustment& adjustment, bool power_law, std::optional<SampleType> depth, float doc_gamma,
                   std::shared_ptr<const color::convert::CmykSpace> cmyk = nullptr);

  void apply(Pixels pixels) const;

  struct State;

 private:
  explicit Plan(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

// Applies the adjustment to the pixels (prepares, then applies; an empty
// run returns before anything is prepared).
void apply_depth(const Adjustment& adjustment, Pixels pixels, bool power_law, std::optional<SampleType> depth,
                 float doc_gamma, std::shared_ptr<const color::convert::CmykSpace> cmyk = nullptr);

// ---- Transfer curves and dither -------------------------------------------

// Display value to linear light: max(v, 0) raised to doc_gamma with the power
// law, else the sRGB decoding curve (values above 1 follow its power branch).
float to_linear(float v, bool power_law, float doc_gamma);
// Linear light back to a display value, the inverse of to_linear.
float from_linear(float v, bool power_law, float doc_gamma);

// The ordered-dither offset of pixel `index` (buffer order) of a run that
// covers `rect`: a 4 x 4 Bayer pattern in document coordinates, within
// +-0.46875 / 255.
float dither_offset(const geom::Rect& rect, std::size_t index);

// ---- Tone tables (Levels, Curves) ------------------------------------------

// Four tables of kTableSize entries: red, green, blue and the master alone in
// the RGB space; cyan, magenta, yellow, black in CMYK; L, a, b and a neutral
// channel in Lab. Any kind other than Levels and Curves gives four identity
// tables.
using ToneTables = std::array<std::vector<float>, 4>;

// The tables for a document depth: 32-bit float RGB Levels use the unclipped
// formula; otherwise Levels snap to 255 steps at 8-bit, 32768 at 16-bit, and
// not at all for 32-bit float or an absent depth. Curves ignore the depth.
ToneTables tone_luts_depth(const Adjustment& adjustment, std::optional<SampleType> depth);

// The general builder: Levels snap to `steps` when `snap` is set and steps is
// finite and at least 1.
ToneTables tone_luts_q(const Adjustment& adjustment, bool snap, float steps);

// A curve through the points (any order) as `entries` values, entry i being
// the output at input i / (entries - 1): a natural cubic spline through the
// points sorted by input, points within 0.000001 of the previous kept input
// dropped, constant beyond the end points, clamped to 0..1. Points with a
// non-finite input or output are ignored; fewer than two distinct points give
// the identity ramp. Used by Curves, effect contours and the curve editors.
std::vector<float> curve_lut(std::span<const CurvePoint> points, std::size_t entries = kTableSize);

// A table read at v in 0..1 (v clamped), interpolating linearly between
// neighbouring entries. A NaN reads as NaN; the table must not be empty.
float table_lookup(std::span<const float> table, float v);

// ---- Hue/Saturation ---------------------------------------------------------

// Hue shift in degrees, saturation change and lightness change (fractions) as
// functions of hue: entry i stands for the hue i / 4095 x 360 degrees. Ranges
// whose hue, saturation and lightness are all 0 contribute nothing;
// overlapping ranges add up.
using HueTables = std::array<std::vector<float>, 3>;
HueTables hue_range_tables(const std::array<HueRange, 6>& ranges);

// One pixel: `hue` in degrees (a shift, or the target hue when colorizing),
// `saturation` and `lightness` as fractions -1..1. The result is not clamped.
Rgb hue_saturation(float r, float g, float b, bool colorize, float hue, float saturation, float lightness);

// HSL to RGB; `h` in turns (wrapped), `s` and `l` fractions.
Rgb hsl_to_rgb(float h, float s, float l);

// ---- Colour kinds -------------------------------------------------------------

// Ink changes of the nine colour families, relative or absolute; result 0..1.
Rgb selective_color(float r, float g, float b, const doc::adjust::SelectiveColor& settings);

// The vibrance curve on linear red, green, blue with x = vibrance / 100 in
// -1..1: a new HSV saturation and value, hue kept, reds and oranges spared.
Rgb vibrance_lin(float r, float g, float b, float x);

// Vibrance and saturation (percent) of one display-encoded pixel, in linear
// light. Results are capped at 1 unless `float_depth` (a 32-bit document).
Rgb vibrance_px(float r, float g, float b, float vibrance, float saturation, bool power_law, float doc_gamma,
                bool float_depth);

// ---- Photo Filter, Colour Lookup ------------------------------------------

// The linear-light filter matrix A * diag(gains) * B, row-major, for an
// sRGB-encoded filter colour; `normalise` divides the gains by the Y gain so
// the filter keeps luminance. Density is clamped to 0..1, non-finite reads 0.
std::array<float, 9> photo_filter_matrix(const Rgb& color, bool normalise, float density);

// Samples a 3-D table of size^3 RGB triples (red index fastest, then green,
// then blue) at a colour clamped to 0..1, trilinearly or tetrahedrally. A
// table that cannot serve (size below 2, size^3 triples overflowing, fewer
// than 3 x size^3 values) gives the colour back unchanged.
Rgb lut3d_sample(std::span<const float> lut, std::uint32_t size, float r, float g, float b, bool tetrahedral);

}  // namespace quorvantis::compose::adjust
