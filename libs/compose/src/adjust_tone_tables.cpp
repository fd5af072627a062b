// Levels and Curves: four tone tables built once, then looked up per pixel
// in RGB, or through CMYK or Lab by the difference they make.

#include <algorithm>
#include <cmath>
#include <vector>

#include "adjust_kinds.h"
#include "quorvantis/color/convert.h"

namespace quorvantis::compose::adjust {

using namespace detail;

namespace {

constexpr da::LevelsChannel kNeutral{};

std::vector<float> identity_table(std::size_t entries) {
  std::vector<float> t(entries);
  const float last = static_cast<float>(entries > 1 ? entries - 1 : 1);
  for (std::size_t i = 0; i < entries; ++i) t[i] = static_cast<float>(i) / last;
  return t;
}

// One Levels stage for 8-bit, 16-bit and absent depths (and non-RGB spaces).
float levels_stage(const da::LevelsChannel& c, float v, bool snap, float steps) {
  const float w = base::nan_max(c.in_white - c.in_black, 0.000001f);
  float t;
  if (snap) {
    v = round_half_away(v * steps) / steps;
    t = clamp01((v - c.in_black) / w);
    t = std::floor(t * steps + 0.5f + 0.001f) / steps;
  } else {
    t = clamp01((v - c.in_black) / w);
  }
  const float g = base::nan_max(c.gamma, 0.01f);
  float y = std::pow(t, 1.0f / g);
  if (g > 1.0f) {
    // A steep gamma would make the slope at black infinite; a soft minimum
    // with a line through black keeps the shadows from jumping.
    const float s = t * std::exp2(g) * 0.93f;
    if (y <= 0.000001f || s <= 0.000001f) {
      y = base::nan_min(y, s);
    } else {
      y = std::pow(std::pow(y, -10.0f) + std::pow(s, -10.0f), -0.1f);
    }
  }
  return c.out_black + (c.out_white - c.out_black) * y;
}

// One Levels stage of 32-bit RGB documents: unclipped, so values outside the
// input range carry on into the next stage.
float levels_stage_f32(const da::LevelsChannel& c, float v) {
  const float t = (v - c.in_black) / base::nan_max(c.in_white - c.in_black, 0.000001f);
  const float y = std::copysign(std::pow(std::fabs(t), 1.0f / base::nan_max(c.gamma, 0.01f)), t);
  return c.out_black + (c.out_white - c.out_black) * y;
}

ToneTables levels_tables(const da::Levels& lv, bool snap, float steps) {
  const da::LevelsChannel& master = lv.space == da::ToneSpace::Lab ? kNeutral : lv.master;
  const da::LevelsChannel& fourth = lv.space == da::ToneSpace::Cmyk ? lv.black : kNeutral;
  ToneTables t;
  for (auto& table : t) table.resize(kTableSize);
  for (std::size_t i = 0; i < kTableSize; ++i) {
    const float x = static_cast<float>(i) / 4095.0f;
    const float m = levels_stage(master, x, snap, steps);
    for (std::size_t c = 0; c < 3; ++c) t[c][i] = levels_stage(lv.per_channel[c], m, snap, steps);
    // The fourth table is the master (or the neutral channel) alone except in CMYK.
    t[3][i] = lv.space == da::ToneSpace::Cmyk ? levels_stage(fourth, m, snap, steps) : m;
  }
  return t;
}

ToneTables levels_tables_f32(const da::Levels& lv) {
  ToneTables t;
  for (std::size_t c = 0; c < 3; ++c) t[c].resize(kTableSize);
  for (std::size_t i = 0; i < kTableSize; ++i) {
    const float x = static_cast<float>(i) / 4095.0f;
    const float m = levels_stage_f32(lv.master, x);
    for (std::size_t c = 0; c < 3; ++c) t[c][i] = clamp01(levels_stage_f32(lv.per_channel[c], m));
  }
  t[3] = identity_table(kTableSize);
  return t;
}

ToneTables curves_tables(const da::Curves& cv) {
  const std::vector<float> master =
      cv.space == da::ToneSpace::Lab ? identity_table(kTableSize) : curve_lut(cv.master);
  const std::vector<CurvePoint> none;
  const std::vector<CurvePoint>* channels[4] = {&cv.per_channel[0], &cv.per_channel[1], &cv.per_channel[2],
                                                cv.space == da::ToneSpace::Cmyk ? &cv.black : &none};
  ToneTables t;
  for (std::size_t c = 0; c < 4; ++c) {
    // The channel curve first, then the master.
    t[c] = curve_lut(*channels[c]);
    for (float& v : t[c]) v = lookup(master.data(), v);
  }
  return t;
}

}  // namespace

std::vector<float> curve_lut(std::span<const CurvePoint> points, std::size_t entries) {
  std::vector<CurvePoint> sorted;
  sorted.reserve(points.size());
  for (const CurvePoint& p : points)
    if (std::isfinite(p.input) && std::isfinite(p.output)) sorted.push_back(p);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.input < b.input; });
  std::vector<CurvePoint> kept;
  kept.reserve(sorted.size());
  for (const CurvePoint& p : sorted)
    if (kept.empty() || !(p.input - kept.back().input <= 0.000001f)) kept.push_back(p);
  if (kept.size() < 2) return identity_table(entries);

  // Natural cubic spline: second derivatives M, zero at both ends, from the
  // tridiagonal system, by forward elimination and back substitution.
  const std::size_t n = kept.size();
  std::vector<double> x(n), y(n), h(n - 1), m(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = kept[i].input;
    y[i] = kept[i].output;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) h[i] = x[i + 1] - x[i];
  if (n > 2) {
    std::vector<double> diag(n, 0.0), rhs(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      diag[i] = (h[i - 1] + h[i]) / 3.0;
      rhs[i] = (y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1];
      if (i > 1) {
        const double w = (h[i - 1] / 6.0) / diag[i - 1];
        diag[i] -= w * (h[i - 1] / 6.0);
        rhs[i] -= w * rhs[i - 1];
      }
    }
    for (std::size_t i = n - 2; i >= 1; --i) m[i] = (rhs[i] - (h[i] / 6.0) * m[i + 1]) / diag[i];
  }

  std::vector<float> table(entries);
  const float last = static_cast<float>(entries > 1 ? entries - 1 : 1);
  std::size_t l = 0;
  for (std::size_t k = 0; k < entries; ++k) {
    const double xk = static_cast<float>(k) / last;
    double v;
    if (xk <= x[0]) {
      v = y[0];
    } else if (xk >= x[n - 1]) {
      v = y[n - 1];
    } else {
      while (xk > x[l + 1]) ++l;
      const double hl = h[l];
      const double a = (x[l + 1] - xk) / hl;
      const double b = (xk - x[l]) / hl;
      v = a * y[l] + b * y[l + 1] + ((a * a * a - a) * m[l] + (b * b * b - b) * m[l + 1]) * (hl * hl) / 6.0;
    }
    table[k] = static_cast<float>(std::clamp(v, 0.0, 1.0));
  }
  return table;
}

