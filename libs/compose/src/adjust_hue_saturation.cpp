// Hue/Saturation: an HSL shift for all colours plus six hue ranges with
// feathered edges (tabulated over the hue circle), or colorize.

#include <cmath>

#include "adjust_kinds.h"

namespace quorvantis::compose::adjust {

using namespace detail;

namespace {

struct Hsl {
  float h = 0.0f;  // turns
  float s = 0.0f;
  float l = 0.0f;
};

Hsl to_hsl(float r, float g, float b) {
  const HueChroma hc = hexcone(r, g, b);
  Hsl out{hc.hue, 0.0f, (hc.max + hc.min) / 2.0f};
  const float d = hc.chroma;
  if (std::fabs(d) < 0.0000001f) return out;
  out.s = out.l <= 0.5f ? d / (hc.max + hc.min) : d / (2.0f - hc.max - hc.min);
  return out;
}

Rgb shift_hsl(const Hsl& c, bool colorize, float hue, float saturation, float lightness) {
  float h;
  float s;
  if (colorize) {
    h = wrap(hue, 360.0f) / 360.0f;
    // A colorized image is never fully grey.
    s = base::nan_max(std::fabs(saturation), 0.25f);
  } else {
    s = clamp01(c.s * (1.0f + saturation));
    h = std::fmod(c.h + hue / 360.0f, 1.0f);
    if (h < 0.0f) h += 1.0f;
  }
  Rgb out = hsl_to_rgb(h, s, c.l);
  if (lightness > 0.0f) {
    for (float& v : out) v = v + (1.0f - v) * lightness;
  } else if (lightness < 0.0f) {
    for (float& v : out) v = v * (1.0f + lightness);
  }
  return out;
}

}  // namespace

Rgb hsl_to_rgb(float h, float s, float l) {
  if (s <= 0.0f) return {l, l, l};
  const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float p = 2.0f * l - q;
  const auto channel = [&](float t) {
    t = t - std::floor(t);
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
  };
  return {channel(h + 1.0f / 3.0f), channel(h), channel(h - 1.0f / 3.0f)};
}

Rgb hue_saturation(float r, float g, float b, bool colorize, float hue, float saturation, float lightness) {
  return shift_hsl(to_hsl(r, g, b), colorize, hue, saturation, lightness);
}

HueTables hue_range_tables(const std::array<HueRange, 6>& ranges) {
  HueTables t;
  for (auto& table : t) table.assign(kTableSize, 0.0f);
  for (const HueRange& range : ranges) {
    if (range.hue == 0.0f && range.saturation == 0.0f && range.lightness == 0.0f) continue;
    const float b0 = range.bounds[0];
    const auto offset = [b0](float bound) {
      const float v = wrap(bound - b0, 360.0f);
      return std::isfinite(v) ? v : 0.0f;
    };
    const float r1 = offset(range.bounds[1]);
    const float r2 = base::nan_max(offset(range.bounds[2]), r1);
    const float r3 = base::nan_max(offset(range.bounds[3]), r2);
    for (std::size_t i = 0; i < kTableSize; ++i) {
      const float h = static_cast<float>(i) / 4095.0f * 360.0f;
      const float d = wrap(h - b0, 360.0f);
      float w;
      if (d <= r1) {
        w = r1 > 0.0f ? d / r1 : 1.0f;
      } else if (d <= r2) {
        w = 1.0f;
      } else if (d <= r3) {
        w = r3 > r2 ? (r3 - d) / (r3 - r2) : 1.0f;
      } else {
        w = 0.0f;
      }
      t[0][i] += w * range.hue;
      t[1][i] += w * range.saturation / 100.0f;
      t[2][i] += w * range.lightness / 100.0f;
    }
  }
  return t;
}

namespace detail {

HueSaturationPlan prepare(const da::HueSaturation& a) {
  HueSaturationPlan p{a, std::nullopt};
  if (a.colorize) return p;
  for (const HueRange& range : a.ranges) {
    if (range.hue != 0.0f || range.saturation != 0.0f || range.lightness != 0.0f) {
      p.tables = hue_range_tables(a.ranges);
      break;
    }
  }
  return p;
}

void run(const HueSaturationPlan& plan, Pixels px) {
  const da::HueSaturation& s = plan.settings;
  const float saturation = s.saturation / 100.0f;
  const float lightness = s.lightness / 100.0f;
  if (!plan.tables) {
    const float sat = base::clamp_keep_nan(saturation, -1.0f, 1.0f);
    const float light = base::clamp_keep_nan(lightness, -1.0f, 1.0f);
    each_pixel(px, [&](float r, float g, float b) { return shift_hsl(to_hsl(r, g, b), s.colorize, s.hue, sat, light); });
    return;
  }
  const float* th = (*plan.tables)[0].data();
  const float* ts = (*plan.tables)[1].data();
  const float* tl = (*plan.tables)[2].data();
  each_pixel(px, [&](float r, float g, float b) {
    const HueChroma hc = hexcone(r, g, b);
    // Greys get no range effect; a chroma of 0.25 or more gets all of it.
    const float weight = base::nan_min(4.0f * hc.chroma, 1.0f);
    const float hue = s.hue + lookup(th, hc.hue) * weight;
    const float sat = base::clamp_keep_nan(saturation + lookup(ts, hc.hue) * weight, -1.0f, 1.0f);
    const float light = base::clamp_keep_nan(lightness + lookup(tl, hc.hue) * weight, -1.0f, 1.0f);
    return shift_hsl(to_hsl(r, g, b), false, hue, sat, light);
  });
}

}  // namespace detail

}  // namespace quorvantis::compose::adjust
