#pragma once
// Add Noise, Median and Dust & Scratches.
//
// Add Noise draws from a hash of the seed and each pixel's absolute
// position, so a record applied again, or over other tiles, gives the same
// pixels. Median and Dust & Scratches take the exact median of every channel
// (alpha included) over a round window, by direct selection at radius 1 and
// by a sliding rank histogram above; 16-bit and float samples are never
// quantised. Samples outside the image count as 0. Pure; called per tile.

#include <cstdint>
#include <vector>

#include "quorvantis/algo/image.h"
#include "quorvantis/algo/params.h"

namespace quorvantis::algo::noise {

// Uniform noise within ±amount / 200, or Gaussian of deviation amount / 400,
// added without clamping to the colour channels of every pixel that is not
// fully transparent; the same value in every channel when monochromatic.
std::vector<float> add(const image::Image& img, const Rect& out, bool alpha, Distribution distribution,
                       bool monochromatic, float amount, std::uint32_t seed);

// The half-widths w(dy), dy = -r..r, of the disc dx² + dy² <= r (r + 1).
std::vector<std::int32_t> disc_half_widths(std::int32_t r);

// The median over the disc of radius round(radius). With `dust` a sample
// within threshold / 255 of the median is kept as it was.
std::vector<float> median(const image::Image& img, const Rect& out, bool dust, float radius, float threshold);

}  // namespace quorvantis::algo::noise
