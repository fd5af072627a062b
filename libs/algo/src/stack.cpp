#include "quorvantis/algo/stack.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"

namespace quorvantis::algo::stack {

namespace {

float entropy(std::span<const float> samples) {
  const std::size_t n = samples.size();
  if (n <= 1) return 0.0f;
  std::array<std::uint32_t, 256> bins{};
  for (float v : samples) {
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    bins[static_cast<std::size_t>(std::round(c * 255.0f))] += 1;
  }
  float h = 0.0f;
  for (std::uint32_t count : bins) {
    if (count == 0) continue;
    const float p = static_cast<float>(count) / static_cast<float>(n);
    h -= p * std::log2(p);
  }
  return h / std::log2(static_cast<float>(n));
}

}  // namespace

float statistic(std::span<float> s, Mode mode) {
  const std::size_t n = s.size();
  if (n == 0) return 0.0f;
  const float nf = static_cast<float>(n);
  float sum = 0.0f;
  for (float v : s) sum += v;
  const float mean = sum / nf;
  const auto moment = [&](int k) {
    float acc = 0.0f;
    for (float v : s) {
      const float d = v - mean;
      float p = d;
      for (int i = 1; i < k; ++i) p *= d;
      acc += p;
    }
    return acc / nf;
  };
  switch (mode) {
    case Mode::Mean:
      return mean;
    case Mode::Summation:
      return sum;
    case Mode::Median: {
      std::sort(s.begin(), s.end(), [](float a, float b) { return base::total_less(a, b); });
      return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) * 0.5f;
    }
    case Mode::Maximum:
    case Mode::Minimum:
    case Mode::Range: {
      float lo = NAN, hi = NAN;
      for (float v : s) {
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
      }
      return mode == Mode::Maximum ? hi : mode == Mode::Minimum ? lo : hi - lo;
    }
    case Mode::Variance:
      return moment(2);
    case Mode::StandardDeviation:
      return std::sqrt(moment(2));
    case Mode::Skewness: {
      const float sd = std::sqrt(moment(2));
      if (sd < 0.000001f) return 0.5f;
      return 0.25f * (moment(3) / (sd * sd * sd)) + 0.5f;
    }
    case Mode::Kurtosis: {
      const float var = moment(2);
      if (var < 1e-12f) return 0.0f;
      return moment(4) / (var * var) / 10.0f;
    }
    case Mode::Entropy:
      return entropy(s);
  }
  return 0.0f;
}

std::vector<raster::Rgba> combine(std::span<const std::span<const raster::Rgba>> images, Mode mode) {
  std::size_t len = 0;
  for (const auto& image : images) len = std::max(len, image.size());
  std::vector<raster::Rgba> out(len, raster::Rgba{});
  base::par::for_each_range(len, 4096, [&](std::size_t begin, std::size_t end) {
    std::array<std::vector<float>, 3> lists;
    for (std::size_t i = begin; i < end; ++i) {
      for (auto& l : lists) l.clear();
      float alpha = 0.0f;
      for (const auto& image : images) {
        if (i >= image.size() || !(image[i][3] > 0.0f)) continue;
        alpha = std::max(alpha, image[i][3]);
        for (int c = 0; c < 3; ++c) lists[c].push_back(image[i][c]);
      }
      if (lists[0].empty()) continue;
      for (int c = 0; c < 3; ++c) {
        const float v = statistic(lists[c], mode);
        out[i][c] = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
      }
      out[i][3] = alpha;
    }
  });
  return out;
}

}  // namespace quorvantis::algo::stack
