#pragma once
// The arithmetic of the connection-space stages, shared by pipeline
// evaluation and the fused 8-bit loops so that both give the same bits.
// Internal to the library.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "quorvantis/base/numbers.h"

namespace quorvantis::cms::stage_math {

inline constexpr float kWhiteX = 0.9642f, kWhiteY = 1.0f, kWhiteZ = 0.8249f;
inline constexpr float kEpsilon = 216.0f / 24389.0f;
inline constexpr float kKappa = 24389.0f / 27.0f;
inline constexpr float kXyzScale = 1.999969482421875f;  // 65535 / 32768
inline constexpr float kLabV2L = 100.390625f;           // 100 x 65535 / 65280
inline constexpr float kLabV2Ab = 255.99609375f;        // 65535 / 256

inline float clamp01(float v) { return base::clamp_keep_nan(v, 0.0f, 1.0f); }

// CIELAB (first three values) to CIEXYZ under D50.
inline void lab_to_xyz(float* v) {
  const float fy = (v[0] + 16.0f) / 116.0f;
  const float fx = fy + v[1] / 500.0f;
  const float fz = fy - v[2] / 200.0f;
  auto finv = [](float t) {
    const float t3 = t * t * t;
    return t3 > kEpsilon ? t3 : (116.0f * t - 16.0f) / kKappa;
  };
  v[0] = finv(fx) * kWhiteX;
  v[1] = finv(fy) * kWhiteY;
  v[2] = finv(fz) * kWhiteZ;
}

// f(t) of the Lab formulas for N values at once: the cube root for t above
// epsilon, the linear segment below. The roots are correctly rounded but for
// values within about 1e-16 of a rounding boundary: two Halley steps in
// double precision from a bit-level estimate good to a few percent, laid out
// so that the values run side by side (faster than the C library's cbrtf,
// which is not correctly rounded).
template <std::size_t N>
inline void lab_f(const float (&t)[N], float (&out)[N]) {
  constexpr float kTop = std::numeric_limits<float>::max();
  double x[N], y[N];
  for (std::size_t i = 0; i < N; ++i) x[i] = t[i] > kEpsilon && t[i] <= kTop ? t[i] : 1.0;
  for (std::size_t i = 0; i < N; ++i)
    y[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x[i]) / 3 + 0x2A9F7893782DA1CEull);
  for (int step = 0; step < 2; ++step)
    for (std::size_t i = 0; i < N; ++i) {
      const double y3 = y[i] * y[i] * y[i];
      y[i] = y[i] * (y3 + 2.0 * x[i]) / (2.0 * y3 + x[i]);
    }
  for (std::size_t i = 0; i < N; ++i) {
    if (!(t[i] > kEpsilon))
      out[i] = (kKappa * t[i] + 16.0f) / 116.0f;
    else if (t[i] <= kTop)
      out[i] = static_cast<float>(y[i]);
    else
      out[i] = t[i];  // infinity
  }
}

// CIEXYZ under D50 (first three values) to CIELAB.
inline void xyz_to_lab(float* v) {
  const float t[3] = {base::nan_max(v[0], 0.0f) / kWhiteX, base::nan_max(v[1], 0.0f),
                      base::nan_max(v[2], 0.0f) / kWhiteZ};
  float f[3];
  lab_f(t, f);
  v[0] = 116.0f * f[1] - 16.0f;
  v[1] = 500.0f * (f[0] - f[1]);
  v[2] = 200.0f * (f[1] - f[2]);
}

inline void encode_lab_v4(float* v) {
  v[0] = clamp01(v[0] / 100.0f);
  v[1] = clamp01((v[1] + 128.0f) / 255.0f);
  v[2] = clamp01((v[2] + 128.0f) / 255.0f);
}

inline void encode_lab_v2(float* v) {
  v[0] = clamp01(v[0] / kLabV2L);
  v[1] = clamp01((v[1] + 128.0f) / kLabV2Ab);
  v[2] = clamp01((v[2] + 128.0f) / kLabV2Ab);
}

}  // namespace quorvantis::cms::stage_math
