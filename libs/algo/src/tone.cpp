#include "quorvantis/algo/tone.h"

#include <algorithm>
#include <cmath>

#include "camera_raw_math.h"
#include "quorvantis/algo/fxutil.h"
#include "quorvantis/algo/photo_util.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/color/convert.h"

namespace quorvantis::algo::tone {

namespace {

using camera_raw::clampf;
using camera_raw::fmodf_near;
using camera_raw::maxf;
using camera_raw::minf;

float luma601(const float* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

// The luma of every pixel, transparent ones included.
std::vector<float> luma_plane(std::span<const float> rgba, std::size_t width) {
  std::vector<float> out(rgba.size() / 4);
  photo_util::par_rows(std::span<float>(out), width, [&](std::size_t r, std::span<float> row) {
    const std::size_t base = r * std::max<std::size_t>(width, 1);
    for (std::size_t x = 0; x < row.size(); ++x) row[x] = luma601(rgba.data() + 4 * (base + x));
  });
  return out;
}

// Row pass over the pixels with alpha > 0: fn(pixel index, pixel).
template <class F>
void opaque_pass(std::span<float> rgba, std::size_t width, F&& fn) {
  camera_raw::rgba_rows(rgba, width, [&](std::size_t r, std::span<float> row) {
    const std::size_t base = r * std::max<std::size_t>(width, 1);
    for (std::size_t x = 0; 4 * x + 3 < row.size(); ++x) {
      float* p = row.data() + 4 * x;
      if (p[3] > 0.0f) fn(base + x, p);
    }
  });
}

float nan_max3(const float* p) { return base::nan_max(base::nan_max(p[0], p[1]), p[2]); }
float nan_min3(const float* p) { return base::nan_min(base::nan_min(p[0], p[1]), p[2]); }

}  // namespace

void hdr_toning(std::span<float> rgba, std::size_t width, std::size_t height, const HdrToning& p) {
  const std::size_t n = rgba.size() / 4;
  if (n == 0) return;
  std::vector<float> ell = luma_plane(rgba, width);
  camera_raw::elementwise(ell, width, [&](std::size_t i) { return std::log(maxf(ell[i], 0.0f) + 1e-4f); });
  std::vector<float> beta = ell;
  fxutil::gauss_blur_n(beta, width, height, 1, maxf(p.radius, 1.0f) * 0.5f);
  double sum = 0.0;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (rgba[4 * i + 3] > 0.0f) {
      sum += beta[i];
      ++counted;
    }
  const auto mu = static_cast<float>(sum / static_cast<double>(std::max<std::size_t>(counted, 1)));
  const float kb = 1.0f / (maxf(p.strength, 0.0f) + 1.0f);
  const float kd = p.detail / 100.0f + 1.0f;
  const float e = std::exp2(p.exposure);
  const float inv_gamma = 1.0f / clampf(p.gamma, 0.1f, 4.0f);
  const float sh = p.shadow / 100.0f, hl = p.highlight / 100.0f;
  const float sat = p.saturation / 100.0f, vib = p.vibrance / 100.0f;
  std::vector<CurvePoint> curve;
  if (p.curve.size() >= 2) {
    curve = p.curve;
    std::stable_sort(curve.begin(), curve.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return base::total_less(a[0], b[0]); });
  }

