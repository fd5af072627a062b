// Distance fields of effect maps: the exact Euclidean transform (two
// separable passes of the parabola envelope) and the 5x5 chamfer.
//
// The exact transform hands every pixel with its nearest seed to a sink, so
// that the signed fields need no index array. The signed chamfer fields
// need distances alone and use a core without the nearest-seed bookkeeping
// of chamfer_from; the distances are the same.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/fx_maps.h"

namespace quorvantis::compose::effects {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

std::size_t checked_area(std::size_t width, std::size_t height, std::size_t length) {
  base::require(height == 0 || width <= SIZE_MAX / height, "map size overflows");
  base::require(length == width * height, "map values do not match its size");
  return length;
}

void check_map(const Map& m) { checked_area(m.width, m.height, m.values.size()); }

bool covered(float v) { return v > kCoverageThreshold; }

// ---- exact transform -------------------------------------------------------

struct Envelope {
  std::vector<std::uint32_t> v;
  std::vector<float> z;
  explicit Envelope(std::size_t n) : v(n), z(n + 1) {}
};

void dt1_raw(const float* f, float* d, std::uint32_t* v, float* z, std::uint32_t* nearest, std::size_t n) {
  if (n == 0) return;
  auto sq = [](std::uint64_t q) { return static_cast<float>(q * q); };
  auto meet = [&](std::uint64_t q, std::uint64_t p) {
    return ((sq(q) + f[q]) - (sq(p) + f[p])) / static_cast<float>(2 * (q - p));
  };
  std::size_t k = 0;
  v[0] = 0;
  z[0] = -kInf;
  z[1] = kInf;
  for (std::uint64_t q = 1; q < n; ++q) {
    float s = meet(q, v[k]);
    while (k > 0 && z[k] >= s) {
      --k;
      s = meet(q, v[k]);
    }
    if (k == 0 && z[0] >= s) {
      v[0] = static_cast<std::uint32_t>(q);
      z[0] = -kInf;
      z[1] = kInf;
    } else {
      ++k;
      v[k] = static_cast<std::uint32_t>(q);
      z[k] = s;
      z[k + 1] = kInf;
    }
  }
  k = 0;
  for (std::uint64_t q = 0; q < n; ++q) {
    while (static_cast<float>(q) > z[k + 1]) ++k;
    const std::uint64_t p = v[k];
    const std::uint64_t dq = q > p ? q - p : p - q;
    d[q] = sq(dq) + f[p];
    nearest[q] = static_cast<std::uint32_t>(p);
  }
}

// Calls sink(index, distance, xn, yn) for every pixel, in row order.
template <class Seed, class Sink>
void edt_core(std::size_t width, std::size_t height, Seed&& is_seed, Sink&& sink) {
  const std::size_t n = width * height;
  if (n == 0) return;
  base::require(width <= UINT32_MAX && height <= UINT32_MAX, "a distance map is at most 4294967295 pixels wide and high");
  // Squared column distances and the row of each one's seed; every entry is
  // written by the column pass.
  const auto g = std::make_unique_for_overwrite<float[]>(n);
  const auto row_of = std::make_unique_for_overwrite<std::uint32_t[]>(n);

  // Columns in strips so that every row of the source is read a cache line
  // at a time.
  constexpr std::size_t kStrip = 16;
  {
    std::vector<float> fs(kStrip * height), ds(kStrip * height);
    std::vector<std::uint32_t> ns(kStrip * height);
    Envelope env(height);
    for (std::size_t x0 = 0; x0 < width; x0 += kStrip) {
      const std::size_t cols = std::min(kStrip, width - x0);
      for (std::size_t y = 0; y < height; ++y)
        for (std::size_t c = 0; c < cols; ++c) fs[c * height + y] = is_seed(y * width + x0 + c) ? 0.0f : kFarDistance;
      for (std::size_t c = 0; c < cols; ++c)
        dt1_raw(fs.data() + c * height, ds.data() + c * height, env.v.data(), env.z.data(), ns.data() + c * height,
                height);
      for (std::size_t y = 0; y < height; ++y)
        for (std::size_t c = 0; c < cols; ++c) {
          g[y * width + x0 + c] = ds[c * height + y];
          row_of[y * width + x0 + c] = ns[c * height + y];
        }
    }
  }
  std::vector<float> d(width);
  std::vector<std::uint32_t> nx(width);
  Envelope env(width);
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t base = y * width;
    dt1_raw(g.get() + base, d.data(), env.v.data(), env.z.data(), nx.data(), width);
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t xn = nx[x];
      sink(base + x, std::sqrt(d[x]), xn, static_cast<std::size_t>(row_of[base + xn]));
    }
  }
}

