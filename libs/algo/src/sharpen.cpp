#include "quorvantis/algo/sharpen.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/algo/blur.h"

namespace quorvantis::algo::sharpen {

namespace {

// The tile's unfiltered samples with rule(O, O - B) applied to every colour
// sample of every pixel that is not fully transparent.
template <class Rule>
std::vector<float> sharpened(const image::Image& img, const Rect& tile, bool alpha, float radius, Rule rule) {
  const std::vector<float> k = blur::gaussian_kernel(radius);
  const std::vector<float> b = blur::conv_sep(img, tile, k, k, alpha);
  std::vector<float> o = img.crop(tile);
  const std::size_t n = img.channels;
  if (n == 0) return o;
  const std::size_t colours = alpha ? n - 1 : n;
  const std::size_t pixels = std::min(b.size(), o.size()) / n;
  for (std::size_t p = 0; p < pixels; ++p) {
    float* px = o.data() + p * n;
    if (alpha && !(px[n - 1] > 0.0f)) continue;
    for (std::size_t c = 0; c < colours; ++c) px[c] = rule(px[c], px[c] - b[p * n + c]);
  }
  return o;
}

}  // namespace

std::vector<float> unsharp(const image::Image& img, const Rect& tile, bool alpha, float amount, float radius,
                           float threshold) {
  const float amt = amount / 100.0f, thr = threshold / 255.0f;
  return sharpened(img, tile, alpha, radius,
                   [&](float o, float d) { return thr <= std::abs(d) + 0.000001f ? o + d * amt : o; });
}

std::vector<float> smart(const image::Image& img, const Rect& tile, bool alpha, float amount, float radius,
                         float reduceNoise) {
  const float amt = amount / 100.0f, nr = std::clamp(reduceNoise / 100.0f, 0.0f, 1.0f);
  return sharpened(img, tile, alpha, radius, [&](float o, float d) {
    const float w = std::exp(-40.0f * std::abs(d));
    return (d * amt) * (1.0f - w * nr) + o;
  });
}

std::vector<float> high_pass(const image::Image& img, const Rect& tile, bool alpha, float radius) {
  return sharpened(img, tile, alpha, radius, [](float, float d) { return d + 0.5f; });
}

}  // namespace quorvantis::algo::sharpen
