#pragma once
// Small numeric helpers shared by the Raw Develop stages and the tone
// adjustments.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <span>

#include "quorvantis/algo/photo_util.h"

namespace quorvantis::algo::camera_raw {

// std::fmax and std::fmin (a NaN operand gives the other one) without the
// library call the compiler keeps for them.
inline float maxf(float a, float b) { return (a > b || b != b) ? a : b; }
inline float minf(float a, float b) { return (a < b || b != b) ? a : b; }

// base::sat_cast for hot loops: truncates toward zero, saturates at the
// type's limits and gives 0 for NaN, comparing in single precision (the
// limits 2^63, 2^31 and 0 are exact floats) instead of long double.
template <class Int>
inline Int sat_trunc(float x) {
  static_assert(std::is_integral_v<Int> && sizeof(Int) <= 8);
  constexpr int bits = std::numeric_limits<Int>::digits;  // without the sign bit
  constexpr float hi = static_cast<float>(std::uint64_t{1} << (bits - 1)) * 2.0f;
  if (!(x == x)) return Int{0};
  if (x >= hi) return std::numeric_limits<Int>::max();
  if (x <= static_cast<float>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return static_cast<Int>(x);
}

// Clamp written as max then min: NaN gives lo, and reversed bounds give hi
// instead of undefined behaviour.
inline float clampf(float v, float lo, float hi) { return minf(maxf(v, lo), hi); }

// std::fmod(x, m) for m > 0. Within |x| < 3m the remainder is one exact
// subtraction (both operands within a factor of two), so the library call
// is left for the rare far values.
inline float fmodf_near(float x, float m) {
  const float a = std::fabs(x);
  if (a < m) return x;
  if (a < 2.0f * m) return x > 0.0f ? x - m : x + m;
  if (a < 3.0f * m) return x > 0.0f ? x - 2.0f * m : x + 2.0f * m;
  return std::fmod(x, m);
}

inline float luma709(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// The caller clamps u to 0..1.
inline float smoothstep(float u) { return u * u * (3.0f - 2.0f * u); }

inline float srgb_decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
inline float srgb_encode(float v) { return v > 0.0031308f ? 1.055f * std::pow(v, 0.41666666f) - 0.055f : 12.92f * v; }

constexpr float kTwoPi = 6.2831855f;

// Pixels of an RGBA float buffer.
inline std::size_t pixel_count(std::span<const float> rgba) { return rgba.size() / 4; }

// out[k] = fn(k) for every element of a plane, rows in parallel; each
// element's value depends only on its index.
template <class F>
void elementwise(std::span<float> out, std::size_t width, F&& fn) {
  photo_util::par_rows(out, width, [&](std::size_t r, std::span<float> row) {
    const std::size_t base = r * (width == 0 ? 1 : width);
    for (std::size_t x = 0; x < row.size(); ++x) row[x] = fn(base + x);
  });
}

// Row pass over an RGBA buffer: fn(row index, the row's floats) for rows of
// max(width, 1) pixels, on the pool.
template <class F>
void rgba_rows(std::span<float> rgba, std::size_t width, F&& fn) {
  photo_util::par_rows(rgba, (width == 0 ? 1 : width) * 4, fn);
}

}  // namespace quorvantis::algo::camera_raw
