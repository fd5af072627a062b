#include "quorvantis/algo/matting.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quorvantis/base/par.h"

namespace quorvantis::algo::matting {

namespace {

constexpr float kLow = 0.02f;
constexpr float kHigh = 0.98f;
constexpr std::int64_t kTile = 256;

struct TileResult {
  geom::Rect rect;
  std::vector<float> samples;  // empty: the tile is left alone
};

// Summed-area tables over the margin region: the interior weight (alpha of
// pixels whose matte reaches kHigh) and each colour channel times it.
struct Sums {
  std::int64_t w = 0, h = 0;
  std::size_t planes = 0;
  std::vector<double> table;  // (h + 1) x (w + 1) x planes

  double box(std::size_t plane, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
    x0 = std::clamp<std::int64_t>(x0, 0, w);
    x1 = std::clamp<std::int64_t>(x1, 0, w);
    y0 = std::clamp<std::int64_t>(y0, 0, h);
    y1 = std::clamp<std::int64_t>(y1, 0, h);
    const auto at = [&](std::int64_t x, std::int64_t y) {
      return table[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w + 1) + static_cast<std::size_t>(x)) *
                       planes + plane];
    };
    return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
  }
};

}  // namespace

raster::Surface decontaminate(const raster::Surface& surface, const geom::Rect& rect,
                              std::span<const std::uint8_t> matte, float radius, float amount) {
  raster::Surface out = surface;
  const std::int64_t rw = rect.width(), rh = rect.height();
  if (rw == 0 || rh == 0 || matte.size() != static_cast<std::size_t>(rw * rh)) return out;
  const std::int64_t r = std::max<std::int64_t>(3, static_cast<std::int64_t>(std::ceil(std::isnan(radius) ? 0.0f : std::min(radius, 1e6f))));
  const float amt = std::clamp(std::isnan(amount) ? 0.0f : amount / 100.0f, 0.0f, 1.0f);
  const color::PixelFormat& format = surface.format();
  const std::size_t channels = format.channels();
  const std::size_t colours = color::channels(format.mode);
  const auto matte_at = [&](std::int64_t x, std::int64_t y) -> float {
    const std::int64_t lx = x - rect.x0, ly = y - rect.y0;
    if (lx < 0 || ly < 0 || lx >= rw || ly >= rh) return 0.0f;
    return static_cast<float>(matte[static_cast<std::size_t>(ly * rw + lx)]) / 255.0f;
  };
  const std::int64_t tiles_x = (rw + kTile - 1) / kTile, tiles_y = (rh + kTile - 1) / kTile;
  auto results = base::par::map_ordered(static_cast<std::size_t>(tiles_x * tiles_y), [&](std::size_t t) {
    const std::int64_t tx = static_cast<std::int64_t>(t) % tiles_x, ty = static_cast<std::int64_t>(t) / tiles_x;
    const std::int64_t x0 = rect.x0 + tx * kTile, y0 = rect.y0 + ty * kTile;
    const geom::Rect core{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                          static_cast<std::int32_t>(std::min<std::int64_t>(x0 + kTile, rect.x1)),
                          static_cast<std::int32_t>(std::min<std::int64_t>(y0 + kTile, rect.y1))};
    TileResult result{core, {}};
    bool edge = false;
    for (std::int64_t y = core.y0; y < core.y1 && !edge; ++y)
      for (std::int64_t x = core.x0; x < core.x1 && !edge; ++x) {
        const float m = matte_at(x, y);
        edge = m > kLow && m < kHigh;
      }
    if (!edge || amt == 0.0f) return result;
    const std::int64_t margin = 4 * r;
    const auto sat32 = [](std::int64_t v) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const geom::Rect area{sat32(core.x0 - margin), sat32(core.y0 - margin), sat32(core.x1 + margin),
                          sat32(core.y1 + margin)};
    auto samples = surface.read_region(area);
    if (!samples) return result;
    Sums sums{area.width(), area.height(), colours + 1, {}};
    sums.table.assign(static_cast<std::size_t>((sums.h + 1) * (sums.w + 1)) * sums.planes, 0.0);
    std::vector<double> row(sums.planes);
    for (std::int64_t y = 0; y < sums.h; ++y) {
      std::fill(row.begin(), row.end(), 0.0);
      for (std::int64_t x = 0; x < sums.w; ++x) {
        const float* px = samples->data() + static_cast<std::size_t>(y * sums.w + x) * channels;
        if (matte_at(area.x0 + x, area.y0 + y) >= kHigh) {
          const double weight = format.alpha ? px[colours] : 1.0;
          row[0] += weight;
          for (std::size_t c = 0; c < colours; ++c) row[c + 1] += weight * px[c];
        }
        for (std::size_t p = 0; p < sums.planes; ++p) {
          const std::size_t below = (static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(sums.w + 1) +
                                     static_cast<std::size_t>(x + 1)) * sums.planes + p;
          const std::size_t above = below - static_cast<std::size_t>(sums.w + 1) * sums.planes;
          sums.table[below] = sums.table[above] + row[p];
        }
      }
    }
    std::vector<float> block(static_cast<std::size_t>(core.width() * core.height()) * channels);
    for (std::int64_t y = core.y0; y < core.y1; ++y)
      for (std::int64_t x = core.x0; x < core.x1; ++x) {
        const std::int64_t ax = x - area.x0, ay = y - area.y0;
        const float* src = samples->data() + static_cast<std::size_t>(ay * sums.w + ax) * channels;
        float* dst = block.data() + static_cast<std::size_t>((y - core.y0) * core.width() + (x - core.x0)) * channels;
        std::copy(src, src + channels, dst);
        const float m = matte_at(x, y);
        if (!(m > kLow && m < kHigh)) continue;
        const float w = std::clamp((1.0f - m) * 4.0f, 0.0f, 1.0f) * amt;
        for (const std::int64_t half : {r, 4 * r}) {
          const std::int64_t side = 2 * half + 1;
          const double weight = sums.box(0, ax - half, ay - half, ax + half + 1, ay + half + 1);
          if (!(weight / static_cast<double>(side * side) > 0.0001)) continue;
          for (std::size_t c = 0; c < colours; ++c) {
            const float f = static_cast<float>(sums.box(c + 1, ax - half, ay - half, ax + half + 1, ay + half + 1) / weight);
            dst[c] = dst[c] + (f - dst[c]) * w;
          }
          break;
        }
      }
    result.samples = std::move(block);
    return result;
  });
  for (const TileResult& t : results)
    if (!t.samples.empty()) out.write_region(t.rect, t.samples);
  return out;
}

}  // namespace quorvantis::algo::matting
