// Surface Blur: one edge-preserving average, three ways of computing it.

#include <algorithm>
#include <array>
#include <cmath>

#include "quorvantis/algo/blur.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::algo::blur {

namespace {

constexpr std::uint32_t kNoBin = 256;

struct SurfaceSetup {
  std::int32_t r = 0;
  std::int64_t d = 1;   // window side, 2r + 1
  float f = 0.0f;       // fall-off width
  std::uint32_t q = 0;  // 8-bit half-window of the histogram
};

SurfaceSetup setup_of(float radius, float threshold) {
  SurfaceSetup s;
  s.r = base::sat_cast<std::int32_t>(std::round(base::nan_max(radius, 0.0f)));
  s.d = 2 * std::int64_t{s.r} + 1;
  s.f = (base::nan_max(threshold, 1.0f) / 255.0f) * 2.5f;
  s.q = std::min<std::uint32_t>(base::sat_cast<std::uint32_t>(std::ceil(s.f * 255.0f)), 255);
  return s;
}

float weight(float v, float c, float f) { return std::max(0.0f, 1.0f - std::abs(v - c) / f); }

// The source as the three methods read it: value 0 outside, and whether a
// pixel takes part (with alpha: inside the image and not transparent).
struct Window {
  const Image& img;
  bool alpha;
  std::size_t colours;

  bool inside(std::int32_t x, std::int32_t y) const { return img.rect.contains(x, y); }
  bool counts(std::int32_t x, std::int32_t y) const {
    if (!alpha) return true;
    return inside(x, y) && img.data[img.index(x, y) + img.channels - 1] > 0.0f;
  }
  float value(std::int32_t x, std::int32_t y, std::size_t c) const {
    return inside(x, y) ? img.data[img.index(x, y) + c] : 0.0f;
  }
};

Rect grown_by(const Rect& r, std::int32_t d) {
  return {base::sat_sub(r.x0, d), base::sat_sub(r.y0, d), base::sat_add(r.x1, d), base::sat_add(r.y1, d)};
}

bool exact_8bit(float v) {
  const float l = std::round(v * 255.0f);
  return l >= 0.0f && l <= 255.0f && l / 255.0f == v;
}

std::vector<float> surface_direct(const Window& w, const Rect& tile, const SurfaceSetup& s) {
  const Image& img = w.img;
  std::vector<float> out = img.crop(tile);
  std::size_t i = 0;
  for (std::int32_t y = tile.y0; y < tile.y1; ++y)
    for (std::int32_t x = tile.x0; x < tile.x1; ++x, i += img.channels)
      for (std::size_t c = 0; c < w.colours; ++c) {
        const float centre = out[i + c];
        float num = 0.0f, den = 0.0f;
        for (std::int64_t dy = -s.r; dy <= s.r; ++dy)
          for (std::int64_t dx = -s.r; dx <= s.r; ++dx) {
            const auto px = static_cast<std::int32_t>(x + dx), py = static_cast<std::int32_t>(y + dy);
            if (!w.counts(px, py)) continue;
            const float v = w.value(px, py, c);
            const float wt = weight(v, centre, s.f);
            num += wt * v;
            den += wt;
          }
        out[i + c] = den > 0.0f ? num / den : centre;
      }
  return out;
}

std::vector<float> surface_histogram(const Window& w, const Rect& tile, const SurfaceSetup& s) {
  const Image& img = w.img;
  std::vector<float> out = img.crop(tile);
  const Rect e = grown_by(tile, s.r);
  const auto ew = static_cast<std::size_t>(e.width()), eh = static_cast<std::size_t>(e.height());
  const auto tw = static_cast<std::size_t>(tile.width());
  const auto d = static_cast<std::size_t>(s.d);
  std::vector<std::uint16_t> bins(ew * eh);
  std::array<std::uint32_t, 257> hist{};
  for (std::size_t c = 0; c < w.colours; ++c) {
    for (std::size_t j = 0; j < eh; ++j)
      for (std::size_t i = 0; i < ew; ++i) {
        const auto x = static_cast<std::int32_t>(e.x0 + std::int64_t(i)),
                   y = static_cast<std::int32_t>(e.y0 + std::int64_t(j));
        std::uint32_t b = 0;
        if (!w.counts(x, y))
          b = kNoBin;
        else if (w.inside(x, y))
          b = static_cast<std::uint32_t>(std::round(w.value(x, y, c) * 255.0f));
        bins[j * ew + i] = static_cast<std::uint16_t>(b);
      }
    for (std::size_t ty = 0; ty < static_cast<std::size_t>(tile.height()); ++ty) {
      hist.fill(0);
      for (std::size_t j = ty; j < ty + d; ++j)
        for (std::size_t i = 0; i < d; ++i) ++hist[bins[j * ew + i]];
      for (std::size_t tx = 0; tx < tw; ++tx) {
        float& o = out[(ty * tw + tx) * img.channels + c];
        const float centre = o;
        const auto qc = static_cast<std::int64_t>(std::round(centre * 255.0f));
        const std::int64_t b0 = std::max<std::int64_t>(qc - s.q, 0), b1 = std::min<std::int64_t>(qc + s.q + 1, 256);
        double num = 0.0, den = 0.0;
        for (std::int64_t b = b0; b < b1; ++b) {
          const std::uint32_t count = hist[static_cast<std::size_t>(b)];
          if (count == 0) continue;
          const float bv = static_cast<float>(b) / 255.0f;
          const float wt = weight(bv, centre, s.f);
          num += static_cast<double>(bv * wt) * count;
          den += static_cast<double>(wt) * count;
        }
        o = den > 0.0 ? static_cast<float>(num / den) : centre;
        if (tx + 1 < tw)
          for (std::size_t j = ty; j < ty + d; ++j) {
            --hist[bins[j * ew + tx]];
            ++hist[bins[j * ew + tx + d]];
          }
      }
    }
  }
  return out;
}

// Prefix sums over ranks: count, sum and sum of squares per node.
class RankTree {
 public:
  explicit RankTree(std::size_t n) : n_(n), count_(n + 1), sum_(n + 1), sq_(n + 1) {}
  void update(std::size_t rank, double v, double sign) {
    for (std::size_t i = rank + 1; i <= n_; i += i & (~i + 1)) {
      count_[i] += sign;
      sum_[i] += sign * v;
      sq_[i] += sign * v * v;
    }
  }
  // Totals over ranks 0..k-1.
  void prefix(std::size_t k, double& n, double& s, double& p) const {
    n = s = p = 0.0;
    for (std::size_t i = k; i > 0; i -= i & (~i + 1)) {
      n += count_[i];
      s += sum_[i];
      p += sq_[i];
    }
  }

