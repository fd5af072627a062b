// Intra prediction and the 4 x 4 transforms of VP8.

#include <algorithm>
#include <cstring>

#include "quorvantis/codecs/vp8.h"

namespace quorvantis::codecs::vp8 {
namespace predict {
namespace {

std::uint8_t clamp255(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
std::uint8_t avg3(int x, int y, int z) { return static_cast<std::uint8_t>((x + y + y + z + 2) >> 2); }
std::uint8_t avg2(int x, int y) { return static_cast<std::uint8_t>((x + y + 1) >> 1); }

}  // namespace

void predict_block(const std::uint8_t* plane, std::size_t stride, std::uint32_t x, std::uint32_t y, int size, int mode,
                   std::uint8_t* out) {
  std::uint8_t above[16], left[16];
  std::uint8_t corner;
  const std::size_t n = static_cast<std::size_t>(size);
  if (y == 0) {
    std::memset(above, 127, n);
    corner = 127;
  } else {
    std::memcpy(above, plane + (y - 1) * stride + x, n);
    corner = x == 0 ? 129 : plane[(y - 1) * stride + x - 1];
  }
  if (x == 0) {
    std::memset(left, 129, n);
  } else {
    for (std::size_t r = 0; r < n; ++r) left[r] = plane[(y + r) * stride + x - 1];
  }
  const int shift = size == 16 ? 4 : 3;
  switch (mode) {
    case DC_PRED: {
      int v = 128;
      int sa = 0, sl = 0;
      for (std::size_t i = 0; i < n; ++i) sa += above[i], sl += left[i];
      if (x > 0 && y > 0)
        v = (sa + sl + size) >> (shift + 1);
      else if (y > 0)
        v = (sa + (size >> 1)) >> shift;
      else if (x > 0)
        v = (sl + (size >> 1)) >> shift;
      std::memset(out, v, n * n);
      break;
    }
    case V_PRED:
      for (std::size_t r = 0; r < n; ++r) std::memcpy(out + r * n, above, n);
      break;
    case H_PRED:
      for (std::size_t r = 0; r < n; ++r) std::memset(out + r * n, left[r], n);
      break;
    default:
      for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) out[r * n + c] = clamp255(left[r] + above[c] - corner);
      break;
  }
}

void predict_subblock(const std::uint8_t* a, const std::uint8_t* l, int mode, std::uint8_t* b) {
  // b[r * 4 + c]; e = the edge from the bottom-left up and along the top.
  const int e[9] = {l[3], l[2], l[1], l[0], a[-1], a[0], a[1], a[2], a[3]};
  auto at = [b](int r, int c) -> std::uint8_t& { return b[r * 4 + c]; };
  switch (mode) {
    case B_DC_PRED: {
      int v = 4;
      for (int i = 0; i < 4; ++i) v += a[i] + l[i];
      std::memset(b, v >> 3, 16);
      break;
    }
    case B_TM_PRED:
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) at(r, c) = clamp255(l[r] + a[c] - a[-1]);
      break;
    case B_VE_PRED:
      for (int c = 0; c < 4; ++c) {
        std::uint8_t v = avg3(a[c - 1], a[c], a[c + 1]);
        at(0, c) = at(1, c) = at(2, c) = at(3, c) = v;
      }
      break;
    case B_HE_PRED: {
      std::uint8_t rows[4] = {avg3(a[-1], l[0], l[1]), avg3(l[0], l[1], l[2]), avg3(l[1], l[2], l[3]),
                              avg3(l[2], l[3], l[3])};
      for (int r = 0; r < 4; ++r) std::memset(b + r * 4, rows[r], 4);
      break;
    }
    case B_LD_PRED:
      at(0, 0) = avg3(a[0], a[1], a[2]);
      at(0, 1) = at(1, 0) = avg3(a[1], a[2], a[3]);
      at(0, 2) = at(1, 1) = at(2, 0) = avg3(a[2], a[3], a[4]);
      at(0, 3) = at(1, 2) = at(2, 1) = at(3, 0) = avg3(a[3], a[4], a[5]);
      at(1, 3) = at(2, 2) = at(3, 1) = avg3(a[4], a[5], a[6]);
      at(2, 3) = at(3, 2) = avg3(a[5], a[6], a[7]);
      at(3, 3) = avg3(a[6], a[7], a[7]);
      break;
    case B_RD_PRED:
      at(3, 0) = avg3(e[0], e[1], e[2]);
      at(3, 1) = at(2, 0) = avg3(e[1], e[2], e[3]);
      at(3, 2) = at(2, 1) = at(1, 0) = avg3(e[2], e[3], e[4]);
      at(3, 3) = at(2, 2) = at(1, 1) = at(0, 0) = avg3(e[3], e[4], e[5]);
      at(2, 3) = at(1, 2) = at(0, 1) = avg3(e[4], e[5], e[6]);
      at(1, 3) = at(0, 2) = avg3(e[5], e[6], e[7]);
      at(0, 3) = avg3(e[6], e[7], e[8]);
      break;
    case B_VR_PRED:
      at(3, 0) = avg3(e[1], e[2], e[3]);
      at(2, 0) = avg3(e[2], e[3], e[4]);
      at(3, 1) = at(1, 0) = avg3(e[3], e[4], e[5]);
      at(2, 1) = at(0, 0) = avg2(e[4], e[5]);
      at(3, 2) = at(1, 1) = avg3(e[4], e[5], e[6]);
      at(2, 2) = at(0, 1) = avg2(e[5], e[6]);
      at(3, 3) = at(1, 2) = avg3(e[5], e[6], e[7]);
      at(2, 3) = at(0, 2) = avg2(e[6], e[7]);
      at(1, 3) = avg3(e[6], e[7], e[8]);
      at(0, 3) = avg2(e[7], e[8]);
      break;
    case B_VL_PRED:
      at(0, 0) = avg2(a[0], a[1]);
      at(1, 0) = avg3(a[0], a[1], a[2]);
      at(2, 0) = at(0, 1) = avg2(a[1], a[2]);
      at(1, 1) = at(3, 0) = avg3(a[1], a[2], a[3]);
      at(2, 1) = at(0, 2) = avg2(a[2], a[3]);
      at(3, 1) = at(1, 2) = avg3(a[2], a[3], a[4]);
      at(2, 2) = at(0, 3) = avg2(a[3], a[4]);
      at(3, 2) = at(1, 3) = avg3(a[3], a[4], a[5]);
      at(2, 3) = avg3(a[4], a[5], a[6]);
      at(3, 3) = avg3(a[5], a[6], a[7]);
      break;
    case B_HD_PRED:
      at(3, 0) = avg2(e[0], e[1]);
      at(3, 1) = avg3(e[0], e[1], e[2]);
      at(2, 0) = at(3, 2) = avg2(e[1], e[2]);
      at(2, 1) = at(3, 3) = avg3(e[1], e[2], e[3]);
      at(2, 2) = at(1, 0) = avg2(e[2], e[3]);
      at(2, 3) = at(1, 1) = avg3(e[2], e[3], e[4]);
      at(1, 2) = at(0, 0) = avg2(e[3], e[4]);
      at(1, 3) = at(0, 1) = avg3(e[3], e[4], e[5]);
      at(0, 2) = avg3(e[4], e[5], e[6]);
      at(0, 3) = avg3(e[5], e[6], e[7]);
      break;
    default:  // B_HU_PRED
      at(0, 0) = avg2(l[0], l[1]);
      at(0, 1) = avg3(l[0], l[1], l[2]);
      at(0, 2) = at(1, 0) = avg2(l[1], l[2]);
      at(0, 3) = at(1, 1) = avg3(l[1], l[2], l[3]);
      at(1, 2) = at(2, 0) = avg2(l[2], l[3]);
      at(1, 3) = at(2, 1) = avg3(l[2], l[3], l[3]);
      at(2, 2) = at(2, 3) = at(3, 0) = at(3, 1) = at(3, 2) = at(3, 3) = static_cast<std::uint8_t>(l[3]);
      break;
  }
}

}  // namespace predict

