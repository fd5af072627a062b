// Box, Gaussian and guided smoothing of float planes, and the monotone curve
// table. Every running sum is double precision and walks its line in a fixed
// order, so a row or strip gives the same bits whichever thread computes it.

#include <algorithm>
#include <cmath>

#include "camera_raw_math.h"
#include "quorvantis/algo/camera_raw.h"
#include "quorvantis/algo/fxutil.h"
#include "quorvantis/algo/photo_util.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"

namespace quorvantis::algo::camera_raw {

namespace {

constexpr std::size_t kStrip = 256;

std::size_t clamp_index(std::int64_t i, std::size_t n) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(n) - 1));
}

// The sum of line[clamp(d)] for d in -r..r, d ascending. Beyond the line the
// edge values repeat; an outsize radius adds those runs as products so that
// a radius far beyond the line costs no more than the line.
template <class Get>
double window_sum(Get&& at, std::size_t n, std::uint32_t r) {
  const auto ri = static_cast<std::int64_t>(r);
  if (ri <= 4 * static_cast<std::int64_t>(n)) {
    double sum = 0.0;
    for (std::int64_t d = -ri; d <= ri; ++d) sum += at(clamp_index(d, n));
    return sum;
  }
  double sum = static_cast<double>(ri) * at(0);
  for (std::size_t i = 0; i < n; ++i) sum += at(i);
  return sum + static_cast<double>(ri - static_cast<std::int64_t>(n) + 1) * at(n - 1);
}

}  // namespace

std::vector<float> box_mean(std::span<const float> plane, std::size_t width, std::size_t height, std::uint32_t radius) {
  if (width == 0 || height == 0 || radius == 0) return {plane.begin(), plane.end()};
  base::require(plane.size() >= width * height, "plane holds fewer than width x height values");
  const std::span<const float> src = plane;
  const double d = 2.0 * static_cast<double>(radius) + 1.0;
  const auto ri = static_cast<std::int64_t>(radius);

  std::vector<float> tmp(width * height);
  photo_util::par_rows(std::span<float>(tmp), width, [&](std::size_t y, std::span<float> out) {
    const float* row = src.data() + y * width;
    double sum = window_sum([&](std::size_t i) { return row[i]; }, width, radius);
    // Between lo and hi both ends of the window lie inside the row.
    const auto wi = static_cast<std::int64_t>(width);
    const std::int64_t lo = std::min(ri, wi), hi = std::max(lo, wi - ri - 1);
    auto step = [&](std::int64_t xi) {
      out[static_cast<std::size_t>(xi)] = static_cast<float>(sum / d);
      sum += double{row[clamp_index(xi + ri + 1, width)]} - double{row[clamp_index(xi - ri, width)]};
    };
    std::int64_t xi = 0;
    for (; xi < lo; ++xi) step(xi);
    for (; xi < hi; ++xi) {
      out[static_cast<std::size_t>(xi)] = static_cast<float>(sum / d);
      sum += double{row[xi + ri + 1]} - double{row[xi - ri]};
    }
    for (; xi < wi; ++xi) step(xi);
  });

  // Strips of columns; each writes only its own columns of the result, so
  // they fill it in place.
  std::vector<float> out(width * height);
  const std::size_t strips = (width + kStrip - 1) / kStrip;
  base::par::for_each_index(strips, [&](std::size_t s) {
    const std::size_t x0 = s * kStrip;
    const std::size_t sw = std::min(kStrip, width - x0);
    std::vector<double> acc(sw);
    for (std::size_t c = 0; c < sw; ++c)
      acc[c] = window_sum([&](std::size_t y) { return tmp[y * width + x0 + c]; }, height, radius);
    for (std::size_t y = 0; y < height; ++y) {
      float* o = out.data() + y * width + x0;
      for (std::size_t c = 0; c < sw; ++c) o[c] = static_cast<float>(acc[c] / d);
      const auto yi = static_cast<std::int64_t>(y);
      const float* add = tmp.data() + clamp_index(yi + ri + 1, height) * width + x0;
      const float* sub = tmp.data() + clamp_index(yi - ri, height) * width + x0;
      for (std::size_t c = 0; c < sw; ++c) acc[c] += add[c] - sub[c];
    }
  });
  return out;
}

std::array<std::uint32_t, 3> gauss_radii(float sigma) { return fxutil::gauss_radii(sigma); }

