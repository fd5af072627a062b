#pragma once
// Number helpers shared by every library: saturating float-to-integer
// conversion, NaN-aware min/max, a total order for floats and saturating
// 32-bit arithmetic for rectangle edges.

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace quorvantis::base {

// Converts a float to an integer type, saturating at the type's limits and
// giving 0 for NaN. A plain cast of NaN or of an out-of-range value is
// undefined behaviour, so every float-to-index conversion goes through here.
// The value is truncated toward zero.
template <std::integral Int, std::floating_point F>
constexpr Int sat_cast(F x) noexcept {
  if (!(x == x)) return Int{0};
  constexpr Int lo = std::numeric_limits<Int>::min();
  constexpr Int hi = std::numeric_limits<Int>::max();
  // Compare in long double so that the bounds of 64-bit types are exact.
  if (static_cast<long double>(x) <= static_cast<long double>(lo)) return lo;
  if (static_cast<long double>(x) >= static_cast<long double>(hi)) return hi;
  return static_cast<Int>(x);
}

// min and max that return the other operand when one is NaN.
constexpr float nan_min(float a, float b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}
constexpr float nan_max(float a, float b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return a < b ? b : a;
}
constexpr double nan_min(double a, double b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}
constexpr double nan_max(double a, double b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return a < b ? b : a;
}

// IEEE 754 totalOrder: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
constexpr bool total_less(float a, float b) noexcept {
  auto key = [](float v) {
    auto bits = std::bit_cast<std::int32_t>(v);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  };
  return key(a) < key(b);
}
constexpr bool total_less(double a, double b) noexcept {
  auto key = [](double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  return key(a) < key(b);
}

// Saturating 32-bit signed arithmetic.
constexpr std::int32_t sat_add(std::int32_t a, std::int32_t b) noexcept {
  std::int64_t r = std::int64_t{a} + std::int64_t{b};
  if (r > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (r < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}
constexpr std::int32_t sat_sub(std::int32_t a, std::int32_t b) noexcept {
  std::int64_t r = std::int64_t{a} - std::int64_t{b};
  if (r > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (r < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}
constexpr std::int32_t sat_neg(std::int32_t a) noexcept { return sat_sub(0, a); }
constexpr std::int32_t sat_mul(std::int32_t a, std::int32_t b) noexcept {
  std::int64_t r = std::int64_t{a} * std::int64_t{b};
  if (r > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (r < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Clamp that lets NaN through unchanged (every comparison with NaN is false).
constexpr float clamp_keep_nan(float v, float lo, float hi) noexcept {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}
constexpr double clamp_keep_nan(double v, double lo, double hi) noexcept {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

}  // namespace quorvantis::base
