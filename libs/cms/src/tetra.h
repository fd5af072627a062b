#pragma once
// Tetrahedral interpolation in a three-input colour grid.

#include <cstddef>

namespace quorvantis::cms::clut {

// The tetrahedral kernel of the grid, unrolled for a fixed output count.
// N = 0 takes the count from n. The grid and the 8-bit fast path share it,
// so both give the same bits.
template <std::size_t N>
inline void tetra_n(const float* data, std::size_t base, const std::size_t* s, float fx, float fy, float fz,
                    std::size_t n, float* out) {
  std::size_t p1, p2;
  float w1, w2, w3;
  if (fx >= fy) {
    if (fy >= fz) {
      p1 = base + s[0], p2 = base + s[0] + s[1], w1 = fx, w2 = fy, w3 = fz;
    } else if (fx >= fz) {
      p1 = base + s[0], p2 = base + s[0] + s[2], w1 = fx, w2 = fz, w3 = fy;
    } else {
      p1 = base + s[2], p2 = base + s[0] + s[2], w1 = fz, w2 = fx, w3 = fy;
    }
  } else if (fx >= fz) {
    p1 = base + s[1], p2 = base + s[0] + s[1], w1 = fy, w2 = fx, w3 = fz;
  } else if (fy >= fz) {
    p1 = base + s[1], p2 = base + s[1] + s[2], w1 = fy, w2 = fz, w3 = fx;
  } else {
    p1 = base + s[2], p2 = base + s[1] + s[2], w1 = fz, w2 = fy, w3 = fx;
  }
  const std::size_t p3 = base + s[0] + s[1] + s[2];
  const std::size_t count = N == 0 ? n : N;
  for (std::size_t k = 0; k < count; ++k) {
    const float c0 = data[base + k], c1 = data[p1 + k], c2 = data[p2 + k], c3 = data[p3 + k];
    float r = c0 + (c1 - c0) * w1;
    r = r + (c2 - c1) * w2;
    r = r + (c3 - c2) * w3;
    out[k] = r;
  }
}

}  // namespace quorvantis::cms::clut