// ---- chamfer -----------------------------------------------------------------

constexpr float kC1 = 1.0f;
constexpr float kC2 = 1.4142135f;
constexpr float kC5 = 2.236068f;

struct Step {
  std::int64_t dx, dy;
  float cost;
};
// The forward pass looks at these neighbours in this order; the backward
// pass at their negations.
constexpr std::array<Step, 8> kForward{{{-1, 0, kC1},
                                        {-1, -1, kC2},
                                        {0, -1, kC1},
                                        {1, -1, kC2},
                                        {-1, -2, kC5},
                                        {1, -2, kC5},
                                        {-2, -1, kC5},
                                        {2, -1, kC5}}};

// One pass, keeping the nearest index of the first strictly smaller
// candidate in neighbour order.
void chamfer_pass(float* dist, std::size_t* nearest, std::size_t width, std::size_t height, bool forward) {
  const auto w = static_cast<std::int64_t>(width);
  const auto h = static_cast<std::int64_t>(height);
  const std::int64_t sign = forward ? 1 : -1;
  std::array<std::int64_t, 8> offset{};
  for (std::size_t i = 0; i < 8; ++i) offset[i] = sign * (kForward[i].dy * w + kForward[i].dx);

  auto visit = [&](std::int64_t x, std::int64_t y) {
    const std::int64_t i = y * w + x;
    float d = dist[i];
    std::size_t from = 0;
    bool moved = false;
    const bool inner = x >= 2 && x < w - 2 && y >= 2 && y < h - 2;
    for (std::size_t k = 0; k < 8; ++k) {
      if (!inner) {
        const std::int64_t nx = x + sign * kForward[k].dx, ny = y + sign * kForward[k].dy;
        if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
      }
      const std::int64_t j = i + offset[k];
      const float c = kForward[k].cost + dist[j];
      if (d > c) {
        d = c;
        from = nearest[j];
        moved = true;
      }
    }
    if (moved) nearest[i] = from;
    dist[i] = d;
  };
  if (forward) {
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x) visit(x, y);
  } else {
    for (std::int64_t y = h - 1; y >= 0; --y)
      for (std::int64_t x = w - 1; x >= 0; --x) visit(x, y);
  }
}

