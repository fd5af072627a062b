#include "quorvantis/algo/fxutil.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/base/numbers.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::algo::fxutil {

namespace {

// Columns whose box pass runs together, reading rows of a copied chunk so
// that memory is walked row by row.
constexpr std::size_t kColumnChunk = 32;

std::size_t clamp_index(std::int64_t i, std::size_t m) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(m) - 1));
}

// One box pass along a line of m elements of `k` independent lanes each,
// read from `in` (element i at in + i x k) and written to `out` likewise.
// Positions beyond the ends repeat the end element. Every lane adds in the
// same order as it would alone.
void box_line(const float* in, float* out, std::size_t m, std::size_t k, std::uint32_t r, std::vector<double>& sums) {
  const double inv = 1.0 / (2.0 * r + 1.0);
  const auto ri = static_cast<std::int64_t>(r);
  sums.assign(k, -0.0);
  for (std::int64_t d = -ri; d <= ri; ++d) {
    const float* p = in + clamp_index(d, m) * k;
    for (std::size_t c = 0; c < k; ++c) sums[c] += p[c];
  }
  for (std::size_t i = 0; i < m; ++i) {
    float* o = out + i * k;
    for (std::size_t c = 0; c < k; ++c) o[c] = static_cast<float>(inv * sums[c]);
    const float* add = in + clamp_index(static_cast<std::int64_t>(i) + ri + 1, m) * k;
    const float* sub = in + clamp_index(static_cast<std::int64_t>(i) - ri, m) * k;
    for (std::size_t c = 0; c < k; ++c) sums[c] += double{add[c]} - double{sub[c]};
  }
}

}  // namespace

void box_rows_n(std::span<float> buf, std::size_t width, std::size_t n, std::uint32_t radius,
                std::vector<float>& scratch) {
  if (radius == 0 || width == 0 || n == 0) return;
  const std::size_t row = width * n;
  const std::size_t rows = buf.size() / row;
  std::vector<double> sums;
  for (std::size_t y = 0; y < rows; ++y) {
    float* line = buf.data() + y * row;
    scratch.assign(line, line + row);
    box_line(scratch.data(), line, width, n, radius, sums);
  }
}

void box_cols_n(std::span<float> buf, std::size_t width, std::size_t height, std::size_t n, std::uint32_t radius,
                std::vector<float>& scratch) {
  if (radius == 0 || width == 0 || height == 0 || n == 0) return;
  const std::size_t row = width * n;
  std::vector<double> sums;
  std::vector<float> out;
  for (std::size_t x0 = 0; x0 < width; x0 += kColumnChunk) {
    const std::size_t k = (std::min(width, x0 + kColumnChunk) - x0) * n;
    scratch.resize(k * height);
    for (std::size_t y = 0; y < height; ++y) std::copy_n(buf.data() + y * row + x0 * n, k, scratch.data() + y * k);
    out.resize(k * height);
    box_line(scratch.data(), out.data(), height, k, radius, sums);
    for (std::size_t y = 0; y < height; ++y) std::copy_n(out.data() + y * k, k, buf.data() + y * row + x0 * n);
  }
}

void box_blur_n(std::span<float> buf, std::size_t width, std::size_t height, std::size_t n, std::uint32_t radius) {
  if (radius == 0 || width == 0 || height == 0) return;
  std::vector<float> scratch;
  scratch.reserve(n * std::max(width, height));
  box_rows_n(buf.first(std::min(buf.size(), width * height * n)), width, n, radius, scratch);
  box_cols_n(buf, width, height, n, radius, scratch);
}