  opaque_pass(rgba, width, [&](std::size_t i, float* px) {
    const float g = maxf(luma601(px), 0.0f) + 1e-4f;
    float v = std::exp((ell[i] - beta[i]) * kd + (beta[i] - mu) * kb + mu);
    v = std::pow(maxf(v * e, 0.0f), inv_gamma);
    const float u = 1.0f - v;
    v = clampf(v + 0.5f * sh * (u * u * u) - 0.5f * hl * (v * v * v), 0.0f, 1.0f);
    if (!curve.empty()) {
      if (curve.front()[0] >= v) {
        v = curve.front()[1];
      } else {
        std::size_t k = 1;
        while (k < curve.size() && !(curve[k][0] >= v)) ++k;
        if (k == curve.size()) {
          v = curve.back()[1];
        } else {
          const CurvePoint& a = curve[k - 1];
          const CurvePoint& b = curve[k];
          v = a[1] + (v - a[0]) * (b[1] - a[1]) / maxf(b[0] - a[0], 1e-6f);
        }
      }
    }
    const float k = v / g;
    for (int c = 0; c < 3; ++c) px[c] *= k;
    const float y2 = luma601(px);
    const float mx = nan_max3(px), mn = nan_min3(px);
    const float s = mx > 0.0f ? (mx - mn) / mx : 0.0f;
    const float f = maxf(1.0f + sat + vib * (1.0f - s), 0.0f);
    for (int c = 0; c < 3; ++c) px[c] = clampf(y2 + (px[c] - y2) * f, 0.0f, 1.0f);
  });
}

void shadows_highlights(std::span<float> rgba, std::size_t width, std::size_t height, const ShadowsHighlights& p) {
  const std::size_t n = rgba.size() / 4;
  if (n == 0) return;
  const std::vector<float> luma = luma_plane(rgba, width);
  std::vector<float> ms = luma;
  fxutil::gauss_blur_n(ms, width, height, 1, maxf(p.shadow_radius, 0.0f) * 0.5f);
  std::vector<float> mh_own;
  if (!(std::fabs(p.highlight_radius - p.shadow_radius) < 0.001f)) {
    mh_own = luma;
    fxutil::gauss_blur_n(mh_own, width, height, 1, maxf(p.highlight_radius, 0.0f) * 0.5f);
  }
  const std::vector<float>& mh = mh_own.empty() ? ms : mh_own;

  const float sa = p.shadow_amount / 100.0f, st = maxf(p.shadow_tone / 100.0f, 0.01f);
  const float ha = p.highlight_amount / 100.0f, ht = maxf(p.highlight_tone / 100.0f, 0.01f);
  const float col = p.color / 100.0f, mid = p.midtone / 100.0f;
  opaque_pass(rgba, width, [&](std::size_t i, float* px) {
    const float e = clampf(ms[i] / st, 0.0f, 1.0f);
    const float ws = 1.0f - (3.0f - 2.0f * e) * e * e;
    const float t = clampf((mh[i] - (1.0f - ht)) / ht, 0.0f, 1.0f);
    const float wh = (3.0f - 2.0f * t) * t * t;
    for (int c = 0; c < 3; ++c) {
      float v = px[c];
      if (ws > 0.0f && sa > 0.0f) v = std::pow(maxf(v, 0.0f), 1.0f / (2.0f * sa * ws + 1.0f));
      if (wh > 0.0f && ha > 0.0f) v = 1.0f - std::pow(1.0f - minf(v, 1.0f), 1.0f / (2.0f * ha * wh + 1.0f));
      if (mid != 0.0f) {
        const float k = clampf(1.0f - ws - wh, 0.0f, 1.0f) * mid + 1.0f;
        v = (v - 0.5f) * k + 0.5f;
      }
      px[c] = v;
    }
    // The colour boost scales the distance from the luma of the colour the
    // steps above produced, on all three channels alike.
    const float s = minf(ws * sa + wh * ha, 1.0f);
    if (s > 0.0f && col != 0.0f) {
      const float y = luma601(px);
      for (int c = 0; c < 3; ++c) px[c] = (px[c] - y) * (s * col + 1.0f) + y;
    }
    for (int c = 0; c < 3; ++c) px[c] = clampf(px[c], 0.0f, 1.0f);
  });

  if (!(p.black_clip > 0.0f || p.white_clip > 0.0f)) return;
  std::array<std::uint32_t, 1024> hist{};
  std::size_t counted = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float* px = rgba.data() + 4 * i;
    if (!(px[3] > 0.0f)) continue;
    const float b = std::round(clampf(luma601(px), 0.0f, 1.0f) * 1023.0f);
    std::uint32_t& bin = hist[base::sat_cast<std::size_t>(b)];
    if (bin != UINT32_MAX) ++bin;
    ++counted;
  }
  if (counted == 0) return;
  auto budget = [&](float clip) {
    return static_cast<std::uint64_t>(static_cast<double>(clampf(clip, 0.0f, 50.0f)) / 100.0 * static_cast<double>(counted));
  };
  const std::uint64_t nb = budget(p.black_clip), nw = budget(p.white_clip);
  float lo = 1.0f, hi = 0.0f;
  std::uint64_t run = 0;
  for (std::size_t b = 0; b < hist.size(); ++b) {
    run += hist[b];
    if (run > nb) {
      lo = static_cast<float>(b) / 1023.0f;
      break;
    }
  }
  run = 0;
  for (std::size_t b = hist.size(); b-- > 0;) {
    run += hist[b];
    if (run > nw) {
      hi = static_cast<float>(b) / 1023.0f;
      break;
    }
  }
  if (!(hi - lo >= 0.001f)) return;
  const float span = hi - lo;
  opaque_pass(rgba, width, [&](std::size_t, float* px) {
    for (int c = 0; c < 3; ++c) px[c] = clampf((px[c] - lo) / span, 0.0f, 1.0f);
  });
}

std::optional<LabStats> lab_stats(std::span<const float> rgba, std::optional<std::span<const float>> mask) {
  double sw = 0, sl = 0, sl2 = 0, sa = 0, sa2 = 0, sb = 0, sb2 = 0;
  const std::size_t n = rgba.size() / 4;
  for (std::size_t i = 0; i < n; ++i) {
    const float* p = rgba.data() + 4 * i;
    float w = p[3];
    if (mask) w = (i < mask->size() ? (*mask)[i] : 0.0f) * p[3];
    if (!(w > 0.0f)) continue;
    const auto lab = color::convert::srgb_to_lab({p[0], p[1], p[2]});
    const double wd = w;
    sw += wd;
    sl += wd * lab[0];
    sl2 += wd * lab[0] * lab[0];
    sa += wd * lab[1];
    sa2 += wd * lab[1] * lab[1];
    sb += wd * lab[2];
    sb2 += wd * lab[2] * lab[2];
  }
  if (!(sw > 0.0)) return std::nullopt;
  auto mean = [&](double s) { return s / sw; };
  auto dev = [&](double s, double s2) {
    const double m = s / sw;
    return std::sqrt(std::max(s2 / sw - m * m, 0.0));
  };
  return LabStats{static_cast<float>(mean(sl)),    static_cast<float>(mean(sa)),    static_cast<float>(mean(sb)),
                  static_cast<float>(dev(sl, sl2)), static_cast<float>(dev(sa, sa2)), static_cast<float>(dev(sb, sb2))};
}