std::vector<float> gauss(std::span<const float> plane, std::size_t width, std::size_t height, float sigma) {
  if (sigma < 0.3f) return {plane.begin(), plane.end()};
  const auto radii = gauss_radii(sigma);
  std::vector<float> cur = box_mean(plane, width, height, radii[0]);
  cur = box_mean(cur, width, height, radii[1]);
  return box_mean(cur, width, height, radii[2]);
}

namespace {

// Steps 1 to 4 of the guided filter: the box means of the coefficients a, b.
std::pair<std::vector<float>, std::vector<float>> guided_coefficients(std::span<const float> i,
                                                                      std::span<const float> p, std::size_t width,
                                                                      std::size_t height, std::uint32_t radius,
                                                                      float epsilon) {
  const std::size_t n = width * height;
  std::vector<float> mean_i = box_mean(i, width, height, radius);
  std::vector<float> mean_p = box_mean(p, width, height, radius);
  std::vector<float> prod(n);
  elementwise(prod, width, [&](std::size_t k) { return i[k] * p[k]; });
  std::vector<float> corr_ip = box_mean(prod, width, height, radius);
  elementwise(prod, width, [&](std::size_t k) { return i[k] * i[k]; });
  std::vector<float> corr_ii = box_mean(prod, width, height, radius);
  std::vector<float>& a = prod;
  elementwise(a, width, [&](std::size_t k) {
    return (corr_ip[k] - mean_p[k] * mean_i[k]) / (corr_ii[k] - mean_i[k] * mean_i[k] + epsilon);
  });
  std::vector<float>& b = corr_ip;
  elementwise(b, width, [&](std::size_t k) { return mean_p[k] - a[k] * mean_i[k]; });
  return {box_mean(a, width, height, radius), box_mean(b, width, height, radius)};
}

}  // namespace

std::vector<float> guided(std::span<const float> i, std::span<const float> p, std::size_t width, std::size_t height,
                          std::uint32_t radius, float epsilon) {
  base::require(i.size() >= width * height && p.size() >= width * height, "plane holds fewer than width x height values");
  auto [mean_a, mean_b] = guided_coefficients(i, p, width, height, radius, epsilon);
  std::vector<float>& q = mean_a;
  elementwise(q, width, [&](std::size_t k) { return mean_a[k] * i[k] + mean_b[k]; });
  return std::move(q);
}

std::vector<float> guided_fast(std::span<const float> i, std::span<const float> p, std::size_t width,
                               std::size_t height, std::uint32_t radius, float epsilon) {
  base::require(i.size() >= width * height && p.size() >= width * height, "plane holds fewer than width x height values");
  const std::uint32_t s = std::clamp<std::uint32_t>(radius / 8, 1, 8);
  if (s == 1 || width == 0 || height == 0) return guided(i, p, width, height, radius, epsilon);
  const std::size_t ws = (width + s - 1) / s, hs = (height + s - 1) / s;

  std::vector<float> si(ws * hs), sp(ws * hs);
  {
    std::vector<float> count(ws * hs);
    for (std::size_t y = 0; y < height; ++y) {
      const std::size_t row = (y / s) * ws;
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t c = row + x / s;
        si[c] += i[y * width + x];
        sp[c] += p[y * width + x];
        count[c] += 1.0f;
      }
    }
    for (std::size_t c = 0; c < ws * hs; ++c) {
      const float k = std::max(count[c], 1.0f);
      si[c] /= k;
      sp[c] /= k;
    }
  }
  const std::uint32_t rs = std::max<std::uint32_t>(radius / s, 1);
  auto [mean_a, mean_b] = guided_coefficients(si, sp, ws, hs, rs, epsilon);

  // Column positions are the same for every row: computed once.
  struct Tap {
    std::size_t x0, x1;
    float t;
  };
  const float sf = static_cast<float>(s);
  auto tap = [&](std::size_t v, std::size_t n) {
    const float f = clampf((static_cast<float>(v) + 0.5f) / sf - 0.5f, 0.0f, static_cast<float>(n - 1));
    const auto v0 = static_cast<std::size_t>(std::floor(f));
    return Tap{v0, std::min(v0 + 1, n - 1), f - static_cast<float>(v0)};
  };
  std::vector<Tap> cols(width);
  for (std::size_t x = 0; x < width; ++x) cols[x] = tap(x, ws);

  std::vector<float> q(width * height);
  photo_util::par_rows(std::span<float>(q), width, [&](std::size_t y, std::span<float> out) {
    const Tap ty = tap(y, hs);
    const float* a0 = mean_a.data() + ty.x0 * ws;
    const float* a1 = mean_a.data() + ty.x1 * ws;
    const float* b0 = mean_b.data() + ty.x0 * ws;
    const float* b1 = mean_b.data() + ty.x1 * ws;
    const float* guide = i.data() + y * width;
    for (std::size_t x = 0; x < out.size(); ++x) {
      const Tap& tx = cols[x];
      const float at = a0[tx.x0] + (a0[tx.x1] - a0[tx.x0]) * tx.t;
      const float ab = a1[tx.x0] + (a1[tx.x1] - a1[tx.x0]) * tx.t;
      const float bt = b0[tx.x0] + (b0[tx.x1] - b0[tx.x0]) * tx.t;
      const float bb = b1[tx.x0] + (b1[tx.x1] - b1[tx.x0]) * tx.t;
      const float av = at + (ab - at) * ty.t;
      const float bv = bt + (bb - bt) * ty.t;
      out[x] = av * guide[x] + bv;
    }
  });
  return q;
}

