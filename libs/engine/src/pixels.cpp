#include "quorvantis/engine/pixels.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>

#include "quorvantis/base/par.h"
#include "quorvantis/compose/adjust.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::engine::pixels {

using geom::Rect;
using raster::Surface;

namespace {

// Work goes band by band so that no buffer grows with the whole rectangle.
constexpr std::int64_t kBandPixels = 1 << 20;

template <class F>
void pixels_bands(const Rect& rect, F&& f) {
  if (rect.is_empty()) return;
  const std::int64_t rows = std::max<std::int64_t>(1, kBandPixels / std::max<std::int64_t>(rect.width(), 1));
  for (std::int64_t y = rect.y0; y < rect.y1; y += rows) {
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, y + rows));
    f(Rect{rect.x0, static_cast<std::int32_t>(y), rect.x1, y1});
  }
}

// Coverage per pixel of `band`; empty without a mask (full coverage).
std::vector<float> pixels_coverage(const Surface* mask, const Rect& band) {
  std::vector<float> out;
  if (!mask) return out;
  const std::size_t n = static_cast<std::size_t>(band.area());
  out.assign(n, 0.0f);
  const std::uint32_t ch = mask->format().channels();
  std::vector<float> samples;
  if (ch == 0 || !mask->read_region_into(band, samples)) return out;
  for (std::size_t i = 0; i < n; ++i) out[i] = samples[i * ch];
  return out;
}

}  // namespace

void fill_surface(Surface& surface, const Rect& rect, const Rgba& color, const Surface* coverage, bool keep_alpha) {
  const color::PixelFormat& f = surface.format();
  const std::uint32_t ch = f.channels();
  pixels_bands(rect, [&](const Rect& band) {
    auto samples = surface.read_region(band);
    if (!samples) return;
    const std::vector<float> cov = pixels_coverage(coverage, band);
    const std::size_t n = static_cast<std::size_t>(band.area());
    for (std::size_t i = 0; i < n; ++i) {
      const float c = cov.empty() ? 1.0f : cov[i];
      if (c <= 0.0f) continue;
      std::span<float> px(samples->data() + i * ch, ch);
      const raster::Rgba p = raster::to_rgba(f, px);
      const float a = p[3];
      const float o = c * color[3];
      const float t = (1.0f - o) * a + o;
      raster::Rgba out{0.0f, 0.0f, 0.0f, keep_alpha ? a : t};
      if (t > 0.0f)
        for (int k = 0; k < 3; ++k) out[k] = ((1.0f - o) * a * p[k] + o * color[k]) / t;
      raster::from_rgba_into(f, out, px);
    }
    surface.write_region(band, *samples);
  });
}

void clear_surface(Surface& surface, const Rect& rect, const Surface* coverage) {
  const color::PixelFormat& f = surface.format();
  if (!f.alpha) return;
  const std::uint32_t ch = f.channels();
  pixels_bands(rect, [&](const Rect& band) {
    auto samples = surface.read_region(band);
    if (!samples) return;
    const std::vector<float> cov = pixels_coverage(coverage, band);
    const std::size_t n = static_cast<std::size_t>(band.area());
    for (std::size_t i = 0; i < n; ++i) {
      const float c = cov.empty() ? 1.0f : cov[i];
      float* px = samples->data() + i * ch;
      const float alpha = (1.0f - c) * px[ch - 1];
      if (alpha <= 0.0f)
        std::fill(px, px + ch, 0.0f);
      else
        px[ch - 1] = alpha;
    }
    surface.write_region(band, *samples);
  });
  surface.prune();
}

std::vector<float> adjusted(const Surface& surface, const Rect& rect, const doc::adjust::Adjustment& adjustment,
                            const Surface* coverage, color::ColorMode mode) {
  if (rect.is_empty()) return {};
  auto samples = surface.read_region(rect);
  if (!samples) return {};
  const color::PixelFormat& f = surface.format();
  const std::uint32_t ch = f.channels();

  using color::ColorMode;
  const bool is_float = f.sample == color::SampleType::F32;
  const bool plain_tone = !(mode == ColorMode::Indexed || mode == ColorMode::Rgb || mode == ColorMode::Cmyk ||
                            mode == ColorMode::Lab || mode == ColorMode::Multichannel);
  const compose::adjust::Plan plan = compose::adjust::Plan::make(
      adjustment, plain_tone || is_float,
      is_float ? std::optional<color::SampleType>(color::SampleType::F32) : std::nullopt, is_float ? 1.0f : 1.732f);
  const std::vector<float> cov = pixels_coverage(coverage, rect);

  // Rows are independent (the dither follows document coordinates), so
  // chunks of rows run in parallel with the same result at any thread count.
  const std::size_t width = static_cast<std::size_t>(rect.width());
  base::par::for_each_range(static_cast<std::size_t>(rect.height()), 16, [&](std::size_t r0, std::size_t r1) {
    const std::size_t first = r0 * width, n = (r1 - r0) * width;
    // Kept per worker: fresh pages for every chunk cost more than the adjustment.
    thread_local std::vector<raster::Rgba> before, after;
    before.resize(n);
    after.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      before[i] = raster::to_rgba(f, std::span<const float>(samples->data() + (first + i) * ch, ch));
    std::copy_n(before.begin(), n, after.begin());
    const Rect rows{rect.x0, rect.y0 + static_cast<std::int32_t>(r0), rect.x1, rect.y0 + static_cast<std::int32_t>(r1)};
    plan.apply(compose::adjust::Pixels{rows, std::span<float>(after.front().data(), n * 4)});
    for (std::size_t i = 0; i < n; ++i) {
      const float c = cov.empty() ? 1.0f : cov[first + i];
      if (c <= 0.0f) continue;
      raster::Rgba out;
      for (int k = 0; k < 4; ++k) out[k] = before[i][k] + c * (after[i][k] - before[i][k]);
      raster::from_rgba_into(f, out, std::span<float>(samples->data() + (first + i) * ch, ch));
    }
  });
  return std::move(*samples);
}

