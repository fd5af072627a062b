#pragma once
// Shared by the adjust_*.cpp files: the prepared form of each adjustment
// kind, the per-kind steps over a run of pixels, and small inline helpers.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/adjust.h"

namespace quorvantis::compose::adjust::detail {

namespace da = doc::adjust;

// The document values every kind may read.
struct DocTone {
  bool power_law = false;
  std::optional<SampleType> depth;
  float doc_gamma = 1.0f;
  std::shared_ptr<const color::convert::CmykSpace> cmyk;

  bool float_depth() const { return depth == SampleType::F32; }
};

inline float clamp01(float v) { return base::clamp_keep_nan(v, 0.0f, 1.0f); }

// Rounds halves away from zero.
inline float round_half_away(float v) { return std::round(v); }

// x modulo m with the sign of x, plus m when negative: [0, m) for finite x.
inline float wrap(float x, float m) {
  const float r = std::fmod(x, m);
  return r < 0.0f ? r + m : r;
}

// Table read of a kTableSize-entry table; the index never leaves the table,
// whatever v is.
inline float lookup(const float* table, float v) {
  constexpr float kLast = static_cast<float>(kTableSize - 1);
  const float pos = clamp01(v) * kLast;
  const std::size_t i = base::sat_cast<std::size_t>(pos);
  const std::size_t lo = i < kTableSize - 1 ? i : kTableSize - 1;
  const std::size_t hi = lo + 1 < kTableSize ? lo + 1 : kTableSize - 1;
  const float f = pos - static_cast<float>(lo);
  return f * table[hi] + (1.0f - f) * table[lo];
}

// Hue in turns (hexcone; red wins ties, then green) and chroma of a colour.
struct HueChroma {
  float hue = 0.0f;
  float chroma = 0.0f;
  float max = 0.0f;
  float min = 0.0f;
};

inline HueChroma hexcone(float r, float g, float b) {
  const float mx = base::nan_max(base::nan_max(r, g), b);
  const float mn = base::nan_min(base::nan_min(r, g), b);
  const float d = mx - mn;
  HueChroma out{0.0f, d, mx, mn};
  if (std::fabs(d) < 0.0000001f) return out;
  float h;
  if (r == mx) {
    h = std::fmod((g - b) / d, 6.0f);
    if (h < 0.0f) h += 6.0f;
  } else if (g == mx) {
    h = (b - r) / d + 2.0f;
  } else {
    h = (r - g) / d + 4.0f;
  }
  out.hue = h / 6.0f;
  return out;
}

// Runs `step(r, g, b) -> Rgb` over every pixel whose alpha is above 0.
template <class Step>
inline void each_pixel(Pixels px, Step&& step) {
  float* p = px.rgba.data();
  const std::size_t n = px.rgba.size() / 4;
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] <= 0.0f) continue;
    const Rgb out = step(p[0], p[1], p[2]);
    p[0] = out[0];
    p[1] = out[1];
    p[2] = out[2];
  }
}

// The same with the pixel's index in the run, for dithering.
template <class Step>
inline void each_pixel_indexed(Pixels px, Step&& step) {
  float* p = px.rgba.data();
  const std::size_t n = px.rgba.size() / 4;
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] <= 0.0f) continue;
    const Rgb out = step(p[0], p[1], p[2], i);
    p[0] = out[0];
    p[1] = out[1];
    p[2] = out[2];
  }
}

// ---- Prepared kinds --------------------------------------------------------

struct NoChange {};

struct BrightnessContrastPlan {
  bool legacy = false;
  float brightness = 0.0f;
  float contrast = 0.0f;
  float slope = 1.0f;           // legacy
  float shift = 0.0f;           // legacy: brightness / 255
  float k = 1.0f, e = 1.0f;     // current brightness curve
  float p = 0.5f, q = 0.5f;     // current contrast curve
};

struct TonePlan {
  ToneTables tables;
  da::ToneSpace space = da::ToneSpace::Rgb;
  std::shared_ptr<const color::convert::CmykSpace> cmyk;  // what CMYK tables convert through
};

struct ExposurePlan {
  float g = 2.2f;
  float inv_g = 1.0f / 2.2f;
  float scale = 1.0f;
  float offset = 0.0f;
  float inv_gamma = 1.0f;
};

struct VibrancePlan {
  float vibrance = 0.0f;
  float saturation = 0.0f;
  DocTone tone;
};

struct HueSaturationPlan {
  da::HueSaturation settings;
  std::optional<HueTables> tables;
};

struct PhotoFilterPlan {
  std::array<float, 9> m{};
  bool restore_lum = false;
  DocTone tone;
};

struct LookupPlan {
  std::shared_ptr<const std::vector<float>> lut;
  std::uint32_t size = 0;
  bool tetrahedral = false;
  bool dither = false;
};

// Output of each 8-bit code.
struct PosterizePlan {
  std::array<float, 256> code{};
};

struct ThresholdPlan {
  float t = 0.0f;
};

// ---- Per-kind preparation and steps (one family per source file) -------------

// adjust_simple_tone.cpp
BrightnessContrastPlan prepare(const da::BrightnessContrast& a);
ExposurePlan prepare(const da::Exposure& a, const DocTone& tone);
PosterizePlan prepare(const da::Posterize& a);
ThresholdPlan prepare(const da::Threshold& a);
void run(const BrightnessContrastPlan& plan, Pixels px);
void run(const ExposurePlan& plan, Pixels px);
void run(const da::Invert& plan, Pixels px);
void run(const PosterizePlan& plan, Pixels px);
void run(const ThresholdPlan& plan, Pixels px);

// adjust_tone_tables.cpp
TonePlan prepare_tone(const Adjustment& a, da::ToneSpace space, const DocTone& tone);
void run(const TonePlan& plan, Pixels px);

// adjust_hue_saturation.cpp
HueSaturationPlan prepare(const da::HueSaturation& a);
void run(const HueSaturationPlan& plan, Pixels px);

// adjust_color.cpp
VibrancePlan prepare(const da::Vibrance& a, const DocTone& tone);
void run(const VibrancePlan& plan, Pixels px);
void run(const da::SelectiveColor& plan, Pixels px);
void run(const da::ColorBalance& plan, Pixels px);
void run(const da::BlackWhite& plan, Pixels px);
void run(const da::ChannelMixer& plan, Pixels px);

// adjust_mapping.cpp
PhotoFilterPlan prepare(const da::PhotoFilter& a, const DocTone& tone);
// Nothing to do when the table cannot serve.
std::optional<LookupPlan> prepare(const da::ColorLookup& a);
void run(const PhotoFilterPlan& plan, Pixels px);
void run(const LookupPlan& plan, Pixels px);
void run(const da::GradientMap& plan, Pixels px);

}  // namespace quorvantis::compose::adjust::detail
