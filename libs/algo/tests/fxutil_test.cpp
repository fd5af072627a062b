#include "quorvantis/algo/fxutil.h"

#include <gtest/gtest.h>

#include <vector>

#include "support.h"

namespace quorvantis::algo::fxutil {
namespace {

TEST(BoxBlur, EdgesRepeat) {
  std::vector<float> row{0, 0, 3};
  box_blur_n(row, 3, 1, 1, 1);
  EXPECT_EQ(row, (std::vector<float>{0, 1, 2}));
  std::vector<float> column{0, 0, 3};
  box_blur_n(column, 1, 3, 1, 1);
  EXPECT_EQ(column, (std::vector<float>{0, 1, 2}));
}

TEST(BoxBlur, MatchesTheClampedMean) {
  const std::size_t w = 37, h = 29, n = 3;
  const std::uint32_t r = 4;
  const auto img = qvtest::image({0, 0, 37, 29}, n, [](auto x, auto y, auto c) { return qvtest::noise(x, y, c); });
  std::vector<float> buf = img.data;
  box_blur_n(buf, w, h, n, r);
  // The rows pass rounds to single precision before the columns pass.
  std::vector<float> rows(w * h * n);
  const auto at = [&](const std::vector<float>& v, long x, long y, std::size_t c) {
    x = std::clamp<long>(x, 0, long(w) - 1);
    y = std::clamp<long>(y, 0, long(h) - 1);
    return double{v[(std::size_t(y) * w + std::size_t(x)) * n + c]};
  };
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < n; ++c) {
        double s = 0;
        for (long d = -long(r); d <= long(r); ++d) s += at(img.data, long(x) + d, long(y), c);
        rows[(y * w + x) * n + c] = float(s / (2 * r + 1));
      }
  float worst = 0;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < n; ++c) {
        double s = 0;
        for (long d = -long(r); d <= long(r); ++d) s += at(rows, long(x), long(y) + d, c);
        worst = std::max(worst, std::abs(float(s / (2 * r + 1)) - buf[(y * w + x) * n + c]));
      }
  EXPECT_LT(worst, 1e-6f);
}

TEST(BoxBlur, ConstantStaysConstant) {
  std::vector<float> buf(40 * 30 * 2, 0.3f);
  gauss_blur_n(buf, 40, 30, 2, 7.5f);
  for (float v : buf) ASSERT_NEAR(v, 0.3f, 1e-6f);
}

TEST(GaussBlur, Radii) {
  struct Case {
    float sigma;
    std::array<std::uint32_t, 3> radii;
  };
  const Case cases[] = {{0.3f, {1, 0, 0}}, {0.5f, {1, 0, 0}}, {5, {4, 4, 5}}, {2.1f, {1, 2, 2}}, {100, {99, 99, 100}}};
  for (const Case& c : cases) EXPECT_EQ(gauss_radii(c.sigma), c.radii) << c.sigma;
}

TEST(GaussBlur, BelowThresholdDoesNothingAndHalfIsOneBox) {
  const auto img = qvtest::image({0, 0, 9, 7}, 1, [](auto x, auto y, auto c) { return qvtest::noise(x, y, c); });
  std::vector<float> a = img.data;
  gauss_blur_n(a, 9, 7, 1, 0.29f);
  EXPECT_EQ(a, img.data);
  std::vector<float> b = img.data, c = img.data;
  gauss_blur_n(b, 9, 7, 1, 0.5f);
  box_blur_n(c, 9, 7, 1, 1);
  EXPECT_EQ(b, c);
}

TEST(PremulWindow, AlphaFlag) {
  const image::Image img{{1, 0, 0, 0.5f}, Rect{0, 0, 1, 1}, 4};
  EXPECT_EQ(premul_window(img, img.rect, true), (std::vector<float>{0.5f, 0, 0, 0.5f}));
  EXPECT_EQ(premul_window(img, img.rect, false), (std::vector<float>{1, 0, 0, 0.5f}));
  EXPECT_EQ(premul_window(img, Rect{1, 0, 2, 1}, true), (std::vector<float>{0, 0, 0, 0}));
}

TEST(AddSamplePremul, CentresAndClamping) {
  const auto img = qvtest::image({2, 3, 6, 7}, 2, [](auto x, auto y, auto c) { return float(x * 10 + y + c * 0.5f); });
  std::vector<float> acc(2, 0.0f);
  add_sample_premul(img, img.rect, false, acc, 3.5f, 4.5f);
  EXPECT_EQ(acc, (std::vector<float>{34, 34.5f}));
  acc.assign(2, 0.0f);
  add_sample_premul(img, img.rect, false, acc, -40.0f, 5.5f);  // left of the area: column 2
  EXPECT_EQ(acc, (std::vector<float>{25, 25.5f}));
  acc.assign(2, 0.0f);
  add_sample_premul(img, img.rect, true, acc, 3.5f, 4.5f);
  EXPECT_EQ(acc, (std::vector<float>{34 * 34.5f, 34.5f}));
  add_sample_premul(img, img.rect, true, acc, std::numeric_limits<float>::infinity(), 4.5f);
  add_sample_premul(img, Rect{}, true, acc, 3.5f, 4.5f);
  EXPECT_EQ(acc, (std::vector<float>{34 * 34.5f, 34.5f}));
}

TEST(Luma, Modes) {
  using color::ColorMode;
  EXPECT_FLOAT_EQ(luma(ColorMode::Rgb, false, std::vector<float>{0, 1, 0}), 0.587f);
  EXPECT_EQ(luma(ColorMode::Grayscale, true, std::vector<float>{0.4f, 0.1f}), 0.4f);
  EXPECT_EQ(luma(ColorMode::Lab, false, std::vector<float>{0.7f, 0.2f, 0.9f}), 0.7f);
  EXPECT_FLOAT_EQ(luma(ColorMode::Multichannel, false, std::vector<float>{0, 0, 1}), 0.114f);
  // Plain CMYK without a colour space: (1 - c)(1 - k) per component.
  EXPECT_NEAR(luma(ColorMode::Cmyk, false, std::vector<float>{0, 0, 0, 0}), 1.0f, 0.02f);
}

}  // namespace
}  // namespace quorvantis::algo::fxutil
