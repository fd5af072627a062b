#include "quorvantis/raster/blur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::raster::blur {

namespace {

void check_plane(std::span<const float> values, std::size_t width, std::size_t height) {
  base::require(height == 0 || width <= SIZE_MAX / height, "plane size overflows");
  base::require(values.size() == width * height, "plane values do not match its size");
}

bool blurs(float sigma) { return sigma >= kMinSigma; }

float capped(float sigma) { return std::min(sigma, kMaxSigma); }

std::size_t gaussian_half(float sigma) { return static_cast<std::size_t>(std::ceil(3 * double{capped(sigma)})); }

// Calls fn(y) for every row on the pool unless the check asks to stop;
// Cancelled when it did.
template <class F>
std::expected<void, interrupt::Cancelled> rows_checked(std::size_t rows, const interrupt::Hooks& hooks, F&& fn) {
  std::atomic<bool> stop{false};
  base::par::for_each_index(rows, [&](std::size_t y) {
    if (stop.load(std::memory_order_relaxed)) return;
    if (hooks.cancelled()) {
      stop.store(true, std::memory_order_relaxed);
      return;
    }
    fn(y);
  });
  if (stop.load()) return std::unexpected(interrupt::Cancelled{});
  return {};
}

// The box width of a tent size and the number of whole pixels it reaches on
// each side of the centre.
float box_width(float size) { return std::isnan(size) ? 1.0f : std::clamp(size, 1.0f, 512.0f); }
std::int64_t box_reach(float b) {
  return std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(0.5f * b - 0.5f)), 0);
}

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

}  // namespace

// ---- Gaussian ----

std::vector<float> gaussian_kernel(float sigma) {
  if (!blurs(sigma)) return {1.0f};
  const double s = capped(sigma);
  const std::size_t half = gaussian_half(sigma);
  std::vector<float> kernel(2 * half + 1);
  double sum = 0;
  for (std::size_t i = 0; i < kernel.size(); ++i) {
    const double d = double(i) - double(half);
    kernel[i] = static_cast<float>(std::exp(-d * d / (2 * s * s)));
    sum += kernel[i];
  }
  for (float& k : kernel) k = static_cast<float>(k / sum);
  return kernel;
}

std::expected<void, interrupt::Cancelled> gaussian_plane_with(std::span<float> values, std::size_t width,
                                                              std::size_t height, float sigma,
                                                              const interrupt::Hooks& hooks) {
  check_plane(values, width, height);
  if (!blurs(sigma) || values.empty()) return {};
  const std::vector<float> kernel = gaussian_kernel(sigma);
  const std::size_t half = kernel.size() / 2;
  // The taps of output c that fall inside 0..n.
  const auto window = [half](std::size_t c, std::size_t n) {
    return std::pair{c > half ? c - half : 0, std::min(n, c + half + 1)};
  };
  std::vector<float> across(values.size());
  auto rows = rows_checked(height, hooks, [&](std::size_t y) {
    const float* in = values.data() + y * width;
    float* out = across.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      const auto [a, b] = window(x, width);
      float acc = 0.0f;
      for (std::size_t sx = a; sx < b; ++sx) acc += kernel[sx + half - x] * in[sx];
      out[x] = acc;
    }
  });
  if (!rows) return rows;
  hooks.progress(0.5f);
  auto columns = rows_checked(height, hooks, [&](std::size_t y) {
    const auto [a, b] = window(y, height);
    float* out = values.data() + y * width;
    std::fill_n(out, width, 0.0f);
    for (std::size_t sy = a; sy < b; ++sy) {
      const float k = kernel[sy + half - y];
      const float* in = across.data() + sy * width;
      for (std::size_t x = 0; x < width; ++x) out[x] += k * in[x];
    }
  });
  if (!columns) return columns;
  hooks.progress(1.0f);
  return {};
}

