#include "quorvantis/algo/color_to_alpha.h"

#include <algorithm>
#include <cmath>

namespace quorvantis::algo::color_to_alpha {

namespace {
constexpr std::size_t kMaxColours = 8;

// How far v lies from k towards the end of the range it lies on.
float share(float v, float k) {
  if (v > k) return k >= 1.0f ? 1.0f : (v - k) / (1.0f - k);
  if (v < k) return k <= 0.0f ? 1.0f : (k - v) / k;
  return 0.0f;
}
}  // namespace

std::vector<float> key_components(const Rgba& key, color::ColorMode mode, std::size_t colours) {
  std::vector<float> k(colours, 0.0f);
  if (colours == 0) return k;
  if (mode == color::ColorMode::Grayscale || colours == 1) {
    const float y = 0.299f * key[0] + 0.587f * key[1] + 0.114f * key[2];
    std::fill(k.begin(), k.end(), y);
    return k;
  }
  for (std::size_t c = 0; c < colours; ++c) k[c] = c < 3 ? key[c] : 0.0f;
  return k;
}

std::vector<float> color_to_alpha(const image::Image& img, const Rect& tile, const KernelContext& ctx,
                                  const Rgba& key, float transparency, float opacity) {
  std::vector<float> out = img.crop(tile);
  const std::size_t n = img.channels;
  if (!ctx.alpha || n < 2 || n - 1 > kMaxColours) return out;
  const std::size_t colours = n - 1;
  const std::vector<float> k = key_components(key, ctx.mode, colours);
  const float t = transparency, q = opacity;
  for (std::size_t i = 0; i + n <= out.size(); i += n) {
    float* px = &out[i];
    float a = 0.0f;
    for (std::size_t c = 0; c < colours; ++c) {
      const float d = share(px[c], k[c]);
      if (std::isfinite(d)) a = std::max(a, d);
    }
    a = std::clamp(a, 0.0f, 1.0f);
    if (a <= t) {
      for (std::size_t c = 0; c < colours; ++c) px[c] = k[c];
      px[colours] = 0.0f;
    } else if (a >= q) {
      continue;
    } else {
      const float s = (a - t) / (q - t);
      for (std::size_t c = 0; c < colours; ++c) px[c] = std::clamp((px[c] - k[c]) / s + k[c], 0.0f, 1.0f);
      px[colours] *= s;
    }
  }
  return out;
}

}  // namespace quorvantis::algo::color_to_alpha
