// The colour stage: vibrance and saturation, the parametric and point tone
// curves, eight-band HSL and colour grading, in one row pass over tables and
// offsets prepared once per call.

#include <algorithm>
#include <cmath>
#include <optional>

#include "camera_raw_math.h"
#include "quorvantis/algo/camera_raw.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::algo::camera_raw {

namespace {

constexpr std::size_t kLut = 1024;

struct Band {
  float centre, below, above;
};
constexpr Band kBandShape[kBands] = {{0, 60, 30},   {30, 30, 30},  {60, 30, 60}, {120, 60, 60},
                                     {180, 60, 60}, {240, 60, 30}, {270, 30, 30}, {300, 30, 60}};

using Lut = std::vector<float>;

float lookup(const Lut& t, float v) {
  if (v >= 0.0f && v <= 1.0f) {
    const float pos = v * static_cast<float>(kLut - 1);
    const std::size_t i = std::min(static_cast<std::size_t>(pos), kLut - 2);
    const float f = pos - static_cast<float>(i);
    return t[i] + (t[i + 1] - t[i]) * f;
  }
  if (v < 0.0f) return v + t[0];
  return (v - 1.0f) + t[kLut - 1];
}

// Hue in degrees of a colour with maximum mx and chroma c > 0.
float hue_degrees(float r, float g, float b, float mx, float c) {
  if (r == mx) {
    float h = fmodf_near((g - b) / c, 6.0f);
    if (h < 0.0f) h += 6.0f;
    return h * 60.0f;
  }
  if (g == mx) return ((b - r) / c + 2.0f) * 60.0f;
  return ((r - g) / c + 4.0f) * 60.0f;
}

// The sector colour of a hue: chroma c on the sector's leading channel, x on
// the rising or falling one.
std::array<float, 3> sector_colour(float s6, float c, float x) {
  switch (sat_trunc<int>(s6)) {
    case 0: return {c, x, 0.0f};
    case 1: return {x, c, 0.0f};
    case 2: return {0.0f, c, x};
    case 3: return {0.0f, x, c};
    case 4: return {x, 0.0f, c};
    default: return {c, 0.0f, x};
  }
}

float zigzag(float s6) { return 1.0f - std::fabs(s6 - 2.0f * std::trunc(s6 / 2.0f) - 1.0f); }

Lut parametric_lut(const CameraRaw& s) {
  const float a = clampf(s.curve_splits[0], 5.0f, 95.0f) / 100.0f;
  const float b = clampf(s.curve_splits[1], 5.0f, 95.0f) / 100.0f;
  const float c = clampf(s.curve_splits[2], 5.0f, 95.0f) / 100.0f;
  struct Region {
    float centre, width, amount;
  };
  const Region regions[4] = {
      {a / 2.0f, maxf(a, 0.1f) * 1.2f, s.curve_shadows / 100.0f * 0.25f},
      {(a + b) / 2.0f, maxf(b - a, 0.1f) * 1.2f, s.curve_darks / 100.0f * 0.25f},
      {(b + c) / 2.0f, maxf(c - b, 0.1f) * 1.2f, s.curve_lights / 100.0f * 0.25f},
      {(c + 1.0f) / 2.0f, maxf(1.0f - c, 0.1f) * 1.2f, s.curve_highlights / 100.0f * 0.25f},
  };
  Lut t(kLut);
  for (std::size_t i = 0; i < kLut; ++i) {
    const float x = static_cast<float>(i) / static_cast<float>(kLut - 1);
    float v = x;
    for (const Region& r : regions) {
      const float z = (x - r.centre) / r.width;
      v += 4.0f * x * (1.0f - x) * r.amount * std::exp(-2.0f * (z * z));
    }
    t[i] = clampf(v, 0.0f, 1.0f);
  }
  for (std::size_t i = 1; i < kLut; ++i) t[i] = maxf(t[i], t[i - 1]);
  return t;
}

std::optional<Lut> point_lut(const Curve& c) {
  if (c.size() < 2) return std::nullopt;
  const bool bends = std::any_of(c.begin(), c.end(), [](const CurvePoint& p) { return std::fabs(p[0] - p[1]) >= 0.001f; });
  if (!bends) return std::nullopt;
  return curve_lut(c, kLut);
}

std::array<float, 3> grade_offset(const Wheel& w) {
  float h = fmodf_near(w.hue, 360.0f);
  if (h < 0.0f) h += 360.0f;
  const float s6 = h / 60.0f;
  const auto col = sector_colour(s6, 1.0f, zigzag(s6));
  const float l = luma709(col[0], col[1], col[2]);
  const float k = w.sat / 100.0f * 0.3f;
  return {(col[0] - l) * k, (col[1] - l) * k, (col[2] - l) * k};
}

// Everything the row pass reads, built on the calling thread.
struct Prepared {
  bool vib_sat = false;
  float sat = 0, vib = 0;
  std::optional<Lut> parametric, master, red, green, blue;
  bool hsl = false;
  bool hsl_finite = false;  // every band value finite
  bool grading = false;
  std::array<std::array<float, 3>, 4> offsets{};
  std::array<float, 4> lums{};
  float w = 0, b = 0;
};

Prepared prepare(const CameraRaw& s) {
  Prepared p;
  p.vib_sat = s.vibrance != 0.0f || s.saturation != 0.0f;
  p.sat = s.saturation;
  p.vib = s.vibrance;
  if (s.curve_highlights != 0.0f || s.curve_lights != 0.0f || s.curve_darks != 0.0f || s.curve_shadows != 0.0f)
    p.parametric = parametric_lut(s);
  p.master = point_lut(s.point_curve);
  p.red = point_lut(s.point_curve_red);
  p.green = point_lut(s.point_curve_green);
  p.blue = point_lut(s.point_curve_blue);
  p.hsl = !s.hsl_neutral();
  p.hsl_finite = true;
  for (const auto* a : {&s.hsl_hue, &s.hsl_sat, &s.hsl_lum})
    for (float v : *a) p.hsl_finite = p.hsl_finite && std::isfinite(v);
  const Wheel* wheels[4] = {&s.grade_shadows, &s.grade_midtones, &s.grade_highlights, &s.grade_global};
  for (std::size_t i = 0; i < 4; ++i) {
    p.grading = p.grading || wheels[i]->sat != 0.0f || wheels[i]->lum != 0.0f;
    p.offsets[i] = grade_offset(*wheels[i]);
    p.lums[i] = wheels[i]->lum;
  }
  p.w = 0.15f + 0.35f * clampf(s.grade_blending, 0.0f, 100.0f) / 100.0f;
  p.b = clampf(s.grade_balance, -100.0f, 100.0f) / 100.0f * 0.25f;
  return p;
}

void vibrance_saturation(const Prepared& p, float* px) {
  const float r = px[0], g = px[1], b = px[2];
  const float l = luma709(r, g, b);
  const float mx = maxf(maxf(r, g), b), mn = minf(minf(r, g), b);
  const float c = mx - mn;
  const float s = c / mx;
  const float hue = c <= 1e-9f ? 0.0f : hue_degrees(r, g, b, mx, c);
  const float skin = clampf(1.0f - std::fabs(hue - 25.0f) / 25.0f, 0.0f, 1.0f);
  const float q = mx > 1e-6f ? 1.0f - s : 1.0f;
  const float k = maxf(0.0f, (1.0f + p.sat / 100.0f) + p.vib / 100.0f * q * (1.0f - 0.5f * skin));
  for (int i = 0; i < 3; ++i) px[i] = l + (px[i] - l) * k;
}

void hsl(const CameraRaw& st, bool finite, float* px) {
  const float r = maxf(px[0], 0.0f), g = maxf(px[1], 0.0f), b = maxf(px[2], 0.0f);
  const float mx = maxf(maxf(r, g), b), mn = minf(minf(r, g), b);
  const float c = mx - mn;
  const float h = c <= 1e-9f ? 0.0f : hue_degrees(r, g, b, mx, c);
  if (!(mx > 1e-9f)) return;
  const float s = c / mx;
  if (!(s > 1e-4f)) return;
  float sh = 0.0f, ss = 0.0f, sv = 0.0f;
  for (std::size_t k = 0; k < kBands; ++k) {
    const float d = fmodf_near(h - kBandShape[k].centre + 540.0f, 360.0f) - 180.0f;
    const float half = d < 0.0f ? kBandShape[k].below : kBandShape[k].above;
    // Outside its half-width a band weighs exactly 0; with finite band
    // values its terms would add only zeros.
    if (finite && !(std::fabs(d) < half)) continue;
    const float w = maxf(0.0f, 1.0f - std::fabs(d) / half);
    sh += st.hsl_hue[k] * w;
    ss += st.hsl_sat[k] * w;
    sv += st.hsl_lum[k] * w;
  }
  float h2 = fmodf_near(h + sh / 100.0f * 30.0f, 360.0f);
  if (h2 < 0.0f) h2 += 360.0f;
  const float s2 = clampf(s * (1.0f + ss / 100.0f), 0.0f, 1.0f);
  const float cc = mx * s2;
  const float s6 = h2 / 60.0f;
  auto out = sector_colour(s6, cc, cc * zigzag(s6));
  const float m0 = mx - cc;
  for (float& v : out) v += m0;
  const float l_old = luma709(px[0], px[1], px[2]);
  const float l_new = luma709(out[0], out[1], out[2]);
  if (l_new > 1e-6f) {
    const float k = l_old / l_new;
    for (float& v : out) v *= k;
  }
  const float gain = std::exp2(s * sv / 100.0f);
  for (int i = 0; i < 3; ++i) px[i] = out[i] * gain;
}

void grade(const Prepared& p, float* px) {
  const float lc = clampf(luma709(px[0], px[1], px[2]), 0.0f, 1.0f);
  const float lo = p.b + 0.5f - p.w, hi = p.b + 0.5f + p.w;
  const float u_low = maxf(lc / hi, 0.0f);
  const float u_high = maxf((lc - lo) / (1.0f - lo), 0.0f);
  const float ws = 1.0f - smoothstep(minf(1.0f, u_low));
  const float wh = smoothstep(minf(1.0f, u_high));
  const float wm = maxf(0.0f, 1.0f - ws - wh);
  const float weights[3] = {ws, wm, wh};
  for (std::size_t z = 0; z < 3; ++z) {
    for (int i = 0; i < 3; ++i) px[i] += weights[z] * p.offsets[z][i];
    if (p.lums[z] != 0.0f) {
      const float g = std::exp2(p.lums[z] * weights[z] / 100.0f * 0.6f);
      for (int i = 0; i < 3; ++i) px[i] *= g;
    }
  }
  for (int i = 0; i < 3; ++i) px[i] += p.offsets[3][i];
  if (p.lums[3] != 0.0f) {
    const float g = std::exp2(p.lums[3] / 100.0f * 0.6f);
    for (int i = 0; i < 3; ++i) px[i] *= g;
  }
}

}  // namespace

void colour(std::span<float> rgba, std::size_t width, const CameraRaw& s) {
  const Prepared p = prepare(s);
  const Lut* channel[3] = {p.red ? &*p.red : nullptr, p.green ? &*p.green : nullptr, p.blue ? &*p.blue : nullptr};
  rgba_rows(rgba, width, [&](std::size_t, std::span<float> row) {
    for (std::size_t i = 0; i + 3 < row.size(); i += 4) {
      float* px = row.data() + i;
      if (p.vib_sat) vibrance_saturation(p, px);
      if (p.parametric)
        for (int c = 0; c < 3; ++c) px[c] = lookup(*p.parametric, px[c]);
      if (p.master)
        for (int c = 0; c < 3; ++c) px[c] = lookup(*p.master, px[c]);
      for (int c = 0; c < 3; ++c)
        if (channel[c]) px[c] = lookup(*channel[c], px[c]);
      if (p.hsl) hsl(s, p.hsl_finite, px);
      if (p.grading) grade(p, px);
    }
  });
}

}  // namespace quorvantis::algo::camera_raw
