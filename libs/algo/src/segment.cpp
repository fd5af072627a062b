#include "quorvantis/algo/segment.h"

#include <algorithm>

#include "quorvantis/base/par.h"

namespace quorvantis::algo::segment {

std::size_t rect_width(const Rect& rect) { return static_cast<std::size_t>(rect.width()); }
std::size_t rect_height(const Rect& rect) { return static_cast<std::size_t>(rect.height()); }

RgbImage RgbImage::from_rgba(std::span<const raster::Rgba> rgba, std::size_t width, std::size_t height) {
  RgbImage out{width, height, std::vector<std::array<float, 3>>(width * height, {0.5f, 0.5f, 0.5f})};
  const std::size_t n = std::min(rgba.size(), out.pixels.size());
  for (std::size_t i = 0; i < n; ++i) {
    const raster::Rgba& p = rgba[i];
    const float a = std::clamp(p[3], 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) out.pixels[i][c] = std::clamp(p[c], 0.0f, 1.0f) * a + (1.0f - a) * 0.5f;
  }
  return out;
}

RgbImage RgbImage::downsample(std::size_t step) const {
  if (step < 2) return *this;
  const std::size_t w = (width + step - 1) / step;
  const std::size_t h = (height + step - 1) / step;
  RgbImage out{w, h, std::vector<std::array<float, 3>>(w * h)};
  for (std::size_t oy = 0; oy < h; ++oy) {
    const std::size_t y0 = oy * step, y1 = std::min(height, y0 + step);
    for (std::size_t ox = 0; ox < w; ++ox) {
      const std::size_t x0 = ox * step, x1 = std::min(width, x0 + step);
      std::array<float, 3> sum{};
      for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += pixels[y * width + x][c];
      const float n = static_cast<float>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 3; ++c) out.pixels[oy * w + ox][c] = sum[c] / n;
    }
  }
  return out;
}

std::vector<raster::Rgba> SurfaceSampler::rgba(const Rect& rect) const {
  const std::size_t w = rect_width(rect), h = rect_height(rect);
  std::vector<raster::Rgba> out(w * h);
  if (out.empty()) return out;
  surface_.read_rgba_into(rect, out);
  return out;
}

RgbImage SurfaceSampler::rgb(const Rect& rect) const {
  return RgbImage::from_rgba(rgba(rect), rect_width(rect), rect_height(rect));
}

RgbImage SurfaceSampler::rgb_scaled(const Rect& rect, std::size_t step) const {
  return rgb_in_bands(*this, rect, step);
}

RgbImage rgb_in_bands(const Sampler& sampler, const Rect& rect, std::size_t step) {
  if (step <= 1) return sampler.rgb(rect);
  const std::size_t w = rect_width(rect), h = rect_height(rect);
  const std::size_t out_w = (w + step - 1) / step, out_h = (h + step - 1) / step;
  // Bands of about 64 source rows keep the float buffers small.
  const std::size_t band = std::max<std::size_t>(1, (64 + step - 1) / step);
  const std::size_t bands = (out_h + band - 1) / band;
  auto parts = base::par::map_ordered(bands, [&](std::size_t m) {
    const std::int64_t top = rect.y0 + static_cast<std::int64_t>(m * band * step);
    const std::int64_t bottom = std::min<std::int64_t>(
        rect.y1, rect.y0 + static_cast<std::int64_t>(step * std::min(out_h, band * (m + 1))));
    const Rect src{rect.x0, static_cast<std::int32_t>(top), rect.x1, static_cast<std::int32_t>(bottom)};
    return sampler.rgb(src).downsample(step);
  });
  RgbImage out{out_w, out_h, {}};
  out.pixels.reserve(out_w * out_h);
  for (auto& p : parts) out.pixels.insert(out.pixels.end(), p.pixels.begin(), p.pixels.end());
  return out;
}

}  // namespace quorvantis::algo::segment
