#pragma once
// The sharpen filters. Each compares every pixel of the tile with a
// Gaussian-blurred copy of its neighbourhood (blur::conv_sep with
// blur::gaussian_kernel of the radius) and pushes it away from the blur, or
// for High Pass keeps the difference around mid-grey. Alpha is never
// changed, and a fully transparent pixel is returned as it was. Single
// precision; pure; called per tile on many workers.

#include <vector>

#include "quorvantis/algo/image.h"

namespace quorvantis::algo::sharpen {

// O + (O - B) x amount / 100 where |O - B| reaches threshold / 255.
std::vector<float> unsharp(const image::Image& img, const Rect& tile, bool alpha, float amount, float radius,
                           float threshold);
// (O - B) x amount / 100 x (1 - exp(-40 |O - B|) x reduceNoise / 100) + O.
std::vector<float> smart(const image::Image& img, const Rect& tile, bool alpha, float amount, float radius,
                         float reduceNoise);
// (O - B) + 0.5.
std::vector<float> high_pass(const image::Image& img, const Rect& tile, bool alpha, float radius);

}  // namespace quorvantis::algo::sharpen
