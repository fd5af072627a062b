// Map primitives: shift, transposition, the tent blur and its row driver,
// and dilation.
//
// The tent is two box passes with running sums per direction, in doubles so
// that the sums do not drift over long rows; the vertical direction runs as
// rows of a transposed copy so that both directions stream through memory.

#include <algorithm>
#include <cmath>
#include <memory>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/fx_maps.h"

namespace quorvantis::compose::effects {

namespace {

void check_map_size(const Map& m) {
  base::require(m.height == 0 || m.width <= SIZE_MAX / m.height, "map size overflows");
  base::require(m.values.size() == m.width * m.height, "map values do not match its size");
}

// The box width of a blur size and the number of whole pixels it reaches on
// each side of the centre.
float box_width(float size) { return std::isnan(size) ? 1.0f : std::clamp(size, 1.0f, 512.0f); }
std::int64_t box_reach(float b) { return std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(0.5f * b - 0.5f)), 0); }

// The box pass over a source held from position `pos0` on (src[k - pos0] is
// position k) and readable over positions [first - e, first + m - 1 + e].
void box_unchecked(const double* src, std::int64_t pos0, std::int64_t first, double* dst, std::size_t m, float b) {
  const std::int64_t e = box_reach(b);
  const std::int64_t c0 = first - pos0;  // index of output 0's centre
  if (e == 0) {
    for (std::size_t j = 0; j < m; ++j) dst[j] = src[c0 + static_cast<std::int64_t>(j)];
    return;
  }
  const double g = std::clamp(0.5 * static_cast<double>(b) - (static_cast<double>(e) - 0.5), 0.0, 1.0);
  const double inv = 1.0 / static_cast<double>(b);
  double s = 0.0;
  for (std::int64_t k = c0 - e + 1; k <= c0 + e - 1; ++k) s += src[k];
  for (std::size_t j = 0; j < m; ++j) {
    const std::int64_t c = c0 + static_cast<std::int64_t>(j);
    dst[j] = inv * ((src[c - e] + src[c + e]) * g + s);
    s += src[c + e];
    s -= src[c - e + 1];
  }
}

// Each 32 x 32 block goes through a small contiguous tile, so that every
// cache line of the source and of the destination is touched once, whole:
// with power-of-two row lengths a direct strided copy keeps evicting its own
// lines.
void transpose_into(std::span<const float> in, std::span<float> out, std::size_t width, std::size_t height) {
  constexpr std::size_t kBlock = 32;
  float tile[kBlock][kBlock];
  for (std::size_t y0 = 0; y0 < height; y0 += kBlock) {
    const std::size_t y1 = std::min(height, y0 + kBlock);
    for (std::size_t x0 = 0; x0 < width; x0 += kBlock) {
      const std::size_t x1 = std::min(width, x0 + kBlock);
      for (std::size_t y = y0; y < y1; ++y)
        std::copy(in.data() + y * width + x0, in.data() + y * width + x1, tile[y - y0]);
      for (std::size_t x = x0; x < x1; ++x) {
        float* o = out.data() + x * height;
        for (std::size_t y = y0; y < y1; ++y) o[y] = tile[y - y0][x - x0];
      }
    }
  }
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
  transpose_into(values, out, width, height);
  return out;
}

TentKernel tent_kernel(float size) {
  const float h = box_width(size) * 0.5f;
  const std::int64_t r = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(h - 0.5f)), 0);
  std::vector<float> box(static_cast<std::size_t>(2 * r + 1));
  float sum = 0.0f;
  for (std::int64_t i = -r; i <= r; ++i) {
    const float fi = static_cast<float>(i);
    const float b = std::max(std::min(fi + 0.5f, h) - std::max(fi - 0.5f, -h), 0.0f);
    box[static_cast<std::size_t>(i + r)] = b;
    sum += b;
  }
  for (float& b : box) b /= sum;
  TentKernel k;
  k.radius = static_cast<std::int32_t>(2 * r);
  k.weights.assign(static_cast<std::size_t>(4 * r + 1), 0.0f);
  const std::size_t nb = box.size();
  for (std::size_t t = 0; t < k.weights.size(); ++t) {
    float acc = 0.0f;
    for (std::size_t i = 0; i < nb; ++i)
      if (t >= i && t - i < nb) acc += box[i] * box[t - i];
    k.weights[t] = acc;
  }
  return k;
}

