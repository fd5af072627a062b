#include "quorvantis/raster/warp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quorvantis/base/par.h"

namespace quorvantis::raster {

namespace {

constexpr double kLimit = 1073741824.0;  // 2^30: coordinates stay far from overflow
constexpr std::size_t kBatch = 64;       // tiles computed before they are written

struct Inverse {
  double a, b, c, d, e, f;  // u = a x + b y + c, v = d x + e y + f
};

std::optional<Inverse> invert(const Matrix3& m) {
  const double det = m[0] * m[4] - m[1] * m[3];
  if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return std::nullopt;
  const double a = m[4] / det, b = -m[1] / det, d = -m[3] / det, e = m[0] / det;
  return Inverse{a, b, -(a * m[2] + b * m[5]), d, e, -(d * m[2] + e * m[5])};
}

// The integer box around `r` mapped by a 2 x 3 map, grown by `pad`.
Rect mapped_box(const Rect& r, double a, double b, double c, double d, double e, double f, double pad) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const auto& [x, y] : {std::pair<double, double>{r.x0, r.y0}, {r.x1, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}}) {
    const double u = a * x + b * y + c, v = d * x + e * y + f;
    x0 = std::min(x0, u), x1 = std::max(x1, u), y0 = std::min(y0, v), y1 = std::max(y1, v);
  }
  const auto clampi = [](double v) { return static_cast<std::int32_t>(std::clamp(v, -kLimit, kLimit)); };
  return Rect{clampi(std::floor(x0 - pad)), clampi(std::floor(y0 - pad)), clampi(std::ceil(x1 + pad)),
              clampi(std::ceil(y1 + pad))};
}

double cubic(double t) {
  t = std::fabs(t);
  if (t < 1.0) return (1.5 * t - 2.5) * t * t + 1.0;
  if (t < 2.0) return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
  return 0.0;
}

// Source pixels of one rectangle, premultiplied, with the default outside.
struct Window {
  Rect rect;
  std::size_t channels = 0;
  bool alpha = false;
  std::vector<float> data;
  std::vector<float> fallback;

  const float* at(std::int32_t x, std::int32_t y) const {
    if (x < rect.x0 || y < rect.y0 || x >= rect.x1 || y >= rect.y1) return fallback.data();
    return data.data() + (static_cast<std::size_t>(y - rect.y0) * static_cast<std::size_t>(rect.width()) +
                          static_cast<std::size_t>(x - rect.x0)) * channels;
  }
};

void premultiply(std::span<float> px, std::size_t channels) {
  const float a = px[channels - 1];
  for (std::size_t c = 0; c + 1 < channels; ++c) px[c] *= a;
}

// Samples the window at source position (u, v) into `out`.
void sample(const Window& w, double u, double v, Interp interp, std::span<float> out) {
  const std::size_t ch = w.channels;
  std::fill(out.begin(), out.end(), 0.0f);
  if (interp == Interp::Nearest) {
    const float* p = w.at(static_cast<std::int32_t>(std::floor(u)), static_cast<std::int32_t>(std::floor(v)));
    std::copy(p, p + ch, out.begin());
  } else {
    const double fu = u - 0.5, fv = v - 0.5;
    const auto ix = static_cast<std::int32_t>(std::floor(fu)), iy = static_cast<std::int32_t>(std::floor(fv));
    const double tx = fu - ix, ty = fv - iy;
    std::array<double, 16> acc{};
    const int lo = interp == Interp::Bilinear ? 0 : -1, hi = interp == Interp::Bilinear ? 1 : 2;
    for (int j = lo; j <= hi; ++j) {
      const double wy = interp == Interp::Bilinear ? (j == 0 ? 1.0 - ty : ty) : cubic(ty - j);
      for (int i = lo; i <= hi; ++i) {
        const double wx = interp == Interp::Bilinear ? (i == 0 ? 1.0 - tx : tx) : cubic(tx - i);
        const double wgt = wx * wy;
        if (wgt == 0.0) continue;
        const float* p = w.at(ix + i, iy + j);
        for (std::size_t c = 0; c < ch; ++c) acc[c] += wgt * p[c];
      }
    }
    for (std::size_t c = 0; c < ch; ++c) out[c] = static_cast<float>(acc[c]);
  }
  if (w.alpha) {
    float& a = out[ch - 1];
    a = std::clamp(a, 0.0f, 1.0f);
    for (std::size_t c = 0; c + 1 < ch; ++c) out[c] = a > 0.0f ? out[c] / a : 0.0f;
  }
}

}  // namespace

