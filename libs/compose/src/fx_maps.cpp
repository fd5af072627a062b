// Map primitives: shift, transposition, the tent blur over a map and
// dilation. The blur kernels themselves are raster::blur's.

#include <algorithm>
#include <cmath>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/fx_maps.h"

namespace quorvantis::compose::effects {

namespace {

void check_map_size(const Map& m) {
  base::require(m.height == 0 || m.width <= SIZE_MAX / m.height, "map size overflows");
  base::require(m.values.size() == m.width * m.height, "map values do not match its size");
}

// Whole-pixel part and fraction of a shift; a shift that is not finite has
// no fraction.
void split_shift(float d, std::int64_t& whole, float& frac) {
  const float fl = std::floor(d);
  whole = base::sat_cast<std::int32_t>(fl);
  frac = d - fl;
  if (!std::isfinite(frac)) frac = 0.0f;
}

}  // namespace

Map Map::filled(std::size_t width, std::size_t height, float value) {
  base::require(height == 0 || width <= SIZE_MAX / height, "map size overflows");
  return Map{width, height, std::vector<float>(width * height, value)};
}

Map Map::shifted(float dx, float dy, float fill) const {
  check_map_size(*this);
  Map out{width, height, std::vector<float>(values.size())};
  if (values.empty()) return out;
  std::int64_t ix = 0, iy = 0;
  float fx = 0.0f, fy = 0.0f;
  split_shift(dx, ix, fx);
  split_shift(dy, iy, fy);
  const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);

  // padded[x'] = in(x' - ix - 1, b) for x' in 0..w, so that output x reads
  // in(a - 1, b) at x and in(a, b) at x + 1.
  std::vector<float> upper(width + 1), lower(width + 1);
  auto load = [&](std::vector<float>& padded, std::int64_t b) {
    std::fill(padded.begin(), padded.end(), fill);
    if (b < 0 || b >= h) return;
    const std::int64_t s0 = std::max<std::int64_t>(0, -ix - 1);
    const std::int64_t s1 = std::min<std::int64_t>(w, w - ix);
    const float* row = values.data() + b * w;
    for (std::int64_t sx = s0; sx < s1; ++sx) padded[static_cast<std::size_t>(sx + ix + 1)] = row[sx];
  };
  load(upper, -iy - 1);
  for (std::int64_t y = 0; y < h; ++y) {
    load(lower, y - iy);
    float* o = out.values.data() + y * w;
    for (std::int64_t x = 0; x < w; ++x) {
      const auto k = static_cast<std::size_t>(x);
      o[x] = (lower[k] * fx + lower[k + 1] * (1.0f - fx)) * (1.0f - fy) +
             (upper[k] * fx + upper[k + 1] * (1.0f - fx)) * fy;
    }
    std::swap(upper, lower);
  }
  return out;
}

std::vector<float> transpose_map(std::span<const float> values, std::size_t width, std::size_t height) {
  base::require(height == 0 || width <= SIZE_MAX / height, "map size overflows");
  base::require(values.size() == width * height, "map values do not match its size");
  std::vector<float> out(values.size());
  raster::blur::transpose(values, out, width, height);
  return out;
}

void tent(Map& map, float size) {
  check_map_size(map);
  raster::blur::tent_plane(map.values, map.width, map.height, size);
}

Map dilate(const Map& map, float amount) {
  check_map_size(map);
  if (!(amount > 0.0f)) return map;
  const std::vector<float> d = dist_outside_by(map, true);
  Map out{map.width, map.height, std::vector<float>(map.values.size())};
  for (std::size_t i = 0; i < d.size(); ++i) {
    const float c = map.values[i];
    if (d[i] < 0.0f) {
      out.values[i] = std::min(c + amount, 1.0f);
    } else {
      const float grown = base::clamp_keep_nan(amount + 0.5f - d[i], 0.0f, 1.0f);
      out.values[i] = base::nan_max(c, grown);
    }
  }
  return out;
}

}  // namespace quorvantis::compose::effects