// The distances alone. Only the minimum over the neighbours matters here,
// and it does not depend on the order they are looked at in (a NaN
// candidate never wins, a NaN pixel stays NaN), so each row first takes the
// minimum over the two rows already done, which vectorises, and then runs
// the one serial step along the row.
void chamfer_in_place(std::span<float> dist, std::size_t width, std::size_t height) {
  if (width == 0 || height == 0) return;
  std::vector<float> best(width);
  auto lower = [](float& m, float c) { m = c < m ? c : m; };
  for (int pass = 0; pass < 2; ++pass) {
    const bool forward = pass == 0;
    for (std::size_t t = 0; t < height; ++t) {
      const std::size_t y = forward ? t : height - 1 - t;
      float* row = dist.data() + y * width;
      const bool has1 = forward ? y >= 1 : y + 1 < height;
      const bool has2 = forward ? y >= 2 : y + 2 < height;
      const float* r1 = has1 ? dist.data() + (forward ? y - 1 : y + 1) * width : nullptr;
      const float* r2 = has2 ? dist.data() + (forward ? y - 2 : y + 2) * width : nullptr;
      std::fill(best.begin(), best.end(), kInf);
      auto edge = [&](std::size_t x) {
        float m = best[x];
        if (r1) {
          lower(m, kC1 + r1[x]);
          if (x >= 1) lower(m, kC2 + r1[x - 1]);
          if (x + 1 < width) lower(m, kC2 + r1[x + 1]);
          if (x >= 2) lower(m, kC5 + r1[x - 2]);
          if (x + 2 < width) lower(m, kC5 + r1[x + 2]);
        }
        if (r2) {
          if (x >= 1) lower(m, kC5 + r2[x - 1]);
          if (x + 1 < width) lower(m, kC5 + r2[x + 1]);
        }
        best[x] = m;
      };
      const std::size_t inner0 = std::min<std::size_t>(2, width);
      const std::size_t inner1 = width >= 4 ? width - 2 : inner0;
      for (std::size_t x = 0; x < inner0; ++x) edge(x);
      for (std::size_t x = inner1; x < width; ++x) edge(x);
      if (r1) {
        for (std::size_t x = inner0; x < inner1; ++x) {
          float m = kC1 + r1[x];
          lower(m, kC2 + r1[x - 1]);
          lower(m, kC2 + r1[x + 1]);
          lower(m, kC5 + r1[x - 2]);
          lower(m, kC5 + r1[x + 2]);
          best[x] = m;
        }
      }
      if (r2) {
        for (std::size_t x = inner0; x < inner1; ++x) {
          float m = best[x];
          lower(m, kC5 + r2[x - 1]);
          lower(m, kC5 + r2[x + 1]);
          best[x] = m;
        }
      }
      if (forward) {
        float prev = kInf;
        for (std::size_t x = 0; x < width; ++x) {
          float d = row[x];
          lower(d, best[x]);
          if (x > 0) lower(d, kC1 + prev);
          row[x] = prev = d;
        }
      } else {
        float prev = kInf;
        for (std::size_t x = width; x-- > 0;) {
          float d = row[x];
          lower(d, best[x]);
          if (x + 1 < width) lower(d, kC1 + prev);
          row[x] = prev = d;
        }
      }
    }
  }
}

// ---- signed fields -----------------------------------------------------------

std::vector<float> outside_chamfer(std::span<const float> c, std::size_t width, std::size_t height) {
  std::vector<float> d(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) d[i] = covered(c[i]) ? 1.0f - std::min(c[i], 1.0f) : kFarDistance;
  chamfer_in_place(d, width, height);
  for (std::size_t i = 0; i < c.size(); ++i) d[i] = covered(c[i]) ? -0.5f : d[i] - 0.5f;
  return d;
}

std::vector<float> outside_exact(std::span<const float> c, std::size_t width, std::size_t height) {
  std::vector<float> out(c.size());
  edt_core(
      width, height, [&](std::size_t i) { return covered(c[i]); },
      [&](std::size_t i, float dist, std::size_t xn, std::size_t yn) {
        if (covered(c[i])) {
          out[i] = -0.5f;
        } else {
          out[i] = dist - 0.5f + (1.0f - std::min(c[yn * width + xn], 1.0f));
        }
      });
  return out;
}

std::vector<float> inside_exact(std::span<const float> c, std::size_t width, std::size_t height) {
  std::vector<float> out(c.size());
  edt_core(
      width, height, [&](std::size_t i) { return !covered(c[i]); },
      [&](std::size_t i, float dist, std::size_t, std::size_t) { out[i] = covered(c[i]) ? dist - 0.5f : -0.5f; });
  return out;
}

std::vector<float> inside_chamfer(const Map& map) {
  const Map l = local_coverage(map);
  const std::span<const float> c = map.values;
  std::vector<float> d(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (!covered(c[i]))
      d[i] = 0.0f;
    else
      d[i] = l.values[i] < kOpaqueThreshold ? l.values[i] : kFarDistance;
  }
  chamfer_in_place(d, map.width, map.height);
  for (std::size_t i = 0; i < c.size(); ++i) d[i] = covered(c[i]) ? d[i] - 0.5f : -0.5f;
  return d;
}