ToneTables tone_luts_q(const Adjustment& adjustment, bool snap, float steps) {
  const bool snapping = snap && std::isfinite(steps) && steps >= 1.0f;
  if (const auto* lv = std::get_if<da::Levels>(&adjustment)) return levels_tables(*lv, snapping, steps);
  if (const auto* cv = std::get_if<da::Curves>(&adjustment)) return curves_tables(*cv);
  const std::vector<float> identity = identity_table(kTableSize);
  return {identity, identity, identity, identity};
}

ToneTables tone_luts_depth(const Adjustment& adjustment, std::optional<SampleType> depth) {
  if (const auto* lv = std::get_if<da::Levels>(&adjustment);
      lv && depth == SampleType::F32 && lv->space == da::ToneSpace::Rgb)
    return levels_tables_f32(*lv);
  // 16-bit documents snap to 32768 steps, the precision their tones are edited in.
  if (depth == SampleType::U8) return tone_luts_q(adjustment, true, 255.0f);
  if (depth == SampleType::U16) return tone_luts_q(adjustment, true, 32768.0f);
  return tone_luts_q(adjustment, false, 0.0f);
}

namespace detail {

TonePlan prepare_tone(const Adjustment& a, da::ToneSpace space, const DocTone& tone) {
  return {tone_luts_depth(a, tone.depth), space, tone.cmyk};
}

void run(const TonePlan& plan, Pixels px) {
  const float* t0 = plan.tables[0].data();
  const float* t1 = plan.tables[1].data();
  const float* t2 = plan.tables[2].data();
  const float* t3 = plan.tables[3].data();
  switch (plan.space) {
    case da::ToneSpace::Rgb:
      each_pixel(px, [&](float r, float g, float b) { return Rgb{lookup(t0, r), lookup(t1, g), lookup(t2, b)}; });
      return;
    case da::ToneSpace::Cmyk:
      // The tables act on the paper's lightness, 1 - ink; only the change they
      // make reaches the pixel, so untouched colours survive the round trip.
      each_pixel(px, [&, cmyk = plan.cmyk.get()](float r, float g, float b) {
        const std::array<float, 4> ink = color::convert::rgb_to_cmyk({r, g, b}, cmyk);
        const std::array<float, 4> out{1.0f - lookup(t0, 1.0f - ink[0]), 1.0f - lookup(t1, 1.0f - ink[1]),
                                       1.0f - lookup(t2, 1.0f - ink[2]), 1.0f - lookup(t3, 1.0f - ink[3])};
        if (out == ink) return Rgb{r, g, b};
        const Rgb after = color::convert::cmyk_to_rgb(out, cmyk);
        const Rgb before = color::convert::cmyk_to_rgb(ink, cmyk);
        return Rgb{clamp01(r + (after[0] - before[0])), clamp01(g + (after[1] - before[1])),
                   clamp01(b + (after[2] - before[2]))};
      });
      return;
    case da::ToneSpace::Lab:
      each_pixel(px, [&](float r, float g, float b) {
        const Rgb lab = color::convert::srgb_to_lab({r, g, b});
        const float nl = lab[0] / 100.0f;
        const float na = (lab[1] + 128.0f) / 255.0f;
        const float nb = (lab[2] + 128.0f) / 255.0f;
        const float l2 = lookup(t0, nl);
        const float a2 = lookup(t1, na);
        const float b2 = lookup(t2, nb);
        if (l2 == nl && a2 == na && b2 == nb) return Rgb{r, g, b};
        const Rgb after = color::convert::lab_to_srgb(100.0f * l2, 255.0f * a2 - 128.0f, 255.0f * b2 - 128.0f);
        const Rgb before = color::convert::lab_to_srgb(lab[0], lab[1], lab[2]);
        return Rgb{clamp01(r + (after[0] - before[0])), clamp01(g + (after[1] - before[1])),
                   clamp01(b + (after[2] - before[2]))};
      });
      return;
  }
}

}  // namespace detail

}  // namespace quorvantis::compose::adjust
