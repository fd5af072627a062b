#pragma once
// The kernel dispatch: one tile of one filter. It looks at the FilterParams
// variant and calls the function that computes that filter with the tile's
// source Image, the tile and the parameters; it holds no state and adds
// nothing. The tiled driver (apply.h) calls it from many workers at once.
//
// Today the distort, stylize, pixelate, render and artistic filters other
// than Solarize and Invert (Minimum, Maximum, Offset, Mosaic, Emboss, Find
// Edges, Desaturate, the distortions, Color Halftone to Wind, Displace to
// Relight, Custom, HSB/HSL, De-Interlace, NTSC Colors and the
// Filter Gallery) compute nothing: their rows return an empty sample list,
// which the driver reports as a failure.

#include <vector>

#include "quorvantis/algo/image.h"
#include "quorvantis/algo/params.h"
#include "quorvantis/base/par.h"

namespace quorvantis::algo {

// The tile's samples: width x height x channels floats, rows from the top.
std::vector<float> kernel(const FilterParams& params, const image::Image& img, const Rect& tile,
                          const KernelContext& ctx);

namespace stylize {

// The tile with `rule` applied to every colour sample; alpha is kept.
std::vector<float> per_pixel(const image::Image& img, const Rect& tile, bool alpha,
                             base::par::FunctionRef<float(float)> rule);

// v > 0.5 becomes 1 - v.
inline float solarize(float v) { return v > 0.5f ? 1.0f - v : v; }
inline float invert(float v) { return 1.0f - v; }

}  // namespace stylize
}  // namespace quorvantis::algo
