// Brightness/Contrast, Exposure, Invert, Posterize and Threshold: kinds whose
// per-pixel step needs no table.

#include <algorithm>
#include <cmath>

#include "adjust_kinds.h"

namespace quorvantis::compose::adjust::detail {

BrightnessContrastPlan prepare(const da::BrightnessContrast& a) {
  BrightnessContrastPlan p;
  p.legacy = a.legacy;
  p.brightness = a.brightness;
  p.contrast = a.contrast;
  if (a.legacy) {
    const float q = base::clamp_keep_nan(a.contrast, -100.0f, 99.0f) / 100.0f;
    p.slope = q >= 0.0f ? 1.0f / (1.0f - q) : 1.0f + q;
    p.shift = a.brightness / 255.0f;
    return p;
  }
  p.k = std::pow(1.375f, a.brightness / 50.0f);
  p.e = a.brightness >= 0.0f ? base::nan_max(4.5f - 0.013f * a.brightness, 2.0f) : 5.0f - 0.072f * a.brightness;
  p.p = (1.0f - a.contrast / 128.0f) / 2.0f;
  p.q = (1.0f + a.contrast / 128.0f) / 2.0f;
  return p;
}

ExposurePlan prepare(const da::Exposure& a, const DocTone& tone) {
  ExposurePlan p;
  // A plain 2.2 power, not the sRGB curve, for documents without a power law.
  p.g = tone.power_law ? tone.doc_gamma : 2.2f;
  p.inv_g = 1.0f / p.g;
  p.scale = std::exp2(a.exposure);
  p.offset = a.offset;
  p.inv_gamma = 1.0f / base::nan_max(a.gamma, 0.01f);
  return p;
}

PosterizePlan prepare(const da::Posterize& a) {
  const std::uint32_t n = std::clamp<std::uint32_t>(a.levels, 2, 255);
  // The 256 codes of the 8-bit scale fall into n equal bins; bin q shows as
  // the code floor(q * 255 / (n - 1)).
  PosterizePlan p;
  for (std::uint32_t v = 0; v < 256; ++v) {
    const std::uint32_t q = std::min(v * n / 256, n - 1);
    p.code[v] = static_cast<float>(q * 255 / (n - 1)) / 255.0f;
  }
  return p;
}

ThresholdPlan prepare(const da::Threshold& a) { return {round_half_away(a.level * 255.0f)}; }

namespace {

// Hermite S-curve through (0, 0), (0.5, 0.5), (1, 1): slope 2Q at mid-grey
// and 2P at black and white.
inline float contrast_curve(float v, float p, float q) {
  const bool low = v <= 0.5f;
  const float t = low ? 2.0f * v : 2.0f * (1.0f - v);
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float s = ((t3 - 2.0f * t2) + t) * p + (3.0f * t2 - 2.0f * t3) * 0.5f + (t3 - t2) * q;
  return low ? s : 1.0f - s;
}

}  // namespace

void run(const BrightnessContrastPlan& plan, Pixels px) {
  if (plan.legacy) {
    const float k = plan.slope;
    const float shift = plan.shift;
    each_pixel(px, [&](float r, float g, float b) {
      const auto f = [&](float c) { return clamp01((c - 0.5f) * k + 0.5f + shift); };
      return Rgb{f(r), f(g), f(b)};
    });
    return;
  }
  const bool bright = plan.brightness != 0.0f;
  const bool contrast = plan.contrast != 0.0f;
  each_pixel(px, [&](float r, float g, float b) {
    const auto f = [&](float c) {
      float v = c;
      if (bright) {
        const float x = clamp01(c);
        v = clamp01(plan.k * x + (1.0f - plan.k) * std::pow(x, plan.e));
      }
      if (contrast) v = contrast_curve(clamp01(v), plan.p, plan.q);
      return clamp01(v);
    };
    return Rgb{f(r), f(g), f(b)};
  });
}

void run(const ExposurePlan& plan, Pixels px) {
  each_pixel(px, [&](float r, float g, float b) {
    const auto f = [&](float c) {
      float v = std::pow(base::nan_max(c, 0.0f), plan.g);
      v = base::nan_max(v * plan.scale + plan.offset, 0.0f);
      v = std::pow(v, plan.inv_gamma);
      v = std::pow(base::nan_max(v, 0.0f), plan.inv_g);
      return clamp01(v);
    };
    return Rgb{f(r), f(g), f(b)};
  });
}

void run(const da::Invert&, Pixels px) {
  each_pixel(px, [](float r, float g, float b) { return Rgb{1.0f - r, 1.0f - g, 1.0f - b}; });
}

void run(const PosterizePlan& plan, Pixels px) {
  const auto& code = plan.code;
  each_pixel(px, [&](float r, float g, float b) {
    const auto f = [&](float c) {
      // NaN reads as code 0.
      const auto v = base::sat_cast<std::uint32_t>(round_half_away(clamp01(c) * 255.0f));
      return code[std::min<std::uint32_t>(v, 255)];
    };
    return Rgb{f(r), f(g), f(b)};
  });
}

void run(const ThresholdPlan& plan, Pixels px) {
  const float t = plan.t;
  each_pixel(px, [t](float r, float g, float b) {
    const float l = round_half_away(255.0f * (0.299f * r + 0.587f * g + 0.114f * b));
    const float v = t <= l ? 1.0f : 0.0f;
    return Rgb{v, v, v};
  });
}

}  // namespace quorvantis::compose::adjust::detail