void box_line(std::span<const double> src, std::int64_t first, std::span<double> dst, float size) {
  const float b = box_width(size);
  const std::int64_t e = box_reach(b);
  const auto m = static_cast<std::int64_t>(dst.size());
  const auto n = static_cast<std::int64_t>(src.size());
  if (m == 0) return;
  // A zero-padded copy of the part of the source the outputs read.
  const std::int64_t lo = first - e, hi = first + m - 1 + e;
  std::vector<double> padded(static_cast<std::size_t>(hi - lo + 1), 0.0);
  for (std::int64_t k = std::max<std::int64_t>(lo, 0); k <= std::min(hi, n - 1); ++k)
    padded[static_cast<std::size_t>(k - lo)] = src[static_cast<std::size_t>(k)];
  box_unchecked(padded.data(), lo, first, dst.data(), dst.size(), b);
}

void tent_fast(std::span<const float> src, std::span<float> dst, float size) {
  base::require(src.size() == dst.size(), "tent_fast needs rows of equal length");
  const float b = box_width(size);
  const std::int64_t r = box_reach(b);
  const std::size_t n = src.size();
  if (r == 0) {
    std::copy(src.begin(), src.end(), dst.begin());
    return;
  }
  // Reused per thread: one row with 2r zeros on each side, which the first
  // pass reads over, and the row it writes, r longer at both ends.
  thread_local std::vector<double> padded, wide, out;
  const auto ur = static_cast<std::size_t>(r);
  padded.resize(n + 4 * ur);
  std::fill_n(padded.begin(), 2 * ur, 0.0);
  std::fill_n(padded.begin() + static_cast<std::ptrdiff_t>(2 * ur + n), 2 * ur, 0.0);
  wide.resize(n + 2 * ur);
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) padded[2 * ur + i] = static_cast<double>(src[i]);
  box_unchecked(padded.data(), -2 * r, -r, wide.data(), wide.size(), b);
  box_unchecked(wide.data(), 0, r, out.data(), n, b);
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<float>(out[i]);
}

std::size_t rows_par_bands(std::size_t width, std::size_t values, std::size_t threads) {
  if (width == 0 || values < kParallelValues || threads <= 1) return 1;
  const std::size_t rows = values / width;
  return std::max<std::size_t>(std::min({threads, kMaxRowBands, rows}), 1);
}

void rows_par(std::span<const float> src, std::span<float> dst, std::size_t width, RowOp op) {
  base::require(src.size() == dst.size(), "rows_par needs source and destination of equal length");
  if (width == 0) return;
  base::require(src.size() % width == 0, "rows_par needs whole rows");
  const std::size_t rows = src.size() / width;
  auto run = [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) op(src.subspan(r * width, width), dst.subspan(r * width, width));
  };
  const std::size_t count = rows_par_bands(width, src.size(), base::par::thread_count());
  if (count <= 1 || rows > static_cast<std::size_t>(INT32_MAX)) {
    run(0, rows);
    return;
  }
  base::par::bands(0, static_cast<std::int32_t>(rows), count, [&](std::int32_t a, std::int32_t b) {
    run(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
  });
}

void tent(Map& map, float size) {
  check_map_size(map);
  if (box_reach(box_width(size)) == 0 || map.values.empty()) return;
  const auto row = [size](std::span<const float> s, std::span<float> d) { tent_fast(s, d, size); };
  // Every value of the scratch is written before it is read.
  const std::unique_ptr<float[]> scratch = std::make_unique_for_overwrite<float[]>(map.values.size());
  const std::span<float> tmp(scratch.get(), map.values.size());
  rows_par(map.values, tmp, map.width, row);
  transpose_into(tmp, map.values, map.width, map.height);
  rows_par(map.values, tmp, map.height, row);
  transpose_into(tmp, map.values, map.height, map.width);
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