void match_color(std::span<float> rgba, const LabStats& target, const std::optional<LabStats>& source,
                 const MatchColor& options) {
  const LabStats src = source.value_or(target);
  auto ratio = [](float s, float t) { return t > 1e-4f ? s / t : 1.0f; };
  const float rl = ratio(src.std_l, target.std_l);
  const float ra = ratio(src.std_a, target.std_a);
  const float rb = ratio(src.std_b, target.std_b);
  const float off_a = options.neutralize ? 0.0f : src.mean_a;
  const float off_b = options.neutralize ? 0.0f : src.mean_b;
  const float kl = options.luminance / 100.0f, kc = options.intensity / 100.0f;
  const float f = clampf(options.fade / 100.0f, 0.0f, 1.0f);
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    float* p = rgba.data() + i;
    if (!(p[3] > 0.0f)) continue;
    const auto lab = color::convert::srgb_to_lab({p[0], p[1], p[2]});
    const float l2 = clampf(((lab[0] - target.mean_l) * rl + src.mean_l) * kl, 0.0f, 100.0f);
    const float a2 = ((lab[1] - target.mean_a) * ra + off_a) * kc;
    const float b2 = ((lab[2] - target.mean_b) * rb + off_b) * kc;
    const auto rgb = color::convert::lab_to_srgb(l2, a2, b2);
    for (int c = 0; c < 3; ++c) p[c] = clampf((p[c] - rgb[c]) * f + rgb[c], 0.0f, 1.0f);
  }
}

void replace_color(std::span<float> rgba, const std::array<float, 3>& colour, float fuzziness, float hue,
                   float saturation, float lightness) {
  const float tol = maxf(fuzziness, 0.0f) + 1.0f;
  auto shift = [](float v, float by) { return by >= 0.0f ? v + (1.0f - v) * by / 100.0f : v * (by / 100.0f + 1.0f); };
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    float* p = rgba.data() + i;
    if (!(p[3] > 0.0f)) continue;
    const float d = maxf(maxf(std::fabs(p[0] - colour[0]), std::fabs(p[1] - colour[1])),
                              std::fabs(p[2] - colour[2])) * 255.0f;
    const float w = clampf(1.0f - d / tol, 0.0f, 1.0f);
    if (!(w > 0.0f)) continue;
    const float mx = nan_max3(p), mn = nan_min3(p);
    const float dd = mx - mn;
    float l = (mx + mn) * 0.5f, s = 0.0f, h = 0.0f;
    if (dd > 0.0f) {
      s = dd / maxf(1.0f - std::fabs(2.0f * l - 1.0f), 1e-7f);
      float sector;
      if (p[0] == mx) {
        sector = fmodf_near((p[1] - p[2]) / dd, 6.0f);
        if (sector < 0.0f) sector += 6.0f;
      } else if (p[1] == mx) {
        sector = (p[2] - p[0]) / dd + 2.0f;
      } else {
        sector = (p[0] - p[1]) / dd + 4.0f;
      }
      h = sector / 6.0f;
    }
    s = minf(s, 1.0f);
    s = shift(s, saturation);
    l = shift(l, lightness);
    h += hue / 360.0f;
    h -= std::trunc(h);
    if (h < 0.0f) h += 1.0f;
    l = clampf(l, 0.0f, 1.0f);
    s = clampf(s, 0.0f, 1.0f);
    const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
    const float j = 6.0f * h;
    float jm = fmodf_near(j, 2.0f);
    if (jm < 0.0f) jm += 2.0f;
    const float x = c * (1.0f - std::fabs(jm - 1.0f));
    std::array<float, 3> rgb;
    switch (base::sat_cast<int>(j)) {
      case 0: rgb = {c, x, 0.0f}; break;
      case 1: rgb = {x, c, 0.0f}; break;
      case 2: rgb = {0.0f, c, x}; break;
      case 3: rgb = {0.0f, x, c}; break;
      case 4: rgb = {x, 0.0f, c}; break;
      default: rgb = {c, 0.0f, x}; break;
    }
    const float m = l - c / 2.0f;
    for (int k = 0; k < 3; ++k) p[k] = clampf(p[k] + w * ((rgb[k] + m) - p[k]), 0.0f, 1.0f);
  }
}

}  // namespace quorvantis::algo::tone
