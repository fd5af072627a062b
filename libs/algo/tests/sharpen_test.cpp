#include "quorvantis/algo/sharpen.h"

#include <gtest/gtest.h>

#include "quorvantis/algo/blur.h"
#include "support.h"

namespace quorvantis::algo::sharpen {
namespace {

using image::Image;

const Rect kTile{0, 0, 20, 16};
Image noisy(std::size_t n) {
  return qvtest::image({-8, -8, 28, 24}, n, [n](auto x, auto y, auto c) {
    if (n == 4 && c == 3) return (x + y) % 5 == 0 ? 0.0f : 0.8f;
    return qvtest::noise(x, y, c);
  });
}

TEST(Sharpen, FlatSource) {
  const Image flat = qvtest::image({-8, -8, 28, 24}, 2, [](auto, auto, auto c) { return c == 0 ? 0.3f : 1.0f; });
  EXPECT_LT(qvtest::max_diff(unsharp(flat, kTile, true, 150, 2, 0), flat.crop(kTile)), 1e-6f);
  EXPECT_LT(qvtest::max_diff(smart(flat, kTile, true, 150, 2, 50), flat.crop(kTile)), 1e-6f);
  const auto hp = high_pass(flat, kTile, true, 2);
  for (std::size_t i = 0; i < hp.size(); i += 2) {
    ASSERT_NEAR(hp[i], 0.5f, 1e-6f);
    ASSERT_EQ(hp[i + 1], 1.0f);
  }
}

TEST(Sharpen, Rules) {
  const Image img = noisy(3);
  const auto k = blur::gaussian_kernel(1.5f);
  const auto b = blur::conv_sep(img, kTile, k, k, false);
  const auto o = img.crop(kTile);
  const auto um = unsharp(img, kTile, false, 80, 1.5f, 20);
  const auto hp = high_pass(img, kTile, false, 1.5f);
  for (std::size_t i = 0; i < o.size(); ++i) {
    const float d = o[i] - b[i];
    ASSERT_EQ(um[i], 20.0f / 255.0f <= std::abs(d) + 0.000001f ? o[i] + d * 0.8f : o[i]);
    ASSERT_EQ(hp[i], d + 0.5f);
  }
  // Threshold 255 changes only differences of nearly 1; reduceNoise 0 is
  // Unsharp Mask with threshold 0.
  EXPECT_EQ(unsharp(img, kTile, false, 80, 1.5f, 255), o);
  EXPECT_EQ(smart(img, kTile, false, 80, 1.5f, 0), unsharp(img, kTile, false, 80, 1.5f, 0));
  EXPECT_NE(smart(img, kTile, false, 80, 1.5f, 100), unsharp(img, kTile, false, 80, 1.5f, 0));
}

TEST(Sharpen, TransparentPixelsAndTinyRadius) {
  const Image img = noisy(4);
  const auto o = img.crop(kTile);
  for (const auto& out :
       {unsharp(img, kTile, true, 200, 3, 0), smart(img, kTile, true, 200, 3, 30), high_pass(img, kTile, true, 3)})
    for (std::size_t i = 0; i < o.size(); i += 4) {
      ASSERT_EQ(out[i + 3], o[i + 3]);
      if (o[i + 3] == 0.0f) {
        for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(out[i + c], o[i + c]);
      }
    }
  // Below radius 0.05 the blur is the source.
  EXPECT_LT(qvtest::max_diff(unsharp(img, kTile, true, 200, 0.01f, 0), o), 1e-6f);
  const auto hp = high_pass(img, kTile, true, 0.01f);
  for (std::size_t i = 0; i < hp.size(); i += 4)
    if (o[i + 3] > 0) {
      ASSERT_NEAR(hp[i], 0.5f, 1e-6f);
    }
}

}  // namespace
}  // namespace quorvantis::algo::sharpen