namespace transform {

void fdct(const std::int32_t in[16], std::int32_t out[16]) {
  std::int32_t t[16];
  for (int c = 0; c < 4; ++c) {
    std::int32_t x0 = in[c], x1 = in[4 + c], x2 = in[8 + c], x3 = in[12 + c];
    std::int32_t a = x0 + x3, b = x1 + x2, d = x0 - x3, e = x1 - x2;
    t[c] = a + b;
    t[8 + c] = a - b;
    t[4 + c] = (85627 * d + 35468 * e + 32768) >> 16;
    t[12 + c] = (35468 * d - 85627 * e + 32768) >> 16;
  }
  for (int k = 0; k < 4; ++k) {
    const std::int32_t* s = t + 4 * k;
    std::int32_t a = s[0] + s[3], b = s[1] + s[2], d = s[0] - s[3], e = s[1] - s[2];
    out[4 * k] = (a + b + 1) >> 1;
    out[4 * k + 2] = (a - b + 1) >> 1;
    out[4 * k + 1] = (85627 * d + 35468 * e + 65536) >> 17;
    out[4 * k + 3] = (35468 * d - 85627 * e + 65536) >> 17;
  }
}

void idct(const std::int32_t in[16], std::int32_t out[16]) {
  constexpr std::int32_t c1 = 20091, s1 = 35468;
  std::int32_t t[16];
  for (int i = 0; i < 4; ++i) {
    std::int32_t a1 = in[i] + in[8 + i];
    std::int32_t b1 = in[i] - in[8 + i];
    std::int32_t c = ((in[4 + i] * s1) >> 16) - (in[12 + i] + ((in[12 + i] * c1) >> 16));
    std::int32_t d = (in[4 + i] + ((in[4 + i] * c1) >> 16)) + ((in[12 + i] * s1) >> 16);
    t[i] = a1 + d;
    t[12 + i] = a1 - d;
    t[4 + i] = b1 + c;
    t[8 + i] = b1 - c;
  }
  for (int i = 0; i < 4; ++i) {
    const std::int32_t* r = t + 4 * i;
    std::int32_t a1 = r[0] + r[2];
    std::int32_t b1 = r[0] - r[2];
    std::int32_t c = ((r[1] * s1) >> 16) - (r[3] + ((r[3] * c1) >> 16));
    std::int32_t d = (r[1] + ((r[1] * c1) >> 16)) + ((r[3] * s1) >> 16);
    out[4 * i] = (a1 + d + 4) >> 3;
    out[4 * i + 3] = (a1 - d + 4) >> 3;
    out[4 * i + 1] = (b1 + c + 4) >> 3;
    out[4 * i + 2] = (b1 - c + 4) >> 3;
  }
}

void fwht(const std::int32_t in[16], std::int32_t out[16]) {
  // W = H D H^T with H's rows (1,1,1,1), (1,1,-1,-1), (1,-1,-1,1), (1,-1,1,-1).
  static constexpr int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  std::int32_t t[16];  // H D
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 4; ++c) {
      std::int32_t s = 0;
      for (int r = 0; r < 4; ++r) s += H[k][r] * in[4 * r + c];
      t[4 * k + c] = s;
    }
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) {
      std::int32_t s = 0;
      for (int c = 0; c < 4; ++c) s += t[4 * k + c] * H[j][c];
      // |s| / 2 rounded half up, sign kept.
      out[4 * k + j] = (s + (s > 0) - (s < 0)) / 2;
    }
}

void iwht(const std::int32_t in[16], std::int32_t out[16]) {
  std::int32_t t[16];
  for (int i = 0; i < 4; ++i) {
    std::int32_t a1 = in[i] + in[12 + i];
    std::int32_t b1 = in[4 + i] + in[8 + i];
    std::int32_t c1 = in[4 + i] - in[8 + i];
    std::int32_t d1 = in[i] - in[12 + i];
    t[i] = a1 + b1;
    t[4 + i] = c1 + d1;
    t[8 + i] = a1 - b1;
    t[12 + i] = d1 - c1;
  }
  for (int i = 0; i < 4; ++i) {
    const std::int32_t* r = t + 4 * i;
    std::int32_t a1 = r[0] + r[3];
    std::int32_t b1 = r[1] + r[2];
    std::int32_t c1 = r[1] - r[2];
    std::int32_t d1 = r[0] - r[3];
    out[4 * i] = (a1 + b1 + 3) >> 3;
    out[4 * i + 1] = (c1 + d1 + 3) >> 3;
    out[4 * i + 2] = (a1 - b1 + 3) >> 3;
    out[4 * i + 3] = (d1 - c1 + 3) >> 3;
  }
}

}  // namespace transform
}  // namespace quorvantis::codecs::vp8