// The largest of each value and its left and right neighbours, NaN ignored,
// outside the row 0.
void row_max3(const float* in, float* out, std::size_t w) {
  for (std::size_t x = 0; x < w; ++x) {
    float m = in[x];
    m = base::nan_max(m, x > 0 ? in[x - 1] : 0.0f);
    m = base::nan_max(m, x + 1 < w ? in[x + 1] : 0.0f);
    out[x] = m;
  }
}

}  // namespace

void dt1(std::span<const float> f, std::span<float> d, std::span<std::uint32_t> v, std::span<float> z,
         std::span<std::uint32_t> nearest) {
  const std::size_t n = f.size();
  base::require(n <= UINT32_MAX, "dt1 takes at most 4294967295 samples");
  base::require(d.size() == n && v.size() == n && nearest.size() == n && z.size() == n + 1,
                "dt1 needs d, v and nearest of n values and z of n + 1");
  dt1_raw(f.data(), d.data(), v.data(), z.data(), nearest.data(), n);
}

NearestField edt_nearest(std::span<const std::uint8_t> seeds, std::size_t width, std::size_t height) {
  const std::size_t n = checked_area(width, height, seeds.size());
  NearestField out{std::vector<float>(n), std::vector<std::size_t>(n)};
  edt_core(
      width, height, [&](std::size_t i) { return seeds[i] != 0; },
      [&](std::size_t i, float dist, std::size_t xn, std::size_t yn) {
        out.distances[i] = dist;
        out.nearest[i] = yn * width + xn;
      });
  return out;
}

NearestField chamfer_from(std::vector<float> initial, std::size_t width, std::size_t height) {
  const std::size_t n = checked_area(width, height, initial.size());
  NearestField out{std::move(initial), std::vector<std::size_t>(n)};
  for (std::size_t i = 0; i < n; ++i) out.nearest[i] = i;
  chamfer_pass(out.distances.data(), out.nearest.data(), width, height, true);
  chamfer_pass(out.distances.data(), out.nearest.data(), width, height, false);
  return out;
}

Map local_coverage(const Map& map) {
  check_map(map);
  Map out = map;
  const std::size_t w = map.width, h = map.height;
  if (w == 0 || h == 0) return out;
  // Rolling rows of horizontal maxima: above, this, below.
  std::vector<float> above(w, 0.0f), here(w), below(w, 0.0f);
  row_max3(map.values.data(), here.data(), w);
  for (std::size_t y = 0; y < h; ++y) {
    if (y + 1 < h)
      row_max3(map.values.data() + (y + 1) * w, below.data(), w);
    else
      std::fill(below.begin(), below.end(), 0.0f);
    const float* in = map.values.data() + y * w;
    float* o = out.values.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      const float v = in[x];
      if (!covered(v)) continue;
      const float m = base::nan_max(base::nan_max(here[x], above[x]), below[x]);
      o[x] = base::nan_min(v / m, 1.0f);
    }
    std::swap(above, here);
    std::swap(here, below);
  }
  return out;
}

std::vector<float> dist_outside_by(const Map& map, bool chamfer) {
  check_map(map);
  return chamfer ? outside_chamfer(map.values, map.width, map.height)
                 : outside_exact(map.values, map.width, map.height);
}

std::vector<float> dist_inside_by(const Map& map, bool chamfer) {
  check_map(map);
  return chamfer ? inside_chamfer(map) : inside_exact(map.values, map.width, map.height);
}

std::vector<float> distance_field(FieldKind kind, std::vector<float> coverage, std::size_t width, std::size_t height) {
  checked_area(width, height, coverage.size());
  if (kind == FieldKind::InsideOpaque)
    for (float& v : coverage) v = 1.0f - v;
  Map c{width, height, std::move(coverage)};
  switch (kind) {
    case FieldKind::OutsideExact: return dist_outside_by(c, false);
    case FieldKind::InsideExact: return dist_inside_by(c, false);
    case FieldKind::Outside:
    case FieldKind::InsideOpaque: return dist_outside_by(c, true);
    case FieldKind::Inside: return dist_inside_by(c, true);
    case FieldKind::OutsideNormalised: return dist_outside_by(local_coverage(c), true);
  }
  return dist_outside_by(c, true);
}

}  // namespace quorvantis::compose::effects
