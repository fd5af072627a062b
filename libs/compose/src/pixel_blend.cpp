#include "quorvantis/compose/pixel_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "pixel_blend_kernels.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/color/convert.h"

namespace quorvantis::compose::pixel_blend {
namespace {

using base::nan_max;
using base::nan_min;
using BM = BlendMode;

constexpr float kHdrCeiling = std::numeric_limits<float>::max();

constexpr bool is_separable(BM m) {
  switch (m) {
    case BM::PassThrough:
    case BM::Normal:
    case BM::Dissolve:
    case BM::DarkerColor:
    case BM::LighterColor:
    case BM::Hue:
    case BM::Saturation:
    case BM::Color:
    case BM::Luminosity: return false;
    default: return true;
  }
}

template <BM M, bool Hdr>
inline float chan(float b, float s) {
  return color::blend::channel(M, b, s, Hdr ? kHdrCeiling : 1.0f);
}

template <BM M, bool Hdr>
inline Rgb blend_fn(const Rgb& b, const Rgb& s) {
  if constexpr (M == BM::Normal || M == BM::PassThrough || M == BM::Dissolve) return s;
  else if constexpr (is_separable(M)) return {chan<M, Hdr>(b[0], s[0]), chan<M, Hdr>(b[1], s[1]), chan<M, Hdr>(b[2], s[2])};
  else return color::blend::blend_rgb(M, b, s);
}

// ---- Per-pixel source-over ---------------------------------------------------

inline void lab_normal(Px& d, const Px& s, float a, float g, float r) {
  const auto lb = color::convert::srgb_to_lab({d[0], d[1], d[2]});
  const auto ls = color::convert::srgb_to_lab({s[0], s[1], s[2]});
  const float ws = a / r, wb = g / r;
  const float l = ws * ls[0] + wb * lb[0];
  const float aa = ws * ls[1] + wb * lb[1];
  const float bb = ws * ls[2] + wb * lb[2];
  const auto rgb = color::convert::lab_to_srgb(l, aa, bb);
  d = {rgb[0], rgb[1], rgb[2], r};
}

// ---- Four lanes at once -----------------------------------------------------
// A pixel is one 16-byte vector; the colour lanes run exactly the scalar
// operations in the same order (each lane is IEEE single precision), so
// the vector forms give the scalar results bit for bit. The alpha lane is
// computed along and overwritten.

using V4 = float __attribute__((vector_size(16)));
using M4 = std::int32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline V4 load(const Px& p) {
  V4 v;
  std::memcpy(&v, p.data(), sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store(Px& p, V4 v) { std::memcpy(p.data(), &v, sizeof v); }
[[gnu::always_inline]] inline V4 splat(float x) { return V4{x, x, x, x}; }
[[gnu::always_inline]] inline V4 select(M4 m, V4 a, V4 b) {
  M4 ai, bi;
  std::memcpy(&ai, &a, sizeof ai);
  std::memcpy(&bi, &b, sizeof bi);
  const M4 r = (m & ai) | (~m & bi);
  V4 out;
  std::memcpy(&out, &r, sizeof out);
  return out;
}

// Modes whose channel formula has a lane-wise form.
constexpr bool is_lane_mode(BM m) {
  return m == BM::Multiply || m == BM::Screen || m == BM::Overlay || m == BM::HardLight || m == BM::Difference ||
         m == BM::Exclusion;
}

template <BM M>
[[gnu::always_inline]] inline V4 lane_blend(V4 b, V4 s) {
  const V4 one = splat(1.0f), two = splat(2.0f), half = splat(0.5f);
  if constexpr (M == BM::Multiply) {
    return b * s;
  } else if constexpr (M == BM::Screen) {
    return (b + s) - b * s;
  } else if constexpr (M == BM::Overlay) {
    const V4 t = two * b - one;
    return select(b <= half, b * (two * s), (s + t) - t * s);
  } else if constexpr (M == BM::HardLight) {
    const V4 t = two * s - one;
    return select(s <= half, (two * b) * s, (b + t) - t * b);
  } else if constexpr (M == BM::Difference) {
    M4 bits;
    const V4 d = b - s;
    std::memcpy(&bits, &d, sizeof bits);
    bits &= M4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    V4 out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
  } else {
    static_assert(M == BM::Exclusion);
    return (b + s) - (two * b) * s;
  }
}

// pixel_blend::composite for a mode known at compile time, in place.
template <BM M, bool Hdr, bool Lab>
[[gnu::always_inline]] inline void over(Px& d, const Px& s, float opacity) {
  const float a = opacity * s[3];
  if (a <= 0.0f) return;
  const float ba = d[3];
  const float g = (1.0f - a) * ba;
  const float r = a + g;
  if (!(r > 0.0f)) {
    d = {0.0f, 0.0f, 0.0f, 0.0f};
    return;
  }
  if constexpr (M == BM::Normal) {
    if constexpr (Lab) {
      if (ba > 0.0f) {
        lab_normal(d, s, a, g, r);
        return;
      }
    }
    V4 out = splat(a) * load(s) + splat(g) * load(d);
    if (r != 1.0f) out /= splat(r);  // x / 1 is x exactly: opaque results skip the division
    out[3] = r;
    store(d, out);
  } else if constexpr (is_lane_mode(M)) {
    const V4 dv = load(d), sv = load(s);
    const float wB = a * ba;
    const float ws = a * (1.0f - ba);
    V4 out = splat(wB) * lane_blend<M>(dv, sv) + splat(ws) * sv + splat(g) * dv;
    if (r != 1.0f) out /= splat(r);
    out[3] = r;
    store(d, out);
  } else {
    const Rgb bl = blend_fn<M, Hdr>({d[0], d[1], d[2]}, {s[0], s[1], s[2]});
    const float wB = a * ba;
    const float ws = a * (1.0f - ba);
    d = {(wB * bl[0] + ws * s[0] + g * d[0]) / r, (wB * bl[1] + ws * s[1] + g * d[1]) / r,
         (wB * bl[2] + ws * s[2] + g * d[2]) / r, r};
  }
}

template <BM M, bool Hdr, bool Lab>
void span_kernel(Px* d, const Px* s, std::size_t n, float opacity) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!(s[i][3] > 0.0f)) continue;
    over<M, Hdr, Lab>(d[i], s[i], opacity);
  }
}

template <BM M>
void span_mode(Px* d, const Px* s, std::size_t n, float opacity, bool hdr, bool lab) {
  if constexpr (M == BM::Normal) {
    if (lab)
      span_kernel<M, false, true>(d, s, n, opacity);
    else
      span_kernel<M, false, false>(d, s, n, opacity);
  } else if constexpr (M == BM::LinearDodge || M == BM::Divide) {  // the modes the HDR ceiling reaches
    if (hdr)
      span_kernel<M, true, false>(d, s, n, opacity);
    else
      span_kernel<M, false, false>(d, s, n, opacity);
  } else {
    span_kernel<M, false, false>(d, s, n, opacity);
  }
}

template <BM M>
Px composite_as(const Px& b, const Px& s, float opacity, bool hdr, bool lab) {
  Px d = b;
  if (hdr) {
    if (lab)
      over<M, true, true>(d, s, opacity);
    else
      over<M, true, false>(d, s, opacity);
  } else {
    if (lab)
      over<M, false, true>(d, s, opacity);
    else
      over<M, false, false>(d, s, opacity);
  }
  return d;
}

// Calls f.template operator()<M>() with the mode as a constant.
template <class F>
decltype(auto) with_mode(BM m, F&& f) {
  switch (m) {
#define QV_MODE(X) \
  case BM::X: return f.template operator()<BM::X>();
    QV_MODE(PassThrough)
    QV_MODE(Normal)
    QV_MODE(Dissolve)
    QV_MODE(Darken)
    QV_MODE(Multiply)
    QV_MODE(ColorBurn)
    QV_MODE(LinearBurn)
    QV_MODE(DarkerColor)
    QV_MODE(Lighten)
    QV_MODE(Screen)
    QV_MODE(ColorDodge)
    QV_MODE(LinearDodge)
    QV_MODE(LighterColor)
    QV_MODE(Overlay)
    QV_MODE(SoftLight)
    QV_MODE(HardLight)
    QV_MODE(VividLight)
    QV_MODE(LinearLight)
    QV_MODE(PinLight)
    QV_MODE(HardMix)
    QV_MODE(Difference)
    QV_MODE(Exclusion)
    QV_MODE(Subtract)
    QV_MODE(Divide)
    QV_MODE(Hue)
    QV_MODE(Saturation)
    QV_MODE(Color)
    QV_MODE(Luminosity)
#undef QV_MODE
  }
  return f.template operator()<BM::Normal>();
}

// ---- Gamma path --------------------------------------------------------------

inline float srgb_decode(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }
inline float srgb_encode(float v) {
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

Px composite_gamma_flags(BM mode, const Px& b, const Px& s, float opacity, float gamma, bool hdr, bool lab) {
  if (gamma == 1.0f) return with_mode(mode, [&]<BM M>() { return composite_as<M>(b, s, opacity, hdr, lab); });
  const float a = opacity * s[3];
  if (a <= 0.0f) return b;
  const float g = (1.0f - a) * b[3];
  const float r = a + g;
  if (r <= 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
  const Rgb bb{b[0], b[1], b[2]}, ss{s[0], s[1], s[2]};
  const Rgb bl = mode == BM::Normal ? ss
                                    : with_mode(mode, [&]<BM M>() {
                                        return hdr ? blend_fn<M, true>(bb, ss) : blend_fn<M, false>(bb, ss);
                                      });
  const float wb = g / r;
  const float ws = a * (1.0f - b[3]) / r;
  const float wB = a * b[3] / r;
  const float inv = 1.0f / gamma;
  auto f = [&](float x) { return std::pow(srgb_decode(nan_max(x, 0.0f)), inv); };
  Px out{0.0f, 0.0f, 0.0f, r};
  for (int c = 0; c < 3; ++c) {
    const float v = nan_max(0.0f, wb * f(bb[c]) + ws * f(ss[c]) + wB * f(bl[c]));
    out[c] = srgb_encode(std::pow(v, gamma));
  }
  return out;
}

}  // namespace

// ---- Public entry points -------------------------------------------------------

void set_text_gamma(float gamma) {
  const float v = std::isfinite(gamma) ? std::clamp(gamma, 1.0f, 2.2f) : 1.45f;
  TEXT_GAMMA_SETTING.store(v, std::memory_order_relaxed);
}

float text_gamma() { return TEXT_GAMMA_SETTING.load(std::memory_order_relaxed); }

Rgb blend_rgb(BlendMode mode, const Rgb& b, const Rgb& s, const RenderModes& modes) {
  const bool hdr = modes.hdr;
  return with_mode(mode, [&]<BM M>() { return hdr ? blend_fn<M, true>(b, s) : blend_fn<M, false>(b, s); });
}

Px composite(BlendMode mode, const Px& b, const Px& s, float opacity, const RenderModes& modes) {
  const bool hdr = modes.hdr, lab = modes.lab_mix;
  return with_mode(mode, [&]<BM M>() { return composite_as<M>(b, s, opacity, hdr, lab); });
}

Px composite_gamma(BlendMode mode, const Px& b, const Px& s, float opacity, float gamma, const RenderModes& modes) {
  return composite_gamma_flags(mode, b, s, opacity, gamma, modes.hdr, modes.lab_mix);
}

float dissolve_threshold(std::int32_t x, std::int32_t y) {
  std::uint32_t h = (static_cast<std::uint32_t>(y) * 0xD8163841u) ^ (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^
                    0x9E3779B9u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

Px mix(const Px& a, const Px& b, float t) {
  const float alpha = a[3] + (b[3] - a[3]) * t;
  if (alpha <= 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
  Px out;
  for (int c = 0; c < 3; ++c) {
    const float pa = a[3] * a[c];
    out[c] = std::clamp((pa + t * (b[3] * b[c] - pa)) / alpha, 0.0f, 1.0f);
  }
  out[3] = nan_min(alpha, 1.0f);
  return out;
}

void blend_into_g(Buffer& buffer, std::span<const Px> src, BlendMode mode, float opacity, float gamma,
                  const RenderModes& modes) {
  const std::size_t w = buffer.width();
  if (w == 0) return;
  const std::size_t n = std::min(src.size(), buffer.pixels.size());
  for (std::size_t start = 0; start < n; start += w) {
    const std::size_t len = std::min(w, n - start);
    const auto y = static_cast<std::int32_t>(buffer.rect.y0 + static_cast<std::int64_t>(start / w));
    detail::blend_span(buffer.pixels.data() + start, src.data() + start, len, mode, opacity, gamma, buffer.rect.x0, y,
                       modes);
  }
}

namespace detail {

void blend_span(Px* dst, const Px* src, std::size_t n, BlendMode mode, float opacity, float gamma, std::int32_t x0,
                std::int32_t y, const RenderModes& modes) {
  const bool hdr = modes.hdr, lab = modes.lab_mix;
  if (mode == BM::Dissolve) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!(src[i][3] > 0.0f)) continue;
      const float t = dissolve_threshold(static_cast<std::int32_t>(x0 + static_cast<std::int64_t>(i)), y);
      Px s = src[i];
      s[3] = t < s[3] * opacity ? 1.0f : 0.0f;
      if (lab)
        over<BM::Normal, false, true>(dst[i], s, 1.0f);
      else
        over<BM::Normal, false, false>(dst[i], s, 1.0f);
    }
    return;
  }
  if (gamma != 1.0f) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!(src[i][3] > 0.0f)) continue;
      dst[i] = composite_gamma_flags(mode, dst[i], src[i], opacity, gamma, hdr, lab);
    }
    return;
  }
  with_mode(mode, [&]<BM M>() { span_mode<M>(dst, src, n, opacity, hdr, lab); });
}

