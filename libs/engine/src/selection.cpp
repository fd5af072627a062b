#include "quorvantis/engine/selection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorvantis/base/par.h"

namespace quorvantis::engine::selection {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The lower envelope of the parabolas (q - i)^2 + f[i]: the squared
// distance transform of one line (Felzenszwalb and Huttenlocher). Exact for
// integer inputs, since every value stays an integer below 2^53.
void envelope(const double* f, std::size_t n, double* out, std::vector<std::size_t>& v, std::vector<double>& z) {
  v.assign(n, 0);
  z.assign(n + 1, 0.0);
  std::size_t k = 0;
  std::size_t first = 0;
  while (first < n && f[first] == kInf) ++first;
  if (first == n) {
    std::fill(out, out + n, kInf);
    return;
  }
  v[0] = first;
  z[0] = -kInf;
  z[1] = kInf;
  for (std::size_t q = first + 1; q < n; ++q) {
    if (f[q] == kInf) continue;
    const double fq = f[q] + double(q) * double(q);
    double s = 0.0;
    for (;;) {
      const std::size_t p = v[k];
      s = (fq - (f[p] + double(p) * double(p))) / (2.0 * (double(q) - double(p)));
      if (s <= z[k] && k > 0) {
        --k;
        continue;
      }
      break;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = kInf;
  }
  std::size_t j = 0;
  for (std::size_t q = 0; q < n; ++q) {
    while (z[j + 1] < double(q)) ++j;
    const double d = double(q) - double(v[j]);
    out[q] = d * d + f[v[j]];
  }
}

}  // namespace

std::vector<float> edt(std::span<const std::uint8_t> set, std::size_t width, std::size_t height) {
  const std::size_t n = width * height;
  if (n == 0 || set.size() < n) return {};
  // Columns: the squared vertical distance to the nearest set pixel, swept
  // down and up across blocks of columns so each pass reads whole rows.
  std::vector<double> g(n);
  constexpr std::size_t kBlock = 256;
  base::par::for_each_range(width, kBlock, [&](std::size_t x0, std::size_t x1) {
    std::vector<double> run(x1 - x0, kInf);
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = x0; x < x1; ++x) {
        double& d = run[x - x0];
        d = set[y * width + x] ? 0.0 : d + 1.0;
        g[y * width + x] = d;
      }
    std::fill(run.begin(), run.end(), kInf);
    for (std::size_t y = height; y-- > 0;)
      for (std::size_t x = x0; x < x1; ++x) {
        double& d = run[x - x0];
        d = set[y * width + x] ? 0.0 : d + 1.0;
        double& v = g[y * width + x];
        v = std::min(v, d);
      }
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = x0; x < x1; ++x) {
        double& v = g[y * width + x];
        v = v == kInf ? kInf : v * v;
      }
  });
  std::vector<float> out(n);
  base::par::for_each_range(height, 16, [&](std::size_t y0, std::size_t y1) {
    std::vector<double> line(width);
    std::vector<std::size_t> v;
    std::vector<double> z;
    for (std::size_t y = y0; y < y1; ++y) {
      envelope(g.data() + y * width, width, line.data(), v, z);
      for (std::size_t x = 0; x < width; ++x) out[y * width + x] = static_cast<float>(std::sqrt(line[x]));
    }
  });
  return out;
}

std::vector<float> expand(std::span<const float> values, std::size_t width, std::size_t height, float radius) {
  const std::size_t n = width * height;
  if (values.size() < n) return {};
  std::vector<std::uint8_t> set(n);
  for (std::size_t i = 0; i < n; ++i) set[i] = values[i] >= 0.5f ? 1 : 0;
  const std::vector<float> d = edt(set, width, height);
  std::vector<float> out(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t i = 0; i < n; ++i)
    if (d[i] <= radius) out[i] = 1.0f;
  return out;
}

std::vector<float> contract(std::span<const float> values, std::size_t width, std::size_t height, float radius) {
  const std::size_t n = width * height;
  if (values.size() < n) return {};
  std::vector<float> inverted(n);
  for (std::size_t i = 0; i < n; ++i) inverted[i] = 1.0f - values[i];
  std::vector<float> out = expand(inverted, width, height, radius);
  for (float& v : out) v = 1.0f - v;
  return out;
}

raster::Surface mask_to_surface(std::span<const float> values, const geom::Rect& rect) {
  raster::Surface s = raster::Surface::create(color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false});
  const std::size_t n = static_cast<std::size_t>(rect.area());
  if (n == 0 || values.size() < n) return s;
  std::vector<float> clamped(n);
  for (std::size_t i = 0; i < n; ++i) clamped[i] = std::isnan(values[i]) ? 0.0f : std::clamp(values[i], 0.0f, 1.0f);
  s.write_region(rect, clamped);
  s.prune();
  return s;
}

std::vector<float> mask_from_surface(const raster::Surface& surface, const geom::Rect& rect) {
  if (rect.is_empty()) return {};
  auto samples = surface.read_region(rect);
  if (!samples) return {};
  const std::size_t channels = surface.format().channels();
  if (channels == 1) return std::move(*samples);
  const std::size_t n = static_cast<std::size_t>(rect.area());
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (*samples)[i * channels];
  return out;
}

}  // namespace quorvantis::engine::selection