std::array<std::uint32_t, 3> gauss_radii(float sigma) {
  const float ss = 12.0f * sigma * sigma;
  std::int32_t wl = base::sat_cast<std::int32_t>(std::floor(std::sqrt(ss / 3.0f + 1.0f)));
  if (wl % 2 == 0) wl -= 1;
  if (wl < 2) wl = 1;
  const auto wf = static_cast<float>(wl);
  const float sq = static_cast<float>(std::int64_t{wl} * wl);
  const float m = std::clamp(std::round((ss - 3.0f * sq - 12.0f * wf - 9.0f) / (-4.0f * wf - 4.0f)), 0.0f, 3.0f);
  std::array<std::uint32_t, 3> radii{};
  for (std::size_t j = 0; j < 3; ++j) {
    const std::int64_t width = static_cast<float>(j) < m ? wl : std::int64_t{wl} + 2;
    radii[j] = static_cast<std::uint32_t>((width - 1) / 2);
  }
  if (radii[0] == 0 && radii[1] == 0 && radii[2] == 0) radii[0] = 1;
  return radii;
}

void gauss_blur_n(std::span<float> buf, std::size_t width, std::size_t height, std::size_t n, float sigma) {
  if (!(sigma >= 0.3f) || width == 0 || height == 0 || n == 0) return;
  const auto radii = gauss_radii(sigma);
  std::vector<float> scratch;
  const auto whole = buf.first(std::min(buf.size(), width * height * n));
  for (std::uint32_t r : radii) box_rows_n(whole, width, n, r, scratch);
  for (std::uint32_t r : radii) box_cols_n(whole, width, height, n, r, scratch);
}

std::vector<float> premul_window(const image::Image& img, const Rect& r, bool alpha) {
  std::vector<float> out = img.crop(r);
  const std::size_t n = img.channels;
  if (!alpha || n == 0) return out;
  for (std::size_t i = 0; i + n <= out.size(); i += n) {
    const float a = out[i + n - 1];
    for (std::size_t c = 0; c + 1 < n; ++c) out[i + c] *= a;
  }
  return out;
}

void add_sample_premul(const image::Image& img, const Rect& area, bool alpha, std::span<float> acc, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y) || area.is_empty()) return;
  const float sx = std::clamp(x - 0.5f, static_cast<float>(area.x0), static_cast<float>(area.x1 - 1));
  const float sy = std::clamp(y - 0.5f, static_cast<float>(area.y0), static_cast<float>(area.y1 - 1));
  const auto ix = base::sat_cast<std::int32_t>(std::floor(sx)), iy = base::sat_cast<std::int32_t>(std::floor(sy));
  const std::int32_t ix1 = std::min(base::sat_add(ix, 1), area.x1 - 1);
  const std::int32_t iy1 = std::min(base::sat_add(iy, 1), area.y1 - 1);
  const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
  const std::size_t n = std::min(img.channels, acc.size());
  if (n == 0) return;
  struct Tap {
    std::int32_t x, y;
    float w;
  };
  const Tap taps[4] = {
      {ix, iy, (1 - fx) * (1 - fy)}, {ix1, iy, fx * (1 - fy)}, {ix, iy1, (1 - fx) * fy}, {ix1, iy1, fx * fy}};
  for (const Tap& t : taps) {
    if (!(t.w > 0.0f) || !img.rect.contains(t.x, t.y)) continue;
    const float* p = img.data.data() + img.index(t.x, t.y);
    if (alpha) {
      const float wa = t.w * p[img.channels - 1];
      for (std::size_t c = 0; c + 1 < n; ++c) acc[c] += p[c] * wa;
      acc[n - 1] += wa;
    } else {
      for (std::size_t c = 0; c < n; ++c) acc[c] += p[c] * t.w;
    }
  }
}

float luma(color::ColorMode mode, bool alpha, std::span<const float> px) {
  using color::ColorMode;
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
    case ColorMode::Lab:
      return px.empty() ? 0.0f : px[0];
    case ColorMode::Rgb:
      return px.size() < 3 ? 0.0f : (0.299f * px[0] + 0.587f * px[1]) + 0.114f * px[2];
    default: {
      const color::PixelFormat f{mode, color::SampleType::F32, alpha};
      if (px.size() < f.channels()) return 0.0f;
      const raster::Rgba c = raster::to_rgba(f, px.first(f.channels()));
      return (0.299f * c[0] + 0.587f * c[1]) + 0.114f * c[2];
    }
  }
}

}  // namespace quorvantis::algo::fxutil