std::expected<void, OpError> gaussian_with(Surface& dst, const Surface& src, const Gaussian& params,
                                           const geom::Rect& region, const interrupt::Hooks& hooks) {
  const std::size_t channels = src.format().channels();
  base::require(dst.format().channels() == channels, "blur needs surfaces of equal channel count");
  if (region.is_empty()) return {};
  // Beyond the reach of src's content the result is 0.
  geom::Rect work = region;
  const auto defaults = src.default_bytes();
  if (std::all_of(defaults.begin(), defaults.end(), [](std::uint8_t b) { return b == 0; })) {
    work = src.content_bounds().intersect(region);
    if (!work.is_empty() && blurs(params.sigma)) {
      const auto reach = static_cast<std::int32_t>(std::min<std::size_t>(gaussian_half(params.sigma), INT32_MAX));
      work = geom::Rect{base::sat_sub(work.x0, reach), base::sat_sub(work.y0, reach), base::sat_add(work.x1, reach),
                        base::sat_add(work.y1, reach)}
                 .intersect(region);
    }
  }

  std::vector<float> data;
  if (!work.is_empty()) {
    const std::uint64_t n = work.area();
    if (auto room = base::check_allocation(base::mul_sat(n, (channels + 2) * sizeof(float))); !room)
      return std::unexpected(room.error());
    if (auto read = src.read_region_into(work, data); !read) return std::unexpected(read.error());
    const auto w = static_cast<std::size_t>(work.width()), h = static_cast<std::size_t>(work.height());
    if (channels == 1) {
      if (auto r = gaussian_plane_with(data, w, h, params.sigma, hooks); !r) return std::unexpected(r.error());
    } else {
      std::vector<float> plane(n);
      for (std::size_t c = 0; c < channels; ++c) {
        const interrupt::SubStep step(hooks, float(c) / float(channels), float(c + 1) / float(channels));
        for (std::size_t i = 0; i < n; ++i) plane[i] = data[i * channels + c];
        if (auto r = gaussian_plane_with(plane, w, h, params.sigma, step.hooks()); !r)
          return std::unexpected(r.error());
        for (std::size_t i = 0; i < n; ++i) data[i * channels + c] = plane[i];
      }
    }
  }

  Surface out = dst;
  const std::vector<float> zero(channels, 0.0f);
  const auto clear = [&](const geom::Rect& part) {
    if (!part.is_empty()) out.fill_rect(part, zero);
  };
  if (work.is_empty()) {
    clear(region);
  } else {
    clear(geom::Rect{region.x0, region.y0, region.x1, work.y0});
    clear(geom::Rect{region.x0, work.y1, region.x1, region.y1});
    clear(geom::Rect{region.x0, work.y0, work.x0, work.y1});
    clear(geom::Rect{work.x1, work.y0, region.x1, work.y1});
    out.write_region(work, data);
  }
  out.prune();
  dst = std::move(out);
  return {};
}

// ---- Tent ----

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

void tent_row(std::span<const float> src, std::span<float> dst, float size) {
  base::require(src.size() == dst.size(), "tent_row needs rows of equal length");
  const float b = box_width(size);
  const std::int64_t r = box_reach(b);
  const std::size_t n = src.size();
  if (r == 0) {
    std::copy(src.begin(), src.end(), dst.begin());
    return;
  }
  // Scratch reused per thread: one row with 2r zeros on each side, which the
  // first pass reads over, and the row it writes, r longer at both ends.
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

void tent_plane(std::span<float> values, std::size_t width, std::size_t height, float size) {
  check_plane(values, width, height);
  if (box_reach(box_width(size)) == 0 || values.empty()) return;
  const auto row = [size](std::span<const float> s, std::span<float> d) { tent_row(s, d, size); };
  // Every value of the scratch is written before it is read.
  const std::unique_ptr<float[]> scratch = std::make_unique_for_overwrite<float[]>(values.size());
  const std::span<float> tmp(scratch.get(), values.size());
  rows_par(values, tmp, width, row);
  transpose(tmp, values, width, height);
  rows_par(values, tmp, height, row);
  transpose(tmp, values, height, width);
}

// ---- Row driver and transposition ----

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

// Each 32 x 32 block goes through a small contiguous tile, so that every
// cache line of the source and of the destination is touched once, whole:
// with power-of-two row lengths a direct strided copy keeps evicting its own
// lines.
void transpose(std::span<const float> in, std::span<float> out, std::size_t width, std::size_t height) {
  check_plane(in, width, height);
  check_plane(out, width, height);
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

}  // namespace quorvantis::raster::blur
