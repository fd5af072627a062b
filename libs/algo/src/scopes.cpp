// Histogram and vectorscope counts of the Raw Develop scopes.

#include <algorithm>
#include <cmath>
#include <limits>

#include "camera_raw_math.h"
#include "quorvantis/algo/histogram.h"
#include "quorvantis/algo/vectorscope.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::algo {

namespace {

template <class C>
void bump(C& c) {
  if (c != std::numeric_limits<C>::max()) ++c;
}

}  // namespace

histogram::RgbHistogram histogram::RgbHistogram::from_rgba(std::span<const float> rgba) {
  RgbHistogram h;
  count(h, rgba);
  return h;
}

void histogram::RgbHistogram::count(RgbHistogram& h, std::span<const float> rgba) {
  std::array<std::uint64_t, 256>* bins[3] = {&h.red, &h.green, &h.blue};
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const float* p = rgba.data() + i;
    if (!std::isfinite(p[3])) {
      bump(h.non_finite);
      continue;
    }
    if (p[3] <= 0.0f) {
      bump(h.transparent);
      continue;
    }
    if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) {
      bump(h.non_finite);
      continue;
    }
    bump(h.counted);
    for (std::size_t c = 0; c < 3; ++c) {
      float v = p[c];
      if (v <= 0.0f) bump(h.clipped_low[c]);
      if (v >= 1.0f) bump(h.clipped_high[c]);
      if (v < 0.0f) {
        bump(h.below_zero[c]);
        v = 0.0f;
      } else if (v > 1.0f) {
        bump(h.above_one[c]);
      }
      bump((*bins[c])[static_cast<std::size_t>(std::min(v, 1.0f) * 255.0f + 0.5f)]);
    }
  }
}

vectorscope::Vectorscope vectorscope::Vectorscope::from_rgba(std::span<const float> rgba) {
  Vectorscope v;
  count(v, rgba);
  return v;
}

void vectorscope::Vectorscope::count(Vectorscope& v, std::span<const float> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const float* p = rgba.data() + i;
    if (!(p[3] > 0.0f) || !(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3])))
      continue;
    const float r = camera_raw::clampf(p[0], 0.0f, 1.0f), g = camera_raw::clampf(p[1], 0.0f, 1.0f),
                b = camera_raw::clampf(p[2], 0.0f, 1.0f);
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float c = mx - mn;
    std::size_t cell = 0;
    if (mx > 0.0f && c > 0x1p-23f) {
      float h;
      if (r == mx)
        h = (g - b) / c;
      else if (g == mx)
        h = (b - r) / c + 2.0f;
      else
        h = (r - g) / c + 4.0f;
      float frac = h / 6.0f;
      frac -= std::trunc(frac);
      if (frac < 0.0f) frac += 1.0f;
      const std::size_t sector = std::min<std::size_t>(base::sat_cast<std::size_t>(frac * 128.0f), kHueSectors - 1);
      const std::size_t step = std::min<std::size_t>(base::sat_cast<std::size_t>(std::round(c / mx * 63.0f)), kSatSteps - 1);
      cell = sector * kSatSteps + step;
    }
    bump(v.cells[cell]);
    bump(v.total);
  }
}

}  // namespace quorvantis::algo
