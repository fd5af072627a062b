#pragma once
// Small numeric helpers shared by the Raw Develop stages and the tone
// adjustments.

#include <cmath>
#include <cstddef>
#include <span>

#include "quorvantis/algo/photo_util.h"

namespace quorvantis::algo::camera_raw {

// Clamp written as max then min: NaN gives lo, and reversed bounds give hi
// instead of undefined behaviour.
inline float clampf(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

inline float luma709(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// The caller clamps u to 0..1.
inline float smoothstep(float u) { return u * u * (3.0f - 2.0f * u); }

inline float srgb_decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
inline float srgb_encode(float v) { return v > 0.0031308f ? 1.055f * std::pow(v, 0.41666666f) - 0.055f : 12.92f * v; }

constexpr float kTwoPi = 6.2831855f;

// Pixels of an RGBA float buffer.
inline std::size_t pixel_count(std::span<const float> rgba) { return rgba.size() / 4; }

// Row pass over an RGBA buffer: fn(row index, the row's floats) for rows of
// max(width, 1) pixels, on the pool.
template <class F>
void rgba_rows(std::span<float> rgba, std::size_t width, F&& fn) {
  photo_util::par_rows(rgba, (width == 0 ? 1 : width) * 4, fn);
}

}  // namespace quorvantis::algo::camera_raw