std::vector<float> curve_lut(std::span<const CurvePoint> points, std::size_t n) {
  std::vector<float> lut(n);
  const float last = static_cast<float>(n - 1);
  auto identity = [&] {
    for (std::size_t k = 0; k < n; ++k) lut[k] = static_cast<float>(k) / last;
    return lut;
  };
  if (points.size() < 2) return identity();

  std::vector<CurvePoint> sorted;
  sorted.reserve(points.size());
  for (const CurvePoint& p : points) sorted.push_back({p[0] / 255.0f, p[1] / 255.0f});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return base::total_less(a[0], b[0]); });
  std::vector<float> xs, ys;
  for (const CurvePoint& p : sorted) {
    if (!xs.empty() && std::fabs(p[0] - xs.back()) < 1e-6f) continue;
    xs.push_back(p[0]);
    ys.push_back(p[1]);
  }
  const std::size_t k_n = xs.size();
  if (k_n < 2) return identity();

  std::vector<float> d(k_n - 1), m(k_n);
  for (std::size_t k = 0; k + 1 < k_n; ++k) d[k] = (ys[k + 1] - ys[k]) / maxf(xs[k + 1] - xs[k], 1e-6f);
  m[0] = d[0];
  m[k_n - 1] = d[k_n - 2];
  for (std::size_t k = 1; k + 1 < k_n; ++k) m[k] = d[k - 1] * d[k] > 0.0f ? (d[k - 1] + d[k]) * 0.5f : 0.0f;
  for (std::size_t k = 0; k + 1 < k_n; ++k) {
    if (d[k] == 0.0f) {
      m[k] = 0.0f;
      m[k + 1] = 0.0f;
      continue;
    }
    const float alpha = m[k] / d[k], beta = m[k + 1] / d[k];
    const float h = alpha * alpha + beta * beta;
    if (h > 9.0f) {
      const float tau = 3.0f / std::sqrt(h);
      m[k] = tau * alpha * d[k];
      m[k + 1] = tau * beta * d[k];
    }
  }

  for (std::size_t e = 0; e < n; ++e) {
    const float u = static_cast<float>(e) / last;
    if (xs.front() >= u) {
      lut[e] = ys.front();
    } else if (xs.back() <= u) {
      lut[e] = ys.back();
    } else {
      std::size_t k = 0;
      while (k + 2 < k_n && !(xs[k + 1] >= u)) ++k;
      const float dx = xs[k + 1] - xs[k];
      const float t = (u - xs[k]) / dx;
      const float t2 = t * t, t3 = t2 * t;
      const float v = (2.0f * t3 - 3.0f * t2 + 1.0f) * ys[k] + (t3 - 2.0f * t2 + t) * dx * m[k] +
                      (-2.0f * t3 + 3.0f * t2) * ys[k + 1] + (t3 - t2) * dx * m[k + 1];
      lut[e] = clampf(v, 0.0f, 1.0f);
    }
  }
  return lut;
}

}  // namespace quorvantis::algo::camera_raw