Interp interp_from_text(std::string_view text) {
  if (text == "nearest" || text == "nearestNeighbor") return Interp::Nearest;
  if (text == "bilinear") return Interp::Bilinear;
  return Interp::Bicubic;
}

Surface warp_surface(const Surface& source, const Rect& region, const Matrix3& forward, Interp interp) {
  const color::PixelFormat format = source.format();
  const std::vector<float> fallback = source.default_pixel();
  Surface out = Surface::with_default(format, fallback);
  const auto inv = invert(forward);
  if (!inv || region.is_empty()) return out;

  const Rect target = mapped_box(region, forward[0], forward[1], forward[2], forward[3], forward[4], forward[5], 1.0);
  if (target.is_empty()) return out;
  const double pad = interp == Interp::Bicubic ? 3.0 : 2.0;
  const Rect grown{region.x0 - 2, region.y0 - 2, region.x1 + 2, region.y1 + 2};

  // Target tiles whose inverse image meets the source region.
  std::vector<Rect> tiles;
  const TileCoord first = TileCoord::of_pixel(target.x0, target.y0);
  const TileCoord last = TileCoord::of_pixel(target.x1 - 1, target.y1 - 1);
  for (std::int32_t ty = first.ty; ty <= last.ty; ++ty)
    for (std::int32_t tx = first.tx; tx <= last.tx; ++tx) {
      const Rect tile = Rect{tx * kTileSize, ty * kTileSize, (tx + 1) * kTileSize, (ty + 1) * kTileSize}.intersect(target);
      if (tile.is_empty()) continue;
      if (!mapped_box(tile, inv->a, inv->b, inv->c, inv->d, inv->e, inv->f, pad).intersect(grown).is_empty())
        tiles.push_back(tile);
    }

  const std::size_t ch = format.channels();
  std::vector<float> premult_fallback = fallback;
  if (format.alpha) premultiply(premult_fallback, ch);
  std::vector<std::optional<std::vector<float>>> done(kBatch);
  for (std::size_t start = 0; start < tiles.size(); start += kBatch) {
    const std::size_t n = std::min(kBatch, tiles.size() - start);
    base::par::for_each_index(n, [&](std::size_t k) {
      const Rect tile = tiles[start + k];
      done[k].reset();
      Window w;
      w.rect = mapped_box(tile, inv->a, inv->b, inv->c, inv->d, inv->e, inv->f, pad).intersect(region);
      w.channels = ch;
      w.alpha = format.alpha;
      w.fallback = premult_fallback;
      if (!w.rect.is_empty()) {
        auto read = source.read_region(w.rect);
        if (!read) return;
        w.data = std::move(*read);
        if (w.alpha)
          for (std::size_t i = 0; i < w.data.size(); i += ch) premultiply(std::span(w.data).subspan(i, ch), ch);
      }
      std::vector<float> pixels(static_cast<std::size_t>(tile.width()) * static_cast<std::size_t>(tile.height()) * ch);
      bool any = false;
      std::size_t i = 0;
      for (std::int32_t y = tile.y0; y < tile.y1; ++y)
        for (std::int32_t x = tile.x0; x < tile.x1; ++x, i += ch) {
          const double px = x + 0.5, py = y + 0.5;
          const double u = inv->a * px + inv->b * py + inv->c, v = inv->d * px + inv->e * py + inv->f;
          const std::span<float> dst(pixels.data() + i, ch);
          sample(w, u, v, interp, dst);
          any = any || !std::equal(dst.begin(), dst.end(), fallback.begin());
        }
      if (any) done[k] = std::move(pixels);
    });
    for (std::size_t k = 0; k < n; ++k)
      if (done[k]) out.write_region(tiles[start + k], *done[k]);
  }
  return out;
}

}  // namespace quorvantis::raster
