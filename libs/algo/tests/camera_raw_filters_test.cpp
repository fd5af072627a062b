#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "quorvantis/algo/camera_raw.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/base/par.h"
#include "support.h"

namespace camera_raw_filters_test {

using namespace quorvantis::algo::camera_raw;
namespace par = quorvantis::base::par;

std::vector<float> plane(std::size_t w, std::size_t h, std::uint32_t seed = 1) {
  std::vector<float> p(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      p[y * w + x] = qvtest::noise(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0, seed);
  return p;
}

std::size_t clamp_at(std::int64_t i, std::size_t n) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(n) - 1));
}

// The mean over the clamped square, summed directly.
std::vector<float> brute_box(const std::vector<float>& p, std::size_t w, std::size_t h, std::uint32_t r) {
  std::vector<float> out(w * h);
  const auto ri = static_cast<std::int64_t>(r);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      double s = 0;
      for (std::int64_t dy = -ri; dy <= ri; ++dy)
        for (std::int64_t dx = -ri; dx <= ri; ++dx)
          s += p[clamp_at(static_cast<std::int64_t>(y) + dy, h) * w + clamp_at(static_cast<std::int64_t>(x) + dx, w)];
      out[y * w + x] = static_cast<float>(s / ((2.0 * r + 1) * (2.0 * r + 1)));
    }
  return out;
}

// The guided filter pixel by pixel: every window statistic summed directly.
std::vector<float> brute_guided(const std::vector<float>& i, const std::vector<float>& p, std::size_t w,
                                std::size_t h, std::uint32_t r, float eps) {
  std::vector<float> ip(w * h), ii(w * h);
  for (std::size_t k = 0; k < w * h; ++k) {
    ip[k] = i[k] * p[k];
    ii[k] = i[k] * i[k];
  }
  const auto mi = brute_box(i, w, h, r), mp = brute_box(p, w, h, r);
  const auto cip = brute_box(ip, w, h, r), cii = brute_box(ii, w, h, r);
  std::vector<float> a(w * h), b(w * h);
  for (std::size_t k = 0; k < w * h; ++k) {
    a[k] = (cip[k] - mp[k] * mi[k]) / (cii[k] - mi[k] * mi[k] + eps);
    b[k] = mp[k] - a[k] * mi[k];
  }
  const auto ma = brute_box(a, w, h, r), mb = brute_box(b, w, h, r);
  std::vector<float> q(w * h);
  for (std::size_t k = 0; k < w * h; ++k) q[k] = ma[k] * i[k] + mb[k];
  return q;
}

TEST(CameraRawFilters, BoxMeanEqualsDirectSums) {
  struct Case {
    std::size_t w, h;
    std::uint32_t r;
  } cases[] = {{1, 1, 1}, {7, 5, 1}, {13, 9, 3}, {5, 4, 10}, {300, 3, 2}, {600, 2, 7}, {3, 40, 5}};
  for (const Case& c : cases) {
    const auto p = plane(c.w, c.h);
    const auto got = box_mean(p, c.w, c.h, c.r);
    EXPECT_LE(qvtest::max_diff(got, brute_box(p, c.w, c.h, c.r)), 2e-7f) << c.w << "x" << c.h << " r" << c.r;
  }
}

TEST(CameraRawFilters, BoxMeanZeroSizesReturnTheInput) {
  const auto p = plane(6, 4);
  EXPECT_EQ(box_mean(p, 6, 4, 0), p);
  EXPECT_EQ(box_mean(p, 0, 4, 3), p);
  EXPECT_EQ(box_mean(p, 6, 0, 3), p);
  // A plane shorter than its size is a caller's mistake.
  EXPECT_THROW(box_mean(p, 6, 5, 1), quorvantis::base::ContractViolation);
  EXPECT_THROW(guided_fast(p, p, 7, 4, 20, 0.1f), quorvantis::base::ContractViolation);
}

TEST(CameraRawFilters, OutsizeRadiusRepeatsTheEdges) {
  // Far beyond the line, the window is the edge value repeated: the mean
  // tends to the mean of the two edge values.
  const std::vector<float> p = {0.0f, 0.5f, 1.0f};
  const auto got = box_mean(p, 3, 1, 4000000000u);
  for (float v : got) EXPECT_NEAR(v, 0.5f, 1e-6f);
}