 private:
  std::size_t n_;
  std::vector<double> count_, sum_, sq_;
};

std::vector<float> surface_rank_tree(const Window& w, const Rect& tile, const SurfaceSetup& s) {
  const Image& img = w.img;
  std::vector<float> out = img.crop(tile);
  const Rect e = grown_by(tile, s.r);
  const auto ew = static_cast<std::size_t>(e.width()), eh = static_cast<std::size_t>(e.height());
  const auto tw = static_cast<std::size_t>(tile.width());
  const auto d = static_cast<std::size_t>(s.d);
  std::vector<std::uint8_t> counts(ew * eh);
  for (std::size_t j = 0; j < eh; ++j)
    for (std::size_t i = 0; i < ew; ++i)
      counts[j * ew + i] = w.counts(static_cast<std::int32_t>(e.x0 + std::int64_t(i)),
                                    static_cast<std::int32_t>(e.y0 + std::int64_t(j)));
  const double f = s.f;
  std::vector<float> samples(ew * eh), table;
  std::vector<std::uint32_t> ranks(ew * eh);
  for (std::size_t c = 0; c < w.colours; ++c) {
    for (std::size_t j = 0; j < eh; ++j)
      for (std::size_t i = 0; i < ew; ++i)
        samples[j * ew + i] = w.value(static_cast<std::int32_t>(e.x0 + std::int64_t(i)),
                                      static_cast<std::int32_t>(e.y0 + std::int64_t(j)), c);
    table = samples;
    std::sort(table.begin(), table.end(), [](float a, float b) { return base::total_less(a, b); });
    table.erase(std::unique(table.begin(), table.end(),
                            [](float a, float b) { return !base::total_less(a, b) && !base::total_less(b, a); }),
                table.end());
    for (std::size_t k = 0; k < samples.size(); ++k)
      ranks[k] = static_cast<std::uint32_t>(std::lower_bound(table.begin(), table.end(), samples[k],
                                                             [](float a, float b) { return base::total_less(a, b); }) -
                                            table.begin());
    RankTree tree(table.size());
    const auto add_column = [&](std::size_t col, std::size_t row0, double sign) {
      for (std::size_t j = row0; j < row0 + d; ++j) {
        const std::size_t k = j * ew + col;
        if (counts[k]) tree.update(ranks[k], samples[k], sign);
      }
    };
    for (std::size_t ty = 0; ty < static_cast<std::size_t>(tile.height()); ++ty) {
      for (std::size_t i = 0; i < d; ++i) add_column(i, ty, 1.0);
      for (std::size_t tx = 0; tx < tw; ++tx) {
        float& o = out[(ty * tw + tx) * img.channels + c];
        const float centre = o;
        const auto first = table.begin();
        // Ranks [lo, mid) hold c - F < v <= c, [mid, hi) hold c < v < c + F.
        const auto mid =
            std::upper_bound(first, table.end(), centre, [](float a, float b) { return base::total_less(a, b); });
        const auto lo = std::partition_point(first, mid, [&](float v) { return !((centre - v) / s.f < 1.0f); });
        const auto hi = std::partition_point(mid, table.end(), [&](float v) { return (v - centre) / s.f < 1.0f; });
        double n0, s0, p0, n1, s1, p1, n2, s2, p2;
        tree.prefix(static_cast<std::size_t>(lo - first), n0, s0, p0);
        tree.prefix(static_cast<std::size_t>(mid - first), n1, s1, p1);
        tree.prefix(static_cast<std::size_t>(hi - first), n2, s2, p2);
        const double nl = n1 - n0, sl = s1 - s0, pl = p1 - p0;
        const double nu = n2 - n1, su = s2 - s1, pu = p2 - p1;
        const double cc = centre;
        const double wsum = (nl * (f - cc) + sl + nu * (f + cc) - su) / f;
        const double vsum = ((f - cc) * sl + pl + (f + cc) * su - pu) / f;
        o = (nl + nu > 0.0 && wsum > 0.0) ? static_cast<float>(vsum / wsum) : centre;
        if (tx + 1 < tw) {
          add_column(tx, ty, -1.0);
          add_column(tx + d, ty, 1.0);
        }
      }
      for (std::size_t i = tw - 1; i < tw - 1 + d; ++i) add_column(i, ty, -1.0);
    }
  }
  return out;
}

}  // namespace