void adjust_surface(Surface& surface, const doc::adjust::Adjustment& adjustment, const Surface* coverage,
                    color::ColorMode mode) {
  Rect content = compose::bounds::content_bounds(surface);
  // Pixels the selection leaves out keep their samples, so only its bounds are read.
  if (coverage != nullptr) content = content.intersect(compose::bounds::content_bounds(*coverage));
  // The dither pattern follows document coordinates, so bands join seamlessly.
  pixels_bands(content, [&](const Rect& band) {
    std::vector<float> out = adjusted(surface, band, adjustment, coverage, mode);
    if (!out.empty()) surface.write_region(band, out);
  });
}

std::pair<std::int64_t, std::int64_t> PixelMap::apply(std::int64_t x, std::int64_t y) const {
  const std::int64_t w = width, h = height;
  switch (turn) {
    case Turn::FlipHorizontal:
      return {w - 1 - x, y};
    case Turn::FlipVertical:
      return {x, h - 1 - y};
    case Turn::Rotate180:
      return {w - 1 - x, h - 1 - y};
    case Turn::Rotate90Cw:
      return {h - 1 - y, x};
    case Turn::Rotate90Ccw:
      return {y, w - 1 - x};
  }
  return {x, y};
}

namespace {
std::int32_t pixels_clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

Rect PixelMap::apply(const Rect& rect) const {
  const auto [ax, ay] = apply(rect.x0, rect.y0);
  const auto [bx, by] = apply(std::int64_t{rect.x1} - 1, std::int64_t{rect.y1} - 1);
  return Rect{pixels_clamp32(std::min(ax, bx)), pixels_clamp32(std::min(ay, by)), pixels_clamp32(std::max(ax, bx) + 1),
              pixels_clamp32(std::max(ay, by) + 1)};
}

Surface remap_surface(const Surface& surface, const PixelMap& map) {
  const std::vector<float> fill = surface.default_pixel();
  Surface out = Surface::with_default(surface.format(), fill);
  const Rect content = compose::bounds::content_bounds(surface);
  const std::uint32_t ch = surface.format().channels();
  constexpr std::int64_t kLo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kHi = std::numeric_limits<std::int32_t>::max();
  // Each band of rows lands on one rectangle of the new surface; it is
  // gathered there and written in one piece.
  pixels_bands(content, [&](const Rect& band) {
    auto src = surface.read_region(band);
    if (!src) return;
    const Rect dst = map.apply(band);
    if (dst.is_empty()) return;
    std::vector<float> buffer(static_cast<std::size_t>(dst.area()) * ch);
    bool placed_all = true;
    for (std::int32_t y = band.y0; y < band.y1; ++y)
      for (std::int32_t x = band.x0; x < band.x1; ++x) {
        const auto [nx, ny] = map.apply(x, y);
        if (nx < kLo || nx > kHi || ny < kLo || ny > kHi) {
          placed_all = false;  // no place on the plane for it
          continue;
        }
        const std::size_t from = (static_cast<std::size_t>(y - band.y0) * static_cast<std::size_t>(band.width()) +
                                  static_cast<std::size_t>(x - band.x0)) *
                                 ch;
        const std::size_t to = (static_cast<std::size_t>(ny - dst.y0) * static_cast<std::size_t>(dst.width()) +
                                static_cast<std::size_t>(nx - dst.x0)) *
                               ch;
        std::copy_n(src->data() + from, ch, buffer.data() + to);
      }
    if (placed_all && static_cast<std::uint64_t>(dst.area()) == band.area()) {
      out.write_region(dst, buffer);
    } else {
      for (std::int32_t y = band.y0; y < band.y1; ++y)
        for (std::int32_t x = band.x0; x < band.x1; ++x) {
          const auto [nx, ny] = map.apply(x, y);
          if (nx < kLo || nx > kHi || ny < kLo || ny > kHi) continue;
          const std::size_t from = (static_cast<std::size_t>(y - band.y0) * static_cast<std::size_t>(band.width()) +
                                    static_cast<std::size_t>(x - band.x0)) *
                                   ch;
          out.write_pixel(static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny),
                          std::span<const float>(src->data() + from, ch));
        }
    }
  });
  return out;
}

}  // namespace quorvantis::engine::pixels
