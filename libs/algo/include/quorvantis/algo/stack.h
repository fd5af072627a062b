#pragma once
// Per-pixel statistics over a stack of equally placed images (the stack
// modes of smart objects). Pure; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quorvantis/raster/pixel.h"

namespace quorvantis::algo::stack {

// In the order of the smart objects' stack modes.
enum class Mode : std::uint8_t {
  Entropy,
  Kurtosis,
  Maximum,
  Mean,
  Median,
  Minimum,
  Range,
  Skewness,
  StandardDeviation,
  Summation,
  Variance
};

// One image as long as the longest input. At each pixel the inputs that
// reach it with alpha above 0 give three sample lists (red, green, blue);
// each colour is the mode's statistic of its list (population moments, in
// 32-bit floats) clamped to 0..1, and alpha is the largest contributing
// alpha. A pixel no input contributes to is all zeros.
std::vector<raster::Rgba> combine(std::span<const std::span<const raster::Rgba>> images, Mode mode);

// The statistic of one list of samples, before clamping; 0 for an empty list.
float statistic(std::span<float> samples, Mode mode);

}  // namespace quorvantis::algo::stack