SurfaceMethod surface_method(const Image& img, const Rect& tile, bool alpha, float radius, float threshold) {
  const SurfaceSetup s = setup_of(radius, threshold);
  const Window w{img, alpha, alpha ? img.channels - 1 : img.channels};
  const Rect e = grown_by(tile, s.r).intersect(img.rect);
  bool all_8bit = true, all_finite = true;
  for (std::int32_t y = e.y0; y < e.y1 && (all_8bit || all_finite); ++y)
    for (std::int32_t x = e.x0; x < e.x1; ++x)
      for (std::size_t c = 0; c < w.colours; ++c) {
        const float v = img.data[img.index(x, y) + c];
        all_8bit = all_8bit && exact_8bit(v);
        all_finite = all_finite && std::isfinite(v);
      }
  if (s.d * s.d > 4 * s.d + 1 + 2 * std::int64_t{s.q} && all_8bit) return SurfaceMethod::Histogram;
  if (s.r > 9 && all_finite) return SurfaceMethod::RankTree;
  return SurfaceMethod::Direct;
}

std::vector<float> surface_by(SurfaceMethod method, const Image& img, const Rect& tile, bool alpha, float radius,
                              float threshold) {
  if (tile.is_empty() || img.channels == 0) return {};
  const SurfaceSetup s = setup_of(radius, threshold);
  const Window w{img, alpha, alpha ? img.channels - 1 : img.channels};
  switch (method) {
    case SurfaceMethod::Histogram:
      return surface_histogram(w, tile, s);
    case SurfaceMethod::RankTree:
      return surface_rank_tree(w, tile, s);
    case SurfaceMethod::Direct:
      break;
  }
  return surface_direct(w, tile, s);
}

std::vector<float> surface(const Image& img, const Rect& tile, bool alpha, float radius, float threshold) {
  return surface_by(surface_method(img, tile, alpha, radius, threshold), img, tile, alpha, radius, threshold);
}

}  // namespace quorvantis::algo::blur
