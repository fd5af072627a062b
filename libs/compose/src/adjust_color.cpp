// Selective Color, Vibrance, Color Balance, Black & White and Channel Mixer.

#include <cmath>
#include <limits>

#include "adjust_kinds.h"

namespace quorvantis::compose::adjust {

using namespace detail;

namespace {

struct Order {
  float max = 0.0f;
  float mid = 0.0f;
  float min = 0.0f;
};

inline Order order(float r, float g, float b) {
  const float mx = base::nan_max(base::nan_max(r, g), b);
  const float mn = base::nan_min(base::nan_min(r, g), b);
  return {mx, r + g + b - mx - mn, mn};
}

}  // namespace

Rgb selective_color(float r, float g, float b, const doc::adjust::SelectiveColor& settings) {
  const auto [mx, mid, mn] = order(r, g, b);
  // Ties count for every family they satisfy.
  const float weights[9] = {
      r >= mx ? mx - mid : 0.0f,                                                              // reds
      b <= mn ? mid - mn : 0.0f,                                                              // yellows
      g >= mx ? mx - mid : 0.0f,                                                              // greens
      r <= mn ? mid - mn : 0.0f,                                                              // cyans
      b >= mx ? mx - mid : 0.0f,                                                              // blues
      g <= mn ? mid - mn : 0.0f,                                                              // magentas
      base::nan_max(2.0f * (mn - 0.5f), 0.0f),                                                // whites
      clamp01(1.0f - std::fabs(mx - 0.5f) - std::fabs(mn - 0.5f)),                            // neutrals
      base::nan_max(2.0f * (0.5f - mx), 0.0f),                                                // blacks
  };
  float dr = 0.0f;
  float dg = 0.0f;
  float db = 0.0f;
  for (std::size_t f = 0; f < 9; ++f) {
    const float w = weights[f];
    if (!(w > 0.0f)) continue;
    const auto& a = settings.adjustments[f];
    const float c = a[0] / 100.0f;
    const float m = a[1] / 100.0f;
    const float y = a[2] / 100.0f;
    const float k = a[3] / 100.0f;
    dr += w * (c + k);
    dg += w * (m + k);
    db += w * (y + k);
  }
  if (settings.relative) {
    // Scaled by the ink already present in each channel.
    dr *= 1.0f - r;
    dg *= 1.0f - g;
    db *= 1.0f - b;
  }
  return {clamp01(r - dr), clamp01(g - dg), clamp01(b - db)};
}

Rgb vibrance_lin(float r, float g, float b, float x) {
  const float mx = base::nan_max(base::nan_max(r, g), b);
  const float mn = base::nan_min(base::nan_min(r, g), b);
  if (mx <= 0.0f || mx - mn <= 0.000000001f) return {r, g, b};
  const float s = 1.0f - mn / mx;
  const float l = base::nan_max(1.0f - mx, 0.0f);
  const float m = (s * s + 2.0f - s) * s * (1.0f - s) * mx * l;
  float o;
  float step;
  if (x < 0.0f) {
    o = (x + 1.0f - 0.5f * x * s * (s + 1.0f)) * (1.0f + 0.25f * x) * s;
    step = x;
  } else {
    // Reds and oranges (skin) get a gentler, non-linear response.
    const float h = hexcone(r, g, b).hue * 360.0f;
    float t;
    if (h <= 30.0f) {
      t = 1.0f;
    } else if (h < 45.0f) {
      t = (45.0f - h) / 15.0f;
    } else if (h < 300.0f) {
      t = 0.0f;
    } else {
      t = (h - 300.0f) / 60.0f;
    }
    const float u = (1.0f - t) * x + 0.64f * t * std::pow(x, 1.6f);
    const float a = (0.0887f * (u * u) + 0.5001f * u) * std::pow(s, 0.4374f) * std::pow(1.0f - s, 0.7573f);
    const float e = std::exp(l * (0.5154f * u - 0.8113f + 2.8026f * (1.0f - s)));
    o = base::nan_min((e * a + 1.0f) * s, 1.0f);
    step = 0.25f * x;
  }
  // o is the new HSV saturation and v the new value; the hue stays.
  const float v = mx + m * step;
  const float lo = (1.0f - o) * v;
  const auto f = [&](float c) { return (c - mn) * (v - lo) / (mx - mn) + lo; };
  return {f(r), f(g), f(b)};
}

Rgb vibrance_px(float r, float g, float b, float vibrance, float saturation, bool power_law, float doc_gamma,
                bool float_depth) {
  const float cap = float_depth ? std::numeric_limits<float>::infinity() : 1.0f;
  Rgb c{to_linear(r, power_law, doc_gamma), to_linear(g, power_law, doc_gamma), to_linear(b, power_law, doc_gamma)};
  if (vibrance != 0.0f) c = vibrance_lin(c[0], c[1], c[2], vibrance / 100.0f);
  if (saturation != 0.0f) {
    // Blue takes no part in this grey.
    const float grey = 0.288f * c[0] + 0.712f * c[1];
    const float k = 1.0f + saturation / 100.0f;
    for (float& v : c) v = base::clamp_keep_nan(grey + (v - grey) * k, 0.0f, cap);
  }
  for (float& v : c) v = from_linear(base::clamp_keep_nan(v, 0.0f, cap), power_law, doc_gamma);
  return c;
}

namespace detail {

VibrancePlan prepare(const da::Vibrance& a, const DocTone& tone) { return {a.vibrance, a.saturation, tone}; }

void run(const VibrancePlan& plan, Pixels px) {
  const bool power_law = plan.tone.power_law;
  const float gamma = plan.tone.doc_gamma;
  const bool float_depth = plan.tone.float_depth();
  each_pixel(px, [&](float r, float g, float b) {
    return vibrance_px(r, g, b, plan.vibrance, plan.saturation, power_law, gamma, float_depth);
  });
}

void run(const da::SelectiveColor& plan, Pixels px) {
  each_pixel(px, [&](float r, float g, float b) { return selective_color(r, g, b, plan); });
}

void run(const da::ColorBalance& plan, Pixels px) {
  each_pixel(px, [&](float r, float g, float b) {
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    const float ws = clamp01(1.0f - 2.0f * y);
    const float wh = clamp01(2.0f * y - 1.0f);
    const float wm = 1.0f - ws - wh;
    const Rgb in{r, g, b};
    Rgb out;
    for (std::size_t c = 0; c < 3; ++c) {
      const float shift = ws * plan.shadows[c] + wm * plan.midtones[c] + wh * plan.highlights[c];
      out[c] = clamp01(in[c] + shift / 100.0f * 0.5f);
    }
    if (plan.preserve_luminosity) {
      const float y2 = 0.299f * out[0] + 0.587f * out[1] + 0.114f * out[2];
      const float d = base::nan_max(y2, 0.000001f);
      for (float& v : out) v = clamp01(v * y / d);
    }
    return out;
  });
}

void run(const da::BlackWhite& plan, Pixels px) {
  each_pixel(px, [&](float r, float g, float b) {
    const auto [mx, mid, mn] = order(r, g, b);
    const std::size_t primary = r >= g && r >= b ? 0 : g < b ? 4 : 2;     // reds, blues, greens
    const std::size_t secondary = g >= b && r >= b ? 1 : g < r ? 5 : 3;   // yellows, magentas, cyans
    const float grey =
        clamp01(mn + (plan.weights[primary] * (mx - mid) + plan.weights[secondary] * (mid - mn)) / 100.0f);
    if (!plan.tint) return Rgb{grey, grey, grey};
    const auto& t = *plan.tint;
    const auto f = [&](float tc) { return 0.5f * grey + 0.5f * clamp01(2.0f * grey * tc); };
    return Rgb{f(t[0]), f(t[1]), f(t[2])};
  });
}

void run(const da::ChannelMixer& plan, Pixels px) {
  const auto& m = plan.matrix;
  if (plan.monochrome) {
    each_pixel(px, [&](float r, float g, float b) {
      const float grey = clamp01(m[0][0] * r + m[0][1] * g + m[0][2] * b + m[0][3]);
      return Rgb{grey, grey, grey};
    });
    return;
  }
  each_pixel(px, [&](float r, float g, float b) {
    return Rgb{clamp01(m[0][0] * r + m[0][1] * g + m[0][2] * b + m[0][3]),
               clamp01(m[1][0] * r + m[1][1] * g + m[1][2] * b + m[1][3]),
               clamp01(m[2][0] * r + m[2][1] * g + m[2][2] * b + m[2][3])};
  });
}

}  // namespace detail

}  // namespace quorvantis::compose::adjust
