// The Gaussian of the blur family, on planes and on surfaces. The tent's own
// tests are the compositor's effect-map tests, which run it under its map
// names.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raster/blur.h"

namespace quorvantis::raster::blur {
namespace blur_test {

constexpr PixelFormat kGrayF32{color::ColorMode::Grayscale, color::SampleType::F32, false};
constexpr PixelFormat kRgbF32{color::ColorMode::Rgb, color::SampleType::F32, false};

std::vector<float> noise_plane(std::size_t n, std::uint32_t seed) {
  std::vector<float> v(n);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 16777216.0f;
  }
  return v;
}

// The 2-D convolution with the kernel's outer product, taps outside the
// plane reading 0, in doubles.
std::vector<float> gaussian_reference(const std::vector<float>& v, std::size_t w, std::size_t h, float sigma) {
  const std::vector<float> k = gaussian_kernel(sigma);
  const auto half = static_cast<std::int64_t>(k.size() / 2);
  std::vector<float> out(v.size());
  for (std::int64_t y = 0; y < std::int64_t(h); ++y)
    for (std::int64_t x = 0; x < std::int64_t(w); ++x) {
      double acc = 0;
      for (std::int64_t j = -half; j <= half; ++j)
        for (std::int64_t i = -half; i <= half; ++i) {
          const std::int64_t sx = x + i, sy = y + j;
          if (sx < 0 || sy < 0 || sx >= std::int64_t(w) || sy >= std::int64_t(h)) continue;
          acc += double(k[std::size_t(i + half)]) * double(k[std::size_t(j + half)]) * v[std::size_t(sy) * w + std::size_t(sx)];
        }
      out[std::size_t(y) * w + std::size_t(x)] = float(acc);
    }
  return out;
}

std::vector<float> read_all(const Surface& s, const Rect& r) { return s.read_region(r).value(); }

TEST(Gaussian, KernelIsNormalisedAndSymmetric) {
  for (float sigma : {0.1f, 0.5f, 2.0f, 7.3f}) {
    const std::vector<float> k = gaussian_kernel(sigma);
    EXPECT_EQ(k.size(), 2 * std::size_t(std::ceil(3.0 * sigma)) + 1) << sigma;
    EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-6) << sigma;
    for (std::size_t i = 0; i < k.size() / 2; ++i) EXPECT_EQ(k[i], k[k.size() - 1 - i]) << sigma;
    EXPECT_GT(k[k.size() / 2], k[0]) << sigma;
  }
  EXPECT_EQ(gaussian_kernel(std::numeric_limits<float>::infinity()).size(), gaussian_kernel(kMaxSigma).size());
}

TEST(Gaussian, PlaneIsTheSeparableKernelConvolution) {
  const std::size_t w = 23, h = 17;
  const std::vector<float> source = noise_plane(w * h, 3);
  for (float sigma : {0.1f, 1.0f, 2.5f, 6.0f}) {
    std::vector<float> v = source;
    ASSERT_TRUE(gaussian_plane_with(v, w, h, sigma, interrupt::default_hooks()));
    const std::vector<float> expect = gaussian_reference(source, w, h, sigma);
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_NEAR(v[i], expect[i], 2e-6f) << sigma << " @" << i;
  }
}