TEST(CameraRawFilters, ConstantPlanesStayConstant) {
  const std::size_t w = 37, h = 23;
  const std::vector<float> c(w * h, 0.625f);
  for (const auto& out : {box_mean(c, w, h, 9), gauss(c, w, h, 4.0f), guided(c, c, w, h, 5, 0.01f),
                          guided_fast(c, c, w, h, 40, 0.01f)})
    for (float v : out) ASSERT_NEAR(v, 0.625f, 1e-6f);
}

TEST(CameraRawFilters, GaussRadiiForSigma) {
  struct Case {
    float sigma;
    std::array<std::uint32_t, 3> radii;
  } cases[] = {{0.3f, {1, 0, 0}}, {0.5f, {1, 0, 0}}, {1.0f, {0, 0, 1}}, {1.5f, {1, 1, 1}},
               {2.0f, {1, 1, 2}}, {3.0f, {2, 2, 3}}, {10.0f, {9, 9, 10}}};
  for (const Case& c : cases) EXPECT_EQ(gauss_radii(c.sigma), c.radii) << c.sigma;
}

TEST(CameraRawFilters, GaussIsThreeBoxMeans) {
  const std::size_t w = 40, h = 30;
  const auto p = plane(w, h);
  EXPECT_EQ(gauss(p, w, h, 0.29f), p);
  EXPECT_EQ(gauss(p, w, h, 0.5f), box_mean(p, w, h, 1));
  EXPECT_EQ(gauss(p, w, h, 1.0f), box_mean(p, w, h, 1));
  EXPECT_EQ(gauss(p, w, h, 3.0f), box_mean(box_mean(box_mean(p, w, h, 2), w, h, 2), w, h, 3));
}

TEST(CameraRawFilters, GuidedEqualsThePerPixelReference) {
  struct Case {
    std::size_t w, h;
    std::uint32_t r;
    float eps;
  } cases[] = {{9, 7, 1, 0.01f}, {20, 11, 3, 0.001f}, {6, 5, 8, 0.1f}};
  for (const Case& c : cases) {
    const auto i = plane(c.w, c.h, 3), p = plane(c.w, c.h, 4);
    EXPECT_LE(qvtest::max_diff(guided(i, p, c.w, c.h, c.r, c.eps), brute_guided(i, p, c.w, c.h, c.r, c.eps)), 2e-5f)
        << c.w << "x" << c.h << " r" << c.r;
  }
}

TEST(CameraRawFilters, GuidedFastMatchesGuidedBelowSixteen) {
  const std::size_t w = 50, h = 37;
  const auto i = plane(w, h, 5), p = plane(w, h, 6);
  for (std::uint32_t r : {1u, 7u, 15u}) EXPECT_EQ(guided_fast(i, p, w, h, r, 0.02f), guided(i, p, w, h, r, 0.02f)) << r;
}

