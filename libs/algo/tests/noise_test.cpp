// Add Noise, Median and Dust & Scratches.

#include "quorvantis/algo/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support.h"

namespace quorvantis::algo::noise {
namespace {

using image::Image;

TEST(AddNoise, AmountsAndAlpha) {
  const Image img = qvtest::image({0, 0, 40, 30}, 4,
                                  [](auto x, auto, auto c) { return c == 3 ? (x % 7 == 0 ? 0.0f : 1.0f) : 0.5f; });
  for (float amount : {0.0f, -20.0f})
    EXPECT_EQ(add(img, img.rect, true, Distribution::Uniform, false, amount, 1), img.data);
  const auto out = add(img, img.rect, true, Distribution::Uniform, false, 100, 9);
  bool changed = false;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    ASSERT_EQ(out[i + 3], img.data[i + 3]);
    for (std::size_t c = 0; c < 3; ++c) {
      if (img.data[i + 3] == 0.0f) {
        ASSERT_EQ(out[i + c], img.data[i + c]);
      }
      ASSERT_LE(std::abs(out[i + c] - 0.5f), 0.5f);
      changed = changed || out[i + c] != 0.5f;
    }
  }
  EXPECT_TRUE(changed);
}

TEST(AddNoise, PositionSeededAndMonochromatic) {
  const Image img = qvtest::image({-5, 3, 45, 33}, 3, [](auto x, auto y, auto c) { return qvtest::noise(x, y, c); });
  for (Distribution d : {Distribution::Uniform, Distribution::Gaussian}) {
    const auto all = add(img, img.rect, false, d, false, 60, 3);
    const Rect part{10, 10, 20, 25};
    const auto piece = add(img, part, false, d, false, 60, 3);
    EXPECT_EQ(piece, Image(all, img.rect, 3).crop(part));
    EXPECT_EQ(add(img, img.rect, false, d, false, 60, 3), all);
    EXPECT_NE(add(img, img.rect, false, d, false, 60, 4), all);
    const auto mono = add(img, img.rect, false, d, true, 60, 3);
    for (std::size_t i = 0; i < mono.size(); i += 3) {
      const float n = mono[i] - img.data[i];
      ASSERT_NEAR(mono[i + 1] - img.data[i + 1], n, 1e-6f);
      ASSERT_NEAR(mono[i + 2] - img.data[i + 2], n, 1e-6f);
    }
  }
}

TEST(AddNoise, GaussianSpread) {
  const Image img = qvtest::image({0, 0, 200, 200}, 1, [](auto, auto, auto) { return 0.0f; });
  const auto out = add(img, img.rect, false, Distribution::Gaussian, false, 100, 77);
  double s = 0, s2 = 0;
  for (float v : out) {
    s += v;
    s2 += double{v} * v;
  }
  const double mean = s / out.size(), sd = std::sqrt(s2 / out.size() - mean * mean);
  EXPECT_NEAR(mean, 0.0, 0.01);
  EXPECT_NEAR(sd, 0.25, 0.01);
}

TEST(Median, DiscWindow) {
  EXPECT_EQ(disc_half_widths(1), (std::vector<std::int32_t>{1, 1, 1}));
  EXPECT_EQ(disc_half_widths(2), (std::vector<std::int32_t>{1, 2, 2, 2, 1}));
  std::size_t n = 0;
  for (auto w : disc_half_widths(2)) n += 2 * std::size_t(w) + 1;
  EXPECT_EQ(n, 21u);
}

// The median by sorting the disc, outside samples counting 0.
std::vector<float> median_reference(const Image& img, const Rect& out, std::int32_t r, bool dust, float threshold) {
  const auto half = disc_half_widths(r);
  std::vector<float> res;
  for (std::int32_t y = out.y0; y < out.y1; ++y)
    for (std::int32_t x = out.x0; x < out.x1; ++x)
      for (std::size_t c = 0; c < img.channels; ++c) {
        std::vector<float> w;
        for (std::int32_t dy = -r; dy <= r; ++dy)
          for (std::int32_t dx = -half[std::size_t(dy + r)]; dx <= half[std::size_t(dy + r)]; ++dx)
            w.push_back(img.rect.contains(x + dx, y + dy) ? img.data[img.index(x + dx, y + dy) + c] : 0.0f);
        std::sort(w.begin(), w.end());
        const float m = w[(w.size() - 1) / 2];
        const float v = img.rect.contains(x, y) ? img.data[img.index(x, y) + c] : 0.0f;
        res.push_back(dust && std::abs(v - m) <= threshold / 255.0f ? v : m);
      }
  return res;
}

TEST(Median, EqualsTheSortedWindow) {
  const Image bytes = qvtest::image({0, 0, 37, 29}, 2, [](auto x, auto y, auto c) { return qvtest::noise8(x, y, c); });
  const Image floats = qvtest::image({0, 0, 37, 29}, 2, [](auto x, auto y, auto c) { return qvtest::noise(x, y, c); });
  const Rect out{-2, 3, 35, 27};  // reaching beyond the image on the left
  for (const Image* img : {&bytes, &floats})
    for (float radius : {0.5f, 1.0f, 2.0f, 3.4f, 6.0f})
      for (bool dust : {false, true}) {
        const auto r = std::int32_t(std::round(radius));
        EXPECT_EQ(median(*img, out, dust, radius, 30), median_reference(*img, out, r, dust, 30))
            << radius << " dust " << dust;
      }
  EXPECT_EQ(median(bytes, out, false, 0.4f, 0), bytes.crop(out));
}

TEST(Median, LevelsAreNotQuantised) {
  const Image bytes = qvtest::image({0, 0, 30, 30}, 1, [](auto x, auto y, auto c) { return qvtest::noise8(x, y, c); });
  // The same image as floats, and one with a few 16-bit values.
  Image sixteen = qvtest::image({0, 0, 30, 30}, 1,
                                [](auto x, auto, auto) { return x % 3 == 0 ? 0.25f : (x % 3 == 1 ? 0.5f : 0.75f); });
  sixteen.data[10] = 32769.0f / 65535.0f;
  const auto out = median(sixteen, sixteen.rect, false, 3, 0);
  for (float v : out) ASSERT_TRUE(v == 0.25f || v == 0.5f || v == 0.75f || v == 0.0f || v == sixteen.data[10]) << v;
  EXPECT_EQ(median(bytes, bytes.rect, false, 4, 0), median_reference(bytes, bytes.rect, 4, false, 0));
}

TEST(DustAndScratches, Thresholds) {
  const Image img = qvtest::image({0, 0, 20, 20}, 1, [](auto x, auto y, auto c) { return qvtest::noise8(x, y, c); });
  EXPECT_EQ(median(img, img.rect, true, 2, 255), img.data);
  const auto med = median(img, img.rect, false, 2, 0);
  const auto dust = median(img, img.rect, true, 2, 0);
  for (std::size_t i = 0; i < med.size(); ++i) ASSERT_EQ(dust[i], med[i] == img.data[i] ? img.data[i] : med[i]);
}

}  // namespace
}  // namespace quorvantis::algo::noise
