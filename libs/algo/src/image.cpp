#include "quorvantis/algo/image.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/base/numbers.h"

namespace quorvantis::algo::image {

std::expected<Image, base::MemoryShortage> Image::read(const raster::Surface& src, const Rect& want) {
  auto data = src.read_region(want);
  if (!data) return std::unexpected(data.error());
  return Image{std::move(*data), want, src.format().channels()};
}

std::expected<Image, base::MemoryShortage> Image::read_clamped(const raster::Surface& src, const Rect& want,
                                                               const Rect& clip) {
  const Rect inter{std::max(want.x0, clip.x0), std::max(want.y0, clip.y0), std::min(want.x1, clip.x1),
                   std::min(want.y1, clip.y1)};
  if (inter.is_empty() || clip.contains_rect(want)) return read(src, want);
  auto inner = read(src, inter);
  if (!inner) return inner;
  const std::size_t n = src.format().channels();
  const std::uint64_t bytes = base::mul_sat(base::mul_sat(want.area(), n), sizeof(float));
  if (auto room = base::check_allocation(bytes); !room) return std::unexpected(room.error());
  Image out{std::vector<float>(static_cast<std::size_t>(want.area()) * n, 0.0f), want, n};
  for (std::int32_t y = want.y0; y < want.y1; ++y) {
    const std::int32_t sy = std::clamp(y, inter.y0, inter.y1 - 1);
    float* row = out.data.data() + out.index(want.x0, y);
    for (std::int32_t x = want.x0; x < want.x1; ++x, row += n) {
      const std::int32_t sx = std::clamp(x, inter.x0, inter.x1 - 1);
      const float* p = inner->data.data() + inner->index(sx, sy);
      std::copy_n(p, n, row);
    }
  }
  return out;
}

std::vector<float> Image::crop(const Rect& r) const {
  if (r.is_empty() || channels == 0) return {};
  const std::size_t n = channels;
  const auto w = static_cast<std::size_t>(r.width());
  std::vector<float> out(w * static_cast<std::size_t>(r.height()) * n, 0.0f);
  // The columns of r that this image covers, copied row by row.
  const std::int32_t cx0 = std::max(r.x0, rect.x0), cx1 = std::min(r.x1, rect.x1);
  if (cx0 >= cx1) return out;
  for (std::int32_t y = std::max(r.y0, rect.y0); y < std::min(r.y1, rect.y1); ++y) {
    const float* src = data.data() + index(cx0, y);
    float* dst = out.data() + (static_cast<std::size_t>(y - r.y0) * w + static_cast<std::size_t>(cx0 - r.x0)) * n;
    std::copy_n(src, static_cast<std::size_t>(cx1 - cx0) * n, dst);
  }
  return out;
}

namespace {

std::int32_t wrap(std::int32_t v, std::int32_t lo, std::int64_t size) {
  std::int64_t m = (std::int64_t{v} - lo) % size;
  if (m < 0) m += size;
  return static_cast<std::int32_t>(lo + m);
}

}  // namespace

float Image::get_edge(std::int32_t x, std::int32_t y, std::size_t channel, EdgeMode mode, const Rect& area) const {
  if (area.is_empty()) return 0.0f;
  if (!area.contains(x, y)) {
    switch (mode) {
      case EdgeMode::Transparent:
        return 0.0f;
      case EdgeMode::Repeat:
        x = std::clamp(x, area.x0, area.x1 - 1);
        y = std::clamp(y, area.y0, area.y1 - 1);
        break;
      case EdgeMode::Wrap:
        x = wrap(x, area.x0, area.width());
        y = wrap(y, area.y0, area.height());
        break;
    }
  }
  if (!rect.contains(x, y) || channel >= channels) return 0.0f;
  return data[index(x, y) + channel];
}

void Image::sample(EdgeMode mode, const Rect& area, bool alpha, std::span<float> out, float x, float y) const {
  const float xs = x - 0.5f, ys = y - 0.5f;
  const float flx = std::floor(xs), fly = std::floor(ys);
  const auto ix = base::sat_cast<std::int32_t>(flx), iy = base::sat_cast<std::int32_t>(fly);
  const float fx = xs - flx, fy = ys - fly;
  std::fill(out.begin(), out.end(), 0.0f);
  const std::size_t n = std::min(out.size(), channels);
  struct Tap {
    std::int32_t x, y;
    float w;
  };
  const Tap taps[4] = {{ix, iy, (1 - fx) * (1 - fy)},
                       {base::sat_add(ix, 1), iy, fx * (1 - fy)},
                       {ix, base::sat_add(iy, 1), (1 - fx) * fy},
                       {base::sat_add(ix, 1), base::sat_add(iy, 1), fx * fy}};
  if (!alpha || n == 0) {
    for (const Tap& t : taps) {
      if (!(t.w > 0.0f)) continue;
      for (std::size_t c = 0; c < n; ++c) out[c] += get_edge(t.x, t.y, c, mode, area) * t.w;
    }
    return;
  }
  const std::size_t a = n - 1;
  float total = 0.0f;
  for (const Tap& t : taps) {
    if (!(t.w > 0.0f)) continue;
    const float av = get_edge(t.x, t.y, a, mode, area);
    for (std::size_t c = 0; c < a; ++c) out[c] += get_edge(t.x, t.y, c, mode, area) * av * t.w;
    total += av * t.w;
  }
  if (total > 0.0f)
    for (std::size_t c = 0; c < a; ++c) out[c] /= total;
  out[a] = total;
}

}  // namespace quorvantis::algo::image
