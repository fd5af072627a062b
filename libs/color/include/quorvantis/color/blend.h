#pragma once
// Blend modes: the one list of the twenty-eight ways a source colour combines
// with the backdrop beneath it, and their reference arithmetic on normalised
// floats. Opacity, masks, Dissolve's noise and pass-through groups are the
// compositor's business: these functions combine two opaque colours.
//
// All arithmetic is single precision in the order written; values outside
// 0..1 are allowed and clamped only where a formula says so. Where min/max
// meet a NaN they return the other operand; every other comparison with a
// NaN is false and falls through to the last formula of its mode.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quorvantis/base/numbers.h"

namespace quorvantis::color::blend {

enum class BlendMode : std::uint8_t {
  PassThrough,
  Normal,
  Dissolve,
  Darken,
  Multiply,
  ColorBurn,
  LinearBurn,
  DarkerColor,
  Lighten,
  Screen,
  ColorDodge,
  LinearDodge,
  LighterColor,
  Overlay,
  SoftLight,
  HardLight,
  VividLight,
  LinearLight,
  PinLight,
  HardMix,
  Difference,
  Exclusion,
  Subtract,
  Divide,
  Hue,
  Saturation,
  Color,
  Luminosity,
};

inline constexpr std::size_t kBlendModeCount = 28;

inline constexpr std::array<std::string_view, kBlendModeCount> kBlendModeNames{
    "PassThrough", "Normal",     "Dissolve",   "Darken",       "Multiply",    "ColorBurn", "LinearBurn",
    "DarkerColor", "Lighten",    "Screen",     "ColorDodge",   "LinearDodge", "LighterColor",
    "Overlay",     "SoftLight",  "HardLight",  "VividLight",   "LinearLight", "PinLight",  "HardMix",
    "Difference",  "Exclusion",  "Subtract",   "Divide",       "Hue",         "Saturation", "Color",
    "Luminosity"};

inline constexpr std::array<std::string_view, kBlendModeCount> kBlendModeLabels{
    "Pass Through", "Normal",      "Dissolve",    "Darken",        "Multiply",           "Color Burn",
    "Linear Burn",  "Darker Color", "Lighten",    "Screen",        "Color Dodge",        "Linear Dodge (Add)",
    "Lighter Color", "Overlay",    "Soft Light",  "Hard Light",    "Vivid Light",        "Linear Light",
    "Pin Light",    "Hard Mix",    "Difference",  "Exclusion",     "Subtract",           "Divide",
    "Hue",          "Saturation",  "Color",       "Luminosity"};

// The JSON and printed form.
constexpr std::span<const std::string_view> enum_names(BlendMode) { return kBlendModeNames; }
constexpr std::string_view name(BlendMode m) { return kBlendModeNames[static_cast<std::size_t>(m) % kBlendModeCount]; }
// Display text (English; translated at display time).
constexpr std::string_view label(BlendMode m) {
  return kBlendModeLabels[static_cast<std::size_t>(m) % kBlendModeCount];
}

// Resolves a mode parameter of a command loosely: ASCII letters lower-cased,
// spaces, hyphens, underscores and parentheses dropped, then compared with
// each mode's label and name treated alike, in table order.
std::optional<BlendMode> parse_loose(std::string_view text);

using Rgb = std::array<float, 3>;

// The separable formula of `mode` on one channel (b backdrop, s source),
// the one table the compositor and every painting tool share. `limit` caps
// LinearDodge and Divide: 1 for display blending, the largest finite float
// for high-dynamic-range compositing. Modes that are not separable return
// the source.
//
// ColorBurn and ColorDodge treat a backdrop within 0.0001 of white or black
// as that end (as HardMix does), so a backdrop rounded near white stays
// white under any source. VividLight is a burn with 2s below half and a
// dodge with 2s - 1 above, without those backdrop tests: backdrops outside
// 0..1 in 32-bit documents carry through both halves.
inline float channel(BlendMode mode, float b, float s, float limit) {
  using base::nan_max;
  using base::nan_min;
  switch (mode) {
    case BlendMode::Darken: return nan_min(b, s);
    case BlendMode::Multiply: return b * s;
    case BlendMode::ColorBurn:
      if (b >= 0.9999f) return 1.0f;
      if (s <= 0.0f) return 0.0f;
      return 1.0f - nan_min((1.0f - b) / s, 1.0f);
    case BlendMode::LinearBurn: return nan_max((b + s) - 1.0f, 0.0f);
    case BlendMode::Lighten: return nan_max(b, s);
    case BlendMode::Screen: return (b + s) - b * s;
    case BlendMode::ColorDodge:
      if (b <= 0.0001f) return 0.0f;
      if (s >= 1.0f) return 1.0f;
      return nan_min(b / (1.0f - s), 1.0f);
    case BlendMode::LinearDodge: return nan_min(b + s, limit);
    case BlendMode::Overlay: {
      if (b <= 0.5f) return b * (2.0f * s);
      const float t = 2.0f * b - 1.0f;
      return (s + t) - t * s;
    }
    case BlendMode::SoftLight:
      if (s <= 0.5f) return (1.0f - 2.0f * s) * (b * b) + (2.0f * b) * s;
      return (2.0f * s - 1.0f) * std::sqrt(nan_max(b, 0.0f)) + (2.0f * b) * (1.0f - s);
    case BlendMode::HardLight: {
      if (s <= 0.5f) return (2.0f * b) * s;
      const float t = 2.0f * s - 1.0f;
      return (b + t) - t * b;
    }
    case BlendMode::VividLight:
      if (s <= 0.5f) {
        if (s <= 0.0f) return 0.0f;
        return 1.0f - nan_min((1.0f - b) / (2.0f * s), 1.0f);
      }
      if (s >= 1.0f) return 1.0f;
      return nan_min(b / (2.0f * (1.0f - s)), 1.0f);
    case BlendMode::LinearLight: return base::clamp_keep_nan((b + 2.0f * s) - 1.0f, 0.0f, 1.0f);
    case BlendMode::PinLight:
      if (s <= 0.5f) return nan_min(b, 2.0f * s);
      return nan_max(b, 2.0f * s - 1.0f);
    case BlendMode::HardMix: {
      float v;
      if (s <= 0.5f) {
        if (b >= 0.9999f)
          v = 1.0f;
        else if (s <= 0.0f)
          v = 0.0f;
        else
          v = 1.0f - nan_min((1.0f - b) / (s + s), 1.0f);
      } else {
        if (b <= 0.0001f)
          v = 0.0f;
        else if (s >= 1.0f)
          v = 1.0f;
        else
          v = nan_min(b / ((1.0f - s) * 2.0f), 1.0f);
      }
      return v >= 0.499999f ? 1.0f : 0.0f;
    }
    case BlendMode::Difference: return std::fabs(b - s);
    case BlendMode::Exclusion: return (b + s) - (2.0f * b) * s;
    case BlendMode::Subtract: return nan_max(b - s, 0.0f);
    case BlendMode::Divide:
      if (s <= 0.0f) return b <= 0.0f ? 0.0f : 1.0f;
      return nan_min(b / s, limit);
    case BlendMode::PassThrough:
    case BlendMode::Normal:
    case BlendMode::Dissolve:
    case BlendMode::DarkerColor:
    case BlendMode::LighterColor:
    case BlendMode::Hue:
    case BlendMode::Saturation:
    case BlendMode::Color:
    case BlendMode::Luminosity: break;
  }
  return s;
}

// Luminosity of a triple: (0.3 r + 0.59 g) + 0.11 b.
inline float lum(const Rgb& c) { return (0.3f * c[0] + 0.59f * c[1]) + 0.11f * c[2]; }

// Gives `c` the luminosity `l`, then clips it back into gamut.
Rgb set_lum(const Rgb& c, float l);

// Blends source `s` over backdrop `b` in `mode`.
Rgb blend_rgb(BlendMode mode, const Rgb& b, const Rgb& s);

}  // namespace quorvantis::color::blend

namespace quorvantis::color {
using blend::BlendMode;
}  // namespace quorvantis::color
