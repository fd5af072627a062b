// Radial Blur and the direct Motion Blur.

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "premul.h"
#include "quorvantis/algo/blur.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::algo::blur {

namespace {

constexpr float kDegToRad = 0.017453292f;
// Output rows of the direct Motion Blur handed to one pool task.
constexpr std::size_t kMotionBandRows = 16;

std::int64_t quality_limit(RadialQuality q) {
  switch (q) {
    case RadialQuality::Draft:
      return 64;
    case RadialQuality::Good:
      return 256;
    case RadialQuality::Best:
      return 4096;
  }
  return 64;
}

std::int64_t sample_count(float span, std::int64_t limit) {
  const float n = std::ceil(span);
  if (std::isnan(n)) return 1;
  return std::clamp<std::int64_t>(base::sat_cast<std::int64_t>(n), 1, limit);
}

}  // namespace

std::vector<float> radial(const Image& img, const Rect& tile, const KernelContext& ctx, RadialMethod method,
                          RadialQuality quality, float amount, float centerX, float centerY) {
  const std::size_t n = img.channels;
  if (tile.is_empty() || n == 0) return {};
  const float cx = static_cast<float>(ctx.bounds.x0) + centerX * static_cast<float>(ctx.bounds.width());
  const float cy = static_cast<float>(ctx.bounds.y0) + centerY * static_cast<float>(ctx.bounds.height());
  amount = std::clamp(amount, 0.0f, 100.0f);
  const std::int64_t limit = quality_limit(quality);
  const bool alpha = ctx.alpha && n >= 1;
  const auto tw = static_cast<std::size_t>(tile.width());
  std::vector<float> out(tw * static_cast<std::size_t>(tile.height()) * n);
  base::par::for_each_index(static_cast<std::size_t>(tile.height()), [&](std::size_t row) {
    const float y = static_cast<float>(tile.y0 + static_cast<std::int32_t>(row)) + 0.5f;
    std::vector<float> s(n), acc(n);
    for (std::size_t i = 0; i < tw; ++i) {
      const float x = static_cast<float>(tile.x0 + static_cast<std::int32_t>(i)) + 0.5f;
      const float dx = x - cx, dy = y - cy;
      const float len = std::sqrt(dy * dy + dx * dx);
      std::fill(acc.begin(), acc.end(), 0.0f);
      std::int64_t count = 0;
      const auto add = [&](float px, float py) {
        img.sample(image::EdgeMode::Transparent, img.rect, alpha, s, px, py);
        if (alpha) {
          const float a = s[n - 1];
          for (std::size_t c = 0; c + 1 < n; ++c) acc[c] += s[c] * a;
          acc[n - 1] += a;
        } else {
          for (std::size_t c = 0; c < n; ++c) acc[c] += s[c];
        }
      };
      if (method == RadialMethod::Zoom) {
        const float k = amount / 200.0f;
        count = sample_count(len * k, limit);
        for (std::int64_t j = 0; j <= count; ++j) {
          const float t = 1.0f - static_cast<float>(j) * k / static_cast<float>(count);
          add(cx + dx * t, cy + dy * t);
        }
      } else {
        const float a = amount * kDegToRad;
        count = sample_count(len * a, limit);
        for (std::int64_t j = 0; j <= count; ++j) {
          const float phi = (static_cast<float>(j) / static_cast<float>(count) - 0.5f) * a;
          const float cs = std::cos(phi), sn = std::sin(phi);
          add(dx * cs - dy * sn + cx, dx * sn + dy * cs + cy);
        }
      }
      const float inv = 1.0f / static_cast<float>(count + 1);
      float* o = out.data() + (row * tw + i) * n;
      for (std::size_t c = 0; c < n; ++c) o[c] = acc[c] * inv;
      if (alpha) detail::unpremultiply(std::span<float>(o, n), n);
    }
  });
  return out;
}

std::vector<MotionTap> motion_taps(float angle, float distance) {
  const float d = std::abs(distance);
  const std::int32_t n = base::sat_cast<std::int32_t>(std::ceil(d));
  if (n <= 0) return {MotionTap{0, 0, 1.0f}};
  const float rad = angle * kDegToRad;
  const float cs = std::cos(rad), sn = std::sin(rad);
  const float per_point = 1.0f / static_cast<float>(std::int64_t{n} + 1);
  std::vector<MotionTap> taps;
  std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> where;
  const auto add = [&](std::int32_t dx, std::int32_t dy, float w) {
    if (!(w > 0.0f)) return;
    auto [it, fresh] = where.try_emplace({dx, dy}, taps.size());
    if (fresh) taps.push_back({dx, dy, 0.0f});
    taps[it->second].weight += per_point * w;
  };
  for (std::int32_t i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n) - 0.5f;
    const float x = cs * d * t, y = -sn * d * t;
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    const auto ix = base::sat_cast<std::int32_t>(fx), iy = base::sat_cast<std::int32_t>(fy);
    add(ix, iy, (1 - ax) * (1 - ay));
    add(base::sat_add(ix, 1), iy, (1 - ay) * ax);
    add(ix, base::sat_add(iy, 1), (1 - ax) * ay);
    add(base::sat_add(ix, 1), base::sat_add(iy, 1), ay * ax);
  }
  return taps;
}

std::vector<float> motion(const Image& img, const Rect& tile, bool alpha, float angle, float distance) {
  if (!(std::abs(distance) >= 0.5f)) return img.crop(tile);
  const std::size_t n = img.channels;
  if (tile.is_empty() || n == 0) return {};
  const std::vector<MotionTap> taps = motion_taps(angle, distance);
  std::int32_t g = 0;
  for (const MotionTap& t : taps) g = std::max({g, std::abs(t.dx), std::abs(t.dy)});
  const Rect region{base::sat_sub(tile.x0, g), base::sat_sub(tile.y0, g), base::sat_add(tile.x1, g),
                    base::sat_add(tile.y1, g)};
  std::vector<float> in = img.crop(region);
  if (alpha) detail::premultiply(in, n);
  const std::size_t tw = static_cast<std::size_t>(tile.width()) * n;
  const std::size_t rw = static_cast<std::size_t>(region.width()) * n;
  const auto th = static_cast<std::size_t>(tile.height());
  std::vector<float> out(tw * th, 0.0f);
  // Rows in bands on the pool: a batch of the driver may hold a single tile
  // when its halo is long. Each sample sums its taps in list order whatever
  // the bands.
  base::par::for_each_range(th, kMotionBandRows, [&](std::size_t y0, std::size_t y1) {
    for (const MotionTap& t : taps) {
      const float w = t.weight;
      const std::size_t col = static_cast<std::size_t>(t.dx + g) * n;
      for (std::size_t y = y0; y < y1; ++y) {
        const float* __restrict s = in.data() + (y + static_cast<std::size_t>(t.dy + g)) * rw + col;
        float* __restrict o = out.data() + y * tw;
        for (std::size_t j = 0; j < tw; ++j) o[j] += w * s[j];
      }
    }
  });
  if (alpha) detail::unpremultiply(out, n);
  return out;
}

}  // namespace quorvantis::algo::blur
