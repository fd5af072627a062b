#pragma once
// Reduce Noise: the pixels split into a luminance plane and two
// colour-difference planes, JPEG block edges optionally softened, the
// luminance smoothed by a self-guided filter, the colour planes smoothed
// guided by the luminance, the luminance optionally sharpened, and the
// planes recombined. Alpha is never changed and nothing is clamped. Its
// reach stays within the fixed halo the driver gives it. Pure; per tile.

#include <cstdint>
#include <span>
#include <vector>

#include "quorvantis/algo/image.h"

namespace quorvantis::algo::denoise {

// The five Reduce Noise fields, in their order.
struct Settings {
  float strength = 0.0f;  // 0..10
  float preserveDetails = 0.0f;
  float reduceColorNoise = 0.0f;
  float sharpenDetails = 0.0f;
  bool removeJpegArtifact = false;
};

std::vector<float> reduce_noise(const image::Image& img, const Rect& out, color::ColorMode mode, bool alpha,
                                const Settings& settings);

// The guided filter: an edge-preserving smoothing of `src` steered by
// `guide` (both width x height planes), box radius `radius`.
std::vector<float> guided(std::span<const float> guide, std::span<const float> src, std::size_t width,
                          std::size_t height, float eps, std::uint32_t radius);

}  // namespace quorvantis::algo::denoise