void atop_span(Px* dst, const Px* src, std::size_t n, BlendMode mode, float opacity, float gamma,
               const RenderModes& modes) {
  const bool hdr = modes.hdr, lab = modes.lab_mix;
  if (gamma != 1.0f) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!(dst[i][3] > 0.0f)) continue;
      const Px r = composite_gamma_flags(mode, {dst[i][0], dst[i][1], dst[i][2], 1.0f}, src[i], opacity, gamma, hdr, lab);
      dst[i] = {r[0], r[1], r[2], dst[i][3]};
    }
    return;
  }
  with_mode(mode, [&]<BM M>() {
    for (std::size_t i = 0; i < n; ++i) {
      if (!(dst[i][3] > 0.0f)) continue;
      const Px r = composite_as<M>({dst[i][0], dst[i][1], dst[i][2], 1.0f}, src[i], opacity, hdr, lab);
      dst[i] = {r[0], r[1], r[2], dst[i][3]};
    }
  });
}

void adjust_span(Px* dst, const Px* adjusted, const float* mask, std::size_t n, BlendMode mode, float factor,
                 bool skip_clear, const RenderModes& modes) {
  const bool hdr = modes.hdr;
  auto run = [&]<BM M, bool Hdr>() {
    for (std::size_t i = 0; i < n; ++i) {
      const float t = mask ? mask[i] * factor : factor;
      if (skip_clear && t <= 0.0f) continue;
      Px& d = dst[i];
      const Rgb bl = blend_fn<M, Hdr>({d[0], d[1], d[2]}, {adjusted[i][0], adjusted[i][1], adjusted[i][2]});
      d[0] += t * (bl[0] - d[0]);
      d[1] += t * (bl[1] - d[1]);
      d[2] += t * (bl[2] - d[2]);
    }
  };
  with_mode(mode, [&]<BM M>() {
    if (hdr)
      run.template operator()<M, true>();
    else
      run.template operator()<M, false>();
  });
}

}  // namespace detail

}  // namespace quorvantis::compose::pixel_blend
