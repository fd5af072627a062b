// Photo Filter, Gradient Map and Color Lookup: kinds that map colours
// through prepared data, with the ordered dither the last two share.

#include <cmath>
#include <cstdint>

#include "adjust_kinds.h"

namespace quorvantis::compose::adjust {

using namespace detail;

namespace {

// Linear sRGB to CIE XYZ (D50 white) and back.
constexpr float kRgbToXyz[3][3] = {
    {0.436074f, 0.385064f, 0.14308f}, {0.222504f, 0.716878f, 0.060618f}, {0.013932f, 0.097104f, 0.714173f}};
constexpr float kXyzToRgb[3][3] = {
    {3.133856f, -1.616867f, -0.490615f}, {-0.978768f, 1.916142f, 0.033454f}, {0.071945f, -0.228991f, 1.405243f}};

float lum(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

// Gives `c` the luminosity of `target` and clips it back into 0..1 around
// that luminosity (SetLum and ClipColor of the non-separable blend modes).
Rgb set_lum(const Rgb& c, float target) {
  const float d = target - lum(c);
  Rgb out{c[0] + d, c[1] + d, c[2] + d};
  const float l = lum(out);
  const float n = base::nan_min(base::nan_min(out[0], out[1]), out[2]);
  const float x = base::nan_max(base::nan_max(out[0], out[1]), out[2]);
  if (n < 0.0f) {
    if (std::fabs(l - n) < 1e-12f) {
      out = {l, l, l};
    } else {
      for (float& v : out) v = l + (v - l) * l / (l - n);
    }
  }
  if (x > 1.0f) {
    if (std::fabs(x - l) < 1e-12f) {
      out = {l, l, l};
    } else {
      for (float& v : out) v = l + (v - l) * (1.0f - l) / (x - l);
    }
  }
  return out;
}

// Grid sizes whose tables can be addressed: size^3 and 3 size^3 fit in 64 bits.
bool usable_lut(std::size_t length, std::uint32_t size) {
  if (size < 2) return false;
  std::uint64_t cube = 0;
  std::uint64_t values = 0;
  if (__builtin_mul_overflow(std::uint64_t{size} * size, std::uint64_t{size}, &cube)) return false;
  if (__builtin_mul_overflow(cube, std::uint64_t{3}, &values)) return false;
  return length >= values;
}

// lut3d_sample on a table usable_lut accepted.
Rgb sample(const float* lut, std::uint64_t n, float r, float g, float b, bool tetrahedral) {
  const float last = static_cast<float>(n - 1);
  std::uint64_t idx[3];
  float frac[3];
  const float in[3] = {r, g, b};
  for (int a = 0; a < 3; ++a) {
    const float p = clamp01(in[a]) * last;
    std::uint64_t i = base::sat_cast<std::uint64_t>(std::floor(p));
    // The last cell serves the top of the axis, with a fraction up to 1.
    if (i > n - 2) i = n - 2;
    idx[a] = i;
    frac[a] = p - static_cast<float>(i);
  }
  const auto corner = [&](int dr, int dg, int db) {
    return lut + 3 * ((idx[0] + dr) + n * ((idx[1] + dg) + n * (idx[2] + db)));
  };
  const float* c000 = corner(0, 0, 0);
  const float* c111 = corner(1, 1, 1);
  const float fr = frac[0];
  const float fg = frac[1];
  const float fb = frac[2];
  Rgb out;
  if (!tetrahedral) {
    const float* c100 = corner(1, 0, 0);
    const float* c010 = corner(0, 1, 0);
    const float* c110 = corner(1, 1, 0);
    const float* c001 = corner(0, 0, 1);
    const float* c101 = corner(1, 0, 1);
    const float* c011 = corner(0, 1, 1);
    const auto mix = [](float lo, float hi, float f) { return (1.0f - f) * lo + f * hi; };
    for (int c = 0; c < 3; ++c) {
      const float x00 = mix(c000[c], c100[c], fr);
      const float x10 = mix(c010[c], c110[c], fr);
      const float x01 = mix(c001[c], c101[c], fr);
      const float x11 = mix(c011[c], c111[c], fr);
      out[c] = mix(mix(x00, x10, fg), mix(x01, x11, fg), fb);
    }
    return out;
  }
  // One of six tetrahedra of the cell, picked by the order of the fractions:
  // c000, two inner corners and c111 with their weights.
  struct Tetra {
    const float* p1;
    const float* p2;
    float w0, w1, w2, w3;
  };
  Tetra t;
  if (fr > fg && fg > fb) {
    t = {corner(1, 0, 0), corner(1, 1, 0), 1.0f - fr, fr - fg, fg - fb, fb};
  } else if (fr > fg && fr > fb) {
    t = {corner(1, 0, 0), corner(1, 0, 1), 1.0f - fr, fr - fb, fb - fg, fg};
  } else if (fr > fg) {
    t = {corner(0, 0, 1), corner(1, 0, 1), 1.0f - fb, fb - fr, fr - fg, fg};
  } else if (fb > fg) {
    t = {corner(0, 0, 1), corner(0, 1, 1), 1.0f - fb, fb - fg, fg - fr, fr};
  } else if (fb > fr) {
    t = {corner(0, 1, 0), corner(0, 1, 1), 1.0f - fg, fg - fb, fb - fr, fr};
  } else {
    t = {corner(0, 1, 0), corner(1, 1, 0), 1.0f - fg, fg - fr, fr - fb, fb};
  }
  for (int c = 0; c < 3; ++c) out[c] = t.w0 * c000[c] + t.w1 * t.p1[c] + t.w2 * t.p2[c] + t.w3 * c111[c];
  return out;
}

}  // namespace

std::array<float, 9> photo_filter_matrix(const Rgb& color, bool normalise, float density) {
  const float d = std::isfinite(density) ? clamp01(density) : 0.0f;
  float f[3];
  for (int i = 0; i < 3; ++i) f[i] = to_linear(clamp01(color[i]), false, 1.0f);
  float xyz[3];
  for (int i = 0; i < 3; ++i) xyz[i] = kRgbToXyz[i][0] * f[0] + kRgbToXyz[i][1] * f[1] + kRgbToXyz[i][2] * f[2];
  float gain[3] = {1.0f - d + d * xyz[0] / 0.96422f, 1.0f - d + d * xyz[1], 1.0f - d + d * xyz[2] / 0.82521f};
  if (normalise && gain[1] > 0.000001f) {
    const float gy = gain[1];
    for (float& g : gain) g = g / gy;
  }
  std::array<float, 9> m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[i * 3 + j] = kXyzToRgb[i][0] * gain[0] * kRgbToXyz[0][j] + kXyzToRgb[i][1] * gain[1] * kRgbToXyz[1][j] +
                     kXyzToRgb[i][2] * gain[2] * kRgbToXyz[2][j];
  return m;
}

Rgb lut3d_sample(std::span<const float> lut, std::uint32_t size, float r, float g, float b, bool tetrahedral) {
  if (!usable_lut(lut.size(), size)) return {r, g, b};
  return sample(lut.data(), size, r, g, b, tetrahedral);
}

namespace detail {

PhotoFilterPlan prepare(const da::PhotoFilter& a, const DocTone& tone) {
  // A 32-bit document keeps luminance inside the matrix; the others restore
  // the display lightness afterwards.
  const bool normalise = a.preserve_luminosity && tone.float_depth();
  return {photo_filter_matrix(a.color, normalise, a.density), a.preserve_luminosity && !tone.float_depth(), tone};
}

std::optional<LookupPlan> prepare(const da::ColorLookup& a) {
  if (!a.lut || !usable_lut(a.lut->size(), a.size)) return std::nullopt;
  return LookupPlan{a.lut, a.size, a.tetrahedral, a.dither};
}

void run(const PhotoFilterPlan& plan, Pixels px) {
  const auto& m = plan.m;
  const bool power_law = plan.tone.power_law;
  const float gamma = plan.tone.doc_gamma;
  each_pixel(px, [&](float r, float g, float b) {
    const float lr = to_linear(r, power_law, gamma);
    const float lg = to_linear(g, power_law, gamma);
    const float lb = to_linear(b, power_law, gamma);
    Rgb out{from_linear(m[0] * lr + m[1] * lg + m[2] * lb, power_law, gamma),
            from_linear(m[3] * lr + m[4] * lg + m[5] * lb, power_law, gamma),
            from_linear(m[6] * lr + m[7] * lg + m[8] * lb, power_law, gamma)};
    if (plan.restore_lum) out = set_lum(out, lum({r, g, b}));
    return Rgb{clamp01(out[0]), clamp01(out[1]), clamp01(out[2])};
  });
}

void run(const LookupPlan& plan, Pixels px) {
  const float* lut = plan.lut->data();
  const std::uint64_t n = plan.size;
  if (!plan.dither) {
    each_pixel(px, [&](float r, float g, float b) { return sample(lut, n, r, g, b, plan.tetrahedral); });
    return;
  }
  each_pixel_indexed(px, [&](float r, float g, float b, std::size_t i) {
    const Rgb s = sample(lut, n, r, g, b, plan.tetrahedral);
    const float d = dither_offset(px.rect, i);
    return Rgb{clamp01(s[0] + d), clamp01(s[1] + d), clamp01(s[2] + d)};
  });
}

void run(const da::GradientMap& plan, Pixels px) {
  const auto& stops = plan.stops;
  const auto map = [&](float r, float g, float b) {
    float t = 0.299f * r + 0.587f * g + 0.114f * b;
    if (plan.reverse) t = 1.0f - t;
    if (stops.empty()) return Rgb{t, t, t};
    if (stops.size() == 1 || t <= stops.front().first) return stops.front().second;
    for (std::size_t k = 1; k < stops.size(); ++k) {
      const auto& [hi_at, hi] = stops[k];
      if (!(hi_at >= t)) continue;
      const auto& [lo_at, lo] = stops[k - 1];
      const float f = hi_at > lo_at ? (t - lo_at) / (hi_at - lo_at) : 0.0f;
      return Rgb{lo[0] + (hi[0] - lo[0]) * f, lo[1] + (hi[1] - lo[1]) * f, lo[2] + (hi[2] - lo[2]) * f};
    }
    return stops.back().second;
  };
  if (!plan.dither) {
    each_pixel(px, map);
    return;
  }
  each_pixel_indexed(px, [&](float r, float g, float b, std::size_t i) {
    const Rgb c = map(r, g, b);
    const float d = dither_offset(px.rect, i);
    return Rgb{clamp01(c[0] + d), clamp01(c[1] + d), clamp01(c[2] + d)};
  });
}

}  // namespace detail

}  // namespace quorvantis::compose::adjust
