#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adjust_test_support.h"

namespace quorvantis::compose::adjust {
namespace adjust_color_test {

using namespace test;

// Family rows: reds, yellows, greens, cyans, blues, magentas, whites, neutrals, blacks.
da::SelectiveColor selective(bool relative, std::size_t family, std::array<float, 4> cmyk) {
  da::SelectiveColor s{relative, {}};
  s.adjustments[family] = cmyk;
  return s;
}

TEST(ColorKinds, Examples) {
  const da::ColorBalance red_midtones{{}, {100, 0, 0}, {}, false};
  const Example cases[] = {
      {"selective: red with reds cyan +100, absolute",
       selective(false, 0, {100, 0, 0, 0}),
       kRgb8,
       {1, 0, 0},
       {0, 0, 0}},
      {"selective: red carries no red ink to scale", selective(true, 0, {100, 0, 0, 0}), kRgb8, {1, 0, 0}, {1, 0, 0}},
      {"selective: red is not yellow", selective(false, 1, {100, 100, 100, 100}), kRgb8, {1, 0, 0}, {1, 0, 0}},
      {"selective: mid grey is all neutral", selective(false, 7, {0, 0, 0, 50}), kRgb8, {0.5f, 0.5f, 0.5f}, {0, 0, 0}},
      {"selective: mid grey is not white or black",
       da::SelectiveColor{false, {{{}, {}, {}, {}, {}, {}, {100, 100, 100, 100}, {}, {100, 100, 100, 100}}}},
       kRgb8,
       {0.5f, 0.5f, 0.5f},
       {0.5f, 0.5f, 0.5f}},
      {"selective: dark grey is 0.6 black and 0.4 neutral",
       da::SelectiveColor{false, {{{}, {}, {}, {}, {}, {}, {}, {0, 10, 0, 0}, {10, 0, 0, 0}}}},
       kRgb8,
       {0.2f, 0.2f, 0.2f},
       {0.14f, 0.16f, 0.2f}},
      {"selective: relative scales by the ink",
       selective(true, 7, {0, 0, 0, 50}),
       kRgb8,
       {0.5f, 0.5f, 0.5f},
       {0.25f, 0.25f, 0.25f}},
      {"selective: negative removes ink", selective(false, 1, {0, 0, -50, 0}), kRgb8, {1, 1, 0}, {1, 1, 0.5f}},
      {"balance: mid grey, midtones red +100", red_midtones, kRgb8, {0.5f, 0.5f, 0.5f}, {1, 0.5f, 0.5f}},
      {"balance: white sees only highlights",
       da::ColorBalance{{100, 100, 100}, {100, 100, 100}, {0, 0, -40}, false},
       kRgb8,
       {1, 1, 1},
       {1, 1, 0.8f}},
      {"black & white: yellow takes the yellows weight", da::BlackWhite{}, kRgb8, {1, 1, 0}, {0.6f, 0.6f, 0.6f}},
      {"black & white: blue", da::BlackWhite{}, kRgb8, {0, 0, 1}, {0.2f, 0.2f, 0.2f}},
      {"black & white: tint",
       da::BlackWhite{{}, std::array<float, 3>{1.0f, 0.5f, 0.0f}},
       kRgb8,
       {0.5f, 0.5f, 0.5f},
       {0.75f, 0.5f, 0.25f}},
      {"black & white clamps",
       da::BlackWhite{{300, 300, 300, 300, 300, 300}, std::nullopt},
       kRgb8,
       {1, 0, 0},
       {1, 1, 1}},
      {"mixer: identity clamps outside 0..1", da::ChannelMixer{}, kFloat, {1.5f, -0.5f, 0.25f}, {1, 0, 0.25f}},
      {"mixer: rows and constants",
       da::ChannelMixer{{{{0, 1, 0, 0}, {0, 0, 0, 0.3f}, {0.5f, 0.5f, 0, 0}}}, false},
       kRgb8,
       {0.2f, 0.4f, 0.6f},
       {0.4f, 0.3f, 0.3f}},
      {"mixer: monochrome uses row 0 only",
       da::ChannelMixer{{{{0.4f, 0.4f, 0.2f, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}}, true},
       kRgb8,
       {0.5f, 1.0f, 0.0f},
       {0.6f, 0.6f, 0.6f}},
  };
  expect_examples(cases);
}

TEST(ColorKinds, ColorBalancePreservesLuma) {
  const Rgb out = run1(da::ColorBalance{{}, {100, 0, 0}, {}, true}, {0.5f, 0.5f, 0.5f});
  EXPECT_NEAR(0.299f * out[0] + 0.587f * out[1] + 0.114f * out[2], 0.5f, 1e-5f);
  EXPECT_GT(out[0], out[1]);
}

TEST(ColorKinds, VibranceCurve) {
  // Greys and black are left alone.
  EXPECT_EQ(vibrance_lin(0.3f, 0.3f, 0.3f, 1.0f), (Rgb{0.3f, 0.3f, 0.3f}));
  EXPECT_EQ(vibrance_lin(0.0f, 0.0f, 0.0f, -1.0f), (Rgb{0.0f, 0.0f, 0.0f}));
  // An orange (hue 25) and a blue with the same saturation and value: the
  // orange's new saturation is the blue's at 0.64 x^1.6.
  const auto saturation = [](const Rgb& c) {
    return 1.0f - std::min({c[0], c[1], c[2]}) / std::max({c[0], c[1], c[2]});
  };
  const Rgb orange{0.8f, 0.45f, 0.2f};
  const Rgb blue{0.2f, 0.2f, 0.8f};
  for (float x : {0.3f, 0.7f, 1.0f}) {
    SCOPED_TRACE(x);
    const float damped = 0.64f * std::pow(x, 1.6f);
    EXPECT_NEAR(saturation(vibrance_lin(orange[0], orange[1], orange[2], x)),
                saturation(vibrance_lin(blue[0], blue[1], blue[2], damped)), 1e-5f);
    EXPECT_GT(saturation(vibrance_lin(blue[0], blue[1], blue[2], x)), saturation(blue));
  }
  // Negative vibrance desaturates; the hue stays.
  const Rgb less = vibrance_lin(blue[0], blue[1], blue[2], -0.5f);
  EXPECT_LT(saturation(less), saturation(blue));
  EXPECT_EQ(less[0], less[1]);
  EXPECT_GT(less[2], less[0]);
}

TEST(ColorKinds, VibranceSaturationCapsBelowFloatDepth) {
  const Adjustment more = da::Vibrance{0.0f, 100.0f};
  const Rgb in{1.0f, 0.5f, 0.2f};
  const Rgb f32 = run1(more, in, kFloat);
  EXPECT_NEAR(f32[0], 1.356f, 1e-5f);  // grey 0.644 + 2 x (1 - 0.644)
  EXPECT_NEAR(run1(more, in, kRgb8)[0], 1.0f, 1e-6f);
  EXPECT_NEAR(run1(more, in, kNoDepth)[0], 1.0f, 1e-6f);
  // Neutral settings change nothing but the transfer round trip.
  expect_near(run1(da::Vibrance{}, {0.2f, 0.4f, 0.9f}, kRgb8), {0.2f, 0.4f, 0.9f}, 1e-6f);
  EXPECT_EQ(run1(da::Vibrance{}, {-0.3f, 0.4f, 0.9f}, kFloat)[0], 0.0f);
  // vibrance_px is the per-pixel step of the kind.
  EXPECT_EQ(run1(da::Vibrance{40.0f, -20.0f}, {0.7f, 0.4f, 0.1f}, kRgb16),
            vibrance_px(0.7f, 0.4f, 0.1f, 40.0f, -20.0f, false, 1.732f, false));
}

}  // namespace adjust_color_test
}  // namespace quorvantis::compose::adjust
