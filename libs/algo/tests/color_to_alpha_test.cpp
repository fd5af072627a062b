// The Color to Alpha kernel: shares towards 0 and 1, the two thresholds,
// the key in grey, tiles it leaves alone.

#include <gtest/gtest.h>

#include "quorvantis/algo/color_to_alpha.h"

namespace quorvantis::algo {
namespace {

std::vector<float> run(std::vector<float> px, std::size_t channels, color::ColorMode mode, bool alpha, const Rgba& key,
                       float t, float q) {
  image::Image img;
  img.rect = Rect{0, 0, 1, 1};
  img.channels = channels;
  img.data = std::move(px);
  const KernelContext ctx{img.rect, mode, alpha};
  return color_to_alpha::color_to_alpha(img, img.rect, ctx, key, t, q);
}

TEST(ColorToAlphaKernel, PixelRule) {
  using color::ColorMode;
  struct Case {
    const char* name;
    std::vector<float> in;
    Rgba key;
    float t, q;
    std::vector<float> out;
  };
  const Case cases[] = {
      {"the key vanishes", {1, 1, 1, 1}, {1, 1, 1, 1}, 0, 1, {1, 1, 1, 0}},
      {"half way to black", {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}, 0, 1, {0, 0, 0, 0.5f}},
      {"largest share wins", {1, 0.6f, 0.2f, 1}, {1, 1, 1, 1}, 0, 1, {1, 0.5f, 0, 0.8f}},
      {"share above the key", {0.75f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, 0, 1, {1, 0.5f, 0.5f, 0.5f}},
      {"black key", {0.25f, 0, 0, 0.8f}, {0, 0, 0, 1}, 0, 1, {1, 0, 0, 0.2f}},
      {"at or under t: transparent key", {0.9f, 0.9f, 0.9f, 1}, {1, 1, 1, 1}, 0.2f, 1, {1, 1, 1, 0}},
      {"at or over q: unchanged", {0.5f, 0.5f, 0.5f, 0.7f}, {1, 1, 1, 1}, 0, 0.5f, {0.5f, 0.5f, 0.5f, 0.7f}},
      {"between: rescaled", {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}, 0.25f, 0.75f, {0, 0, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    const auto out = run(c.in, 4, ColorMode::Rgb, true, c.key, c.t, c.q);
    ASSERT_EQ(out.size(), c.out.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6f) << c.name << " " << i;
  }
  // Grey: the key becomes its luma; a white key turns mid grey half clear.
  const auto grey = run({0.5f, 1}, 2, ColorMode::Grayscale, true, {1, 1, 1, 1}, 0, 1);
  EXPECT_NEAR(grey[0], 0.0f, 1e-6f);
  EXPECT_NEAR(grey[1], 0.5f, 1e-6f);
  EXPECT_NEAR(color_to_alpha::key_components({1, 0, 0, 1}, ColorMode::Grayscale, 1)[0], 0.299f, 1e-6f);
  // Without alpha nothing changes.
  EXPECT_EQ(run({1, 1, 1}, 3, ColorMode::Rgb, false, {1, 1, 1, 1}, 0, 1), (std::vector<float>{1, 1, 1}));
}

}  // namespace
}  // namespace quorvantis::algo
