#include "quorvantis/algo/denoise.h"

#include <gtest/gtest.h>

#include "support.h"

namespace quorvantis::algo::denoise {
namespace {

using color::ColorMode;
using image::Image;

Image noisy(std::size_t n, const Rect& r = {-35, -35, 75, 75}) {
  return qvtest::image(r, n, [](auto x, auto y, auto c) { return 0.5f + 0.1f * (qvtest::noise(x, y, c) - 0.5f); });
}

TEST(ReduceNoise, NothingToDo) {
  const Image img = noisy(4);
  const Rect out{0, 0, 40, 40};
  EXPECT_EQ(reduce_noise(img, out, ColorMode::Rgb, true, Settings{}), img.crop(out));
  const Image grey = noisy(2);
  EXPECT_EQ(reduce_noise(grey, out, ColorMode::Grayscale, true, Settings{0, 0, 80, 0, false}), grey.crop(out));
  // JPEG only, at a pixel off the block edges: back up to rounding.
  const auto jpeg = reduce_noise(img, out, ColorMode::Rgb, true, Settings{0, 0, 0, 0, true});
  const Image jimg{jpeg, out, 4};
  for (std::size_t c = 0; c < 4; ++c)
    EXPECT_NEAR(jimg.data[jimg.index(3, 3) + c], img.data[img.index(3, 3) + c], 1e-6f);
}

TEST(ReduceNoise, AlphaKeptAndNoiseReduced) {
  const Image img = noisy(4);
  const Rect out{0, 0, 40, 40};
  const auto r = reduce_noise(img, out, ColorMode::Rgb, true, Settings{10, 0, 100, 0, false});
  const auto o = img.crop(out);
  double before = 0, after = 0;
  for (std::size_t i = 0; i + 4 < o.size(); i += 4) {
    ASSERT_EQ(r[i + 3], o[i + 3]);
    before += std::abs(o[i] - o[i + 4]);
    after += std::abs(r[i] - r[i + 4]);
  }
  EXPECT_LT(after, before * 0.5);
  // Lab and CMYK take the same road through their planes.
  for (ColorMode m : {ColorMode::Lab, ColorMode::Cmyk}) {
    const Image src = noisy(m == ColorMode::Cmyk ? 5 : 4);
    const auto v = reduce_noise(src, out, m, true, Settings{5, 50, 50, 20, true});
    ASSERT_EQ(v.size(), src.crop(out).size());
    for (float x : v) ASSERT_TRUE(std::isfinite(x));
  }
}

TEST(ReduceNoise, JpegEdgesOnly) {
  const Image img = noisy(1);
  const Rect out{0, 0, 40, 40};
  const auto r = reduce_noise(img, out, ColorMode::Grayscale, false, Settings{0, 0, 0, 0, true});
  for (std::int32_t y = 0; y < 40; ++y)
    for (std::int32_t x = 0; x < 40; ++x) {
      const bool edge = x % 8 == 0 || x % 8 == 7 || y % 8 == 0 || y % 8 == 7;
      const float before = img.data[img.index(x, y)], after = r[std::size_t(y * 40 + x)];
      if (!edge) {
        ASSERT_NEAR(after, before, 1e-6f) << x << "," << y;
      }
    }
  // Too small to deblock.
  const Image thin = noisy(1, Rect{0, 0, 40, 2});
  EXPECT_LT(qvtest::max_diff(reduce_noise(thin, thin.rect, ColorMode::Grayscale, false, Settings{0, 0, 0, 0, true}),
                             thin.data),
            1e-6f);
}

TEST(Guided, FlatStaysFlat) {
  const std::vector<float> flat(30 * 20, 0.37f);
  const auto q = guided(flat, flat, 30, 20, 0.01f, 4);
  for (float v : q) ASSERT_NEAR(v, 0.37f, 1e-6f);
}

}  // namespace
}  // namespace quorvantis::algo::denoise