// A guide that is constant on each s x s block reduces exactly, and then the
// subsampled filter equals the guided filter of the reduced grid, spread
// back by the same bilinear taps.
TEST(CameraRawFilters, GuidedFastWorksOnTheReducedGrid) {
  struct Case {
    std::uint32_t radius, factor, small_radius;
    std::size_t w, h;
  } cases[] = {{16, 2, 8, 37, 21}, {100, 8, 12, 70, 45}, {63, 7, 9, 50, 29}};
  for (const Case& c : cases) {
    const std::size_t ws = (c.w + c.factor - 1) / c.factor, hs = (c.h + c.factor - 1) / c.factor;
    const auto small = plane(ws, hs, 7);
    std::vector<float> full(c.w * c.h);
    for (std::size_t y = 0; y < c.h; ++y)
      for (std::size_t x = 0; x < c.w; ++x) full[y * c.w + x] = small[(y / c.factor) * ws + x / c.factor];
    const auto fast = guided_fast(full, full, c.w, c.h, c.radius, 0.01f);
    const auto ref = guided(small, small, ws, hs, c.small_radius, 0.01f);
    // The guided output equals a_mean * I + b_mean; at block centres of odd
    // factors the taps land on the cell itself.
    if (c.factor % 2 == 1) {
      for (std::size_t Y = 0; Y < hs; ++Y)
        for (std::size_t X = 0; X < ws; ++X) {
          const std::size_t x = X * c.factor + c.factor / 2, y = Y * c.factor + c.factor / 2;
          if (x >= c.w || y >= c.h) continue;
          EXPECT_NEAR(fast[y * c.w + x], ref[Y * ws + X], 1e-5f) << X << "," << Y;
        }
    }
    for (float v : fast) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(CameraRawFilters, FiltersGiveTheSameBitsOnAnyThreadCount) {
  const std::size_t w = 700, h = 90;
  const auto i = plane(w, h, 8), p = plane(w, h, 9);
  auto run = [&] {
    std::vector<std::vector<float>> out;
    out.push_back(box_mean(p, w, h, 6));
    out.push_back(gauss(p, w, h, 3.3f));
    out.push_back(guided(i, p, w, h, 4, 0.01f));
    out.push_back(guided_fast(i, p, w, h, 40, 0.01f));
    return out;
  };
  std::vector<std::vector<float>> one;
  {
    par::ThreadLimit limit(1);
    one = run();
  }
  EXPECT_EQ(run(), one);
}

TEST(CameraRawCurveLut, TablesFromPoints) {
  auto identity = [](std::size_t n) {
    std::vector<float> t(n);
    for (std::size_t k = 0; k < n; ++k) t[k] = static_cast<float>(k) / static_cast<float>(n - 1);
    return t;
  };
  EXPECT_EQ(curve_lut({}, 256), identity(256));
  const std::vector<CurvePoint> one = {{30, 200}};
  EXPECT_EQ(curve_lut(one, 256), identity(256));
  const std::vector<CurvePoint> diagonal = {{0, 0}, {255, 255}};
  EXPECT_LE(qvtest::max_diff(curve_lut(diagonal, 1024), identity(1024)), 1e-6f);

  // Order of the given points does not matter; at equal x the first given stays.
  const std::vector<CurvePoint> sorted = {{0, 10}, {64, 90}, {128, 100}, {255, 250}};
  const std::vector<CurvePoint> shuffled = {{128, 100}, {0, 10}, {255, 250}, {64, 90}};
  EXPECT_EQ(curve_lut(shuffled, 256), curve_lut(sorted, 256));
  const std::vector<CurvePoint> twice = {{0, 0}, {100, 40}, {100, 200}, {255, 255}};
  const std::vector<CurvePoint> first = {{0, 0}, {100, 40}, {255, 255}};
  EXPECT_EQ(curve_lut(twice, 256), curve_lut(first, 256));

  // Flat beyond the end points, unclamped there.
  const std::vector<CurvePoint> inner = {{64, 20}, {192, 230}};
  const auto t = curve_lut(inner, 256);
  for (std::size_t k = 0; k <= 64; ++k) EXPECT_EQ(t[k], 20.0f / 255.0f) << k;
  for (std::size_t k = 192; k < 256; ++k) EXPECT_EQ(t[k], 230.0f / 255.0f) << k;
}

TEST(CameraRawCurveLut, OvershootIsLimitedToStayMonotone) {
  // Tangent ratios well above 3 on the steep middle segment.
  const std::vector<CurvePoint> pts = {{0, 0}, {100, 2}, {110, 250}, {255, 255}};
  const auto t = curve_lut(pts, 1024);
  for (std::size_t k = 1; k < t.size(); ++k) {
    ASSERT_GE(t[k], t[k - 1]) << k;
    ASSERT_GE(t[k], 0.0f);
    ASSERT_LE(t[k], 1.0f);
  }
  // Values past 0..1 from the cubic are clamped.
  const std::vector<CurvePoint> high = {{0, 0}, {128, 255}, {255, 0}};
  for (float v : curve_lut(high, 256)) {
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
}

}  // namespace camera_raw_filters_test
