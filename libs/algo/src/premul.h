#pragma once
// Alpha premultiplication of interleaved samples, the last of every n
// samples being alpha.

#include <cstddef>
#include <span>

namespace quorvantis::algo::detail {

// Below this averaged alpha a pixel's colour becomes 0.
inline constexpr float kAlphaFloor = 1e-7f;

inline void premultiply(std::span<float> data, std::size_t n) {
  if (n < 2) return;
  for (std::size_t i = 0; i + n <= data.size(); i += n) {
    const float a = data[i + n - 1];
    for (std::size_t c = 0; c + 1 < n; ++c) data[i + c] *= a;
  }
}

inline void unpremultiply(std::span<float> data, std::size_t n) {
  if (n < 2) return;
  for (std::size_t i = 0; i + n <= data.size(); i += n) {
    const float a = data[i + n - 1];
    for (std::size_t c = 0; c + 1 < n; ++c) data[i + c] = a > kAlphaFloor ? data[i + c] / a : 0.0f;
  }
}

}  // namespace quorvantis::algo::detail
