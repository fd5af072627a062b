#include "quorvantis/color/blend.h"

#include <cstddef>
#include <string>

namespace quorvantis::color::blend {
namespace {

using base::nan_max;
using base::nan_min;

std::string loose_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == ' ' || ch == '-' || ch == '_' || ch == '(' || ch == ')') continue;
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    out += ch;
  }
  return out;
}

float sat(const Rgb& c) { return nan_max(nan_max(c[0], c[1]), c[2]) - nan_min(nan_min(c[0], c[1]), c[2]); }

Rgb clip_color(Rgb c) {
  const float l = lum(c);
  const float lo = nan_min(nan_min(c[0], c[1]), c[2]);
  const float hi = nan_max(nan_max(c[0], c[1]), c[2]);
  if (lo < 0.0f) {
    if (std::fabs(l - lo) < 1e-12f) {
      c = {l, l, l};
    } else {
      for (float& v : c) v = ((v - l) * l) / (l - lo) + l;
    }
  }
  if (hi > 1.0f) {
    if (std::fabs(hi - l) < 1e-12f) {
      c = {l, l, l};
    } else {
      for (float& v : c) v = ((v - l) * (1.0f - l)) / (hi - l) + l;
    }
  }
  return c;
}

Rgb set_sat(const Rgb& c, float s) {
  std::size_t high = 1, low = 0;
  if (c[0] > c[1]) {
    high = 0;
    low = 1;
  }
  std::size_t largest, middle, smallest;
  if (c[high] > c[2]) {
    largest = high;
    if (c[low] > c[2]) {
      middle = low;
      smallest = 2;
    } else {
      middle = 2;
      smallest = low;
    }
  } else {
    largest = 2;
    middle = high;
    smallest = low;
  }
  Rgb out{0.0f, 0.0f, 0.0f};
  if (c[largest] > c[smallest]) {
    out[middle] = ((c[middle] - c[smallest]) * s) / (c[largest] - c[smallest]);
    out[largest] = s;
  }
  return out;
}

}  // namespace

std::optional<BlendMode> parse_loose(std::string_view text) {
  const std::string key = loose_key(text);
  for (std::size_t i = 0; i < kBlendModeCount; ++i)
    if (loose_key(kBlendModeLabels[i]) == key || loose_key(kBlendModeNames[i]) == key) return static_cast<BlendMode>(i);
  return std::nullopt;
}

Rgb set_lum(const Rgb& c, float l) {
  const float d = l - lum(c);
  return clip_color({c[0] + d, c[1] + d, c[2] + d});
}

Rgb blend_rgb(BlendMode mode, const Rgb& b, const Rgb& s) {
  switch (mode) {
    case BlendMode::PassThrough:
    case BlendMode::Normal:
    case BlendMode::Dissolve: return s;
    case BlendMode::DarkerColor: return lum(b) > lum(s) ? s : b;
    case BlendMode::LighterColor: return lum(s) > lum(b) ? s : b;
    case BlendMode::Hue: return set_lum(set_sat(s, sat(b)), lum(b));
    case BlendMode::Saturation: return set_lum(set_sat(b, sat(s)), lum(b));
    case BlendMode::Color: return set_lum(s, lum(b));
    case BlendMode::Luminosity: return set_lum(b, lum(s));
    default: break;
  }
  return {channel(mode, b[0], s[0], 1.0f), channel(mode, b[1], s[1], 1.0f), channel(mode, b[2], s[2], 1.0f)};
}

}  // namespace quorvantis::color::blend