TEST(Gaussian, DeviationsThatDoNotBlurAndBadPlanes) {
  const std::vector<float> source = noise_plane(12 * 5, 8);
  for (float sigma : {0.0f, 0.099f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    std::vector<float> v = source;
    ASSERT_TRUE(gaussian_plane_with(v, 12, 5, sigma, interrupt::default_hooks()));
    EXPECT_EQ(v, source) << sigma;
  }
  std::vector<float> wrong(10);
  EXPECT_THROW((void)gaussian_plane_with(wrong, 3, 3, 2.0f, interrupt::default_hooks()), base::ContractViolation);
}

TEST(Gaussian, ThreadCountDoesNotChangeResults) {
  const std::vector<float> source = noise_plane(301 * 97, 4);
  const auto run = [&](std::size_t threads) {
    base::par::ThreadLimit limit(threads);
    std::vector<float> v = source;
    EXPECT_TRUE(gaussian_plane_with(v, 301, 97, 3.5f, interrupt::default_hooks()));
    return v;
  };
  EXPECT_EQ(run(1), run(4));
}

// A lit square near a corner of the region, src content just outside the
// region (which must not bleed in), old dst pixels inside and outside it.
struct SurfaceCase {
  Surface src = Surface::create(kGrayF32);
  Surface dst = Surface::create(kGrayF32);
  Rect region{0, 0, 300, 280};
  SurfaceCase() {
    const float one = 1.0f, half = 0.5f;
    src.fill_rect(Rect{4, 6, 20, 14}, std::span<const float>(&one, 1));
    src.fill_rect(Rect{-40, 0, -1, 50}, std::span<const float>(&one, 1));  // outside the region
    dst.fill_rect(Rect{250, 200, 290, 270}, std::span<const float>(&half, 1));
    dst.fill_rect(Rect{400, 0, 410, 10}, std::span<const float>(&half, 1));
  }
};

TEST(Gaussian, SurfaceBlursTheRegionAlone) {
  SurfaceCase c;
  const Surface before = c.dst;
  ASSERT_TRUE(gaussian_with(c.dst, c.src, Gaussian{2.0f}, c.region, interrupt::default_hooks()));

  std::vector<float> plane = read_all(c.src, c.region);
  ASSERT_TRUE(gaussian_plane_with(plane, 300, 280, 2.0f, interrupt::default_hooks()));
  EXPECT_EQ(read_all(c.dst, c.region), plane);
  // Beyond the region dst keeps its pixels; its old pixels within the region
  // far from src's content are cleared and their tiles dropped.
  EXPECT_EQ(read_all(c.dst, Rect{400, 0, 410, 10}), read_all(before, Rect{400, 0, 410, 10}));
  for (const auto& [coord, tile] : c.dst.tiles()) EXPECT_TRUE(coord.tx >= 0 && coord.ty == 0) << coord.tx;

  // A deviation that does not blur copies the region.
  ASSERT_TRUE(gaussian_with(c.dst, c.src, Gaussian{0.0f}, c.region, interrupt::default_hooks()));
  EXPECT_EQ(read_all(c.dst, c.region), read_all(c.src, c.region));
}

TEST(Gaussian, SurfaceChannelsBlurApart) {
  Surface src = Surface::create(kRgbF32), dst = Surface::create(kRgbF32);
  const float colour[3] = {1.0f, 0.25f, 0.0f};
  src.fill_rect(Rect{5, 5, 9, 7}, colour);
  const Rect region{0, 0, 16, 12};
  ASSERT_TRUE(gaussian_with(dst, src, Gaussian{1.5f}, region, interrupt::default_hooks()));
  const std::vector<float> rgb = read_all(dst, region);
  std::vector<float> red(region.area());
  for (std::size_t i = 0; i < red.size(); ++i) red[i] = rgb[i * 3] * 0.25f;
  for (std::size_t i = 0; i < red.size(); ++i) {
    EXPECT_NEAR(rgb[i * 3 + 1], red[i], 1e-7f) << i;
    EXPECT_EQ(rgb[i * 3 + 2], 0.0f) << i;
  }
  Surface grey = Surface::create(kGrayF32);
  EXPECT_THROW((void)gaussian_with(grey, src, Gaussian{1.5f}, region, interrupt::default_hooks()),
               base::ContractViolation);
}

TEST(Gaussian, CancelledLeavesDstAsItWas) {
  SurfaceCase c;
  const Surface before = c.dst;
  std::atomic<int> polls{0};
  auto cancel_later = [&] { return ++polls > 5; };
  auto ignore = [](float) {};
  const auto r = gaussian_with(c.dst, c.src, Gaussian{2.0f}, c.region, interrupt::Hooks{cancel_later, ignore});
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<interrupt::Cancelled>(r.error()));
  EXPECT_EQ(c.dst, before);
}

}  // namespace blur_test
}  // namespace quorvantis::raster::blur
