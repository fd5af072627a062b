#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adjust_test_support.h"

namespace quorvantis::compose::adjust {
namespace adjust_simple_tone_test {

using namespace test;

TEST(AdjustSimpleTone, Examples) {
  const Example cases[] = {
      {"neutral brightness/contrast still clamps",
       da::BrightnessContrast{0, 0, false},
       kFloat,
       {1.5f, -0.2f, 0.5f},
       {1.0f, 0.0f, 0.5f},
       0.0f},
      {"legacy contrast 100 acts as 99",
       da::BrightnessContrast{0, 100, true},
       kRgb8,
       {0.502f, 0.5f, 0.499f},
       {0.7f, 0.5f, 0.4f},
       1e-4f},
      {"legacy contrast -100 is flat",
       da::BrightnessContrast{51, -100, true},
       kRgb8,
       {0.0f, 0.3f, 1.0f},
       {0.7f, 0.7f, 0.7f},
       1e-6f},
      {"legacy contrast 50 doubles the slope",
       da::BrightnessContrast{0, 50, true},
       kRgb8,
       {0.75f, 0.5f, 0.25f},
       {1.0f, 0.5f, 0.0f},
       1e-6f},
      {"legacy input is not clamped first",
       da::BrightnessContrast{0, -50, true},
       kFloat,
       {-0.1f, 0.6f, 2.0f},
       {0.2f, 0.55f, 1.0f},
       1e-6f},
      {"brightness 50", da::BrightnessContrast{50, 0, false}, kRgb8, {0.5f, 0.0f, 1.0f}, {0.6615f, 0.0f, 1.0f}, 5e-4f},
      {"contrast 64",
       da::BrightnessContrast{0, 64, false},
       kRgb8,
       {0.25f, 0.5f, 0.75f},
       {0.1875f, 0.5f, 0.8125f},
       1e-6f},
      {"contrast 128 is flat at black and white",
       da::BrightnessContrast{0, 128, false},
       kRgb8,
       {0.01f, 0.99f, 0.5f},
       {0.0002f, 0.9998f, 0.5f},
       1e-6f},
      {"exposure +1, 8-bit", da::Exposure{1, 0, 1}, kRgb8, {0.5f, 0.0f, 1.0f}, {0.6852f, 0.0f, 1.0f}, 2e-4f},
      {"exposure +1, 32-bit", da::Exposure{1, 0, 1}, kFloat, {0.5f, 0.25f, 0.1f}, {1.0f, 0.5f, 0.2f}, 1e-6f},
      {"exposure: negatives count as 0",
       da::Exposure{2, 0.1f, 1},
       kFloat,
       {-0.5f, -1e6f, 0.0f},
       {0.1f, 0.1f, 0.1f},
       1e-6f},
      {"exposure gamma", da::Exposure{0, 0, 2}, kFloat, {0.25f, 0.64f, 1.0f}, {0.5f, 0.8f, 1.0f}, 1e-6f},
      {"invert is not clamped", da::Invert{}, kFloat, {1.5f, -0.25f, 0.5f}, {-0.5f, 1.25f, 0.5f}, 0.0f},
      {"posterize 4", da::Posterize{4}, kRgb8, {0.3f, 1.0f, 0.0f}, {85.0f / 255.0f, 1.0f, 0.0f}, 0.0f},
      {"posterize 2", da::Posterize{2}, kRgb8, {127.0f / 255.0f, 128.0f / 255.0f, 0.5f}, {0.0f, 1.0f, 1.0f}, 0.0f},
      {"posterize 1 acts as 2",
       da::Posterize{1},
       kRgb8,
       {127.0f / 255.0f, 128.0f / 255.0f, 0.5f},
       {0.0f, 1.0f, 1.0f},
       0.0f},
      {"posterize 0 acts as 2",
       da::Posterize{0},
       kRgb8,
       {127.0f / 255.0f, 128.0f / 255.0f, 0.5f},
       {0.0f, 1.0f, 1.0f},
       0.0f},
      {"posterize clamps its input",
       da::Posterize{4},
       kFloat,
       {-3.0f, 7.0f, 0.5f},
       {0.0f, 1.0f, 170.0f / 255.0f},
       0.0f},
      {"threshold: light grey", da::Threshold{0.5f}, kRgb8, {0.6f, 0.6f, 0.6f}, {1.0f, 1.0f, 1.0f}, 0.0f},
      {"threshold: dark grey", da::Threshold{0.5f}, kRgb8, {0.4f, 0.4f, 0.4f}, {0.0f, 0.0f, 0.0f}, 0.0f},
      {"threshold 0: black turns white", da::Threshold{0.0f}, kRgb8, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 0.0f},
      {"threshold 0: negative luma stays black",
       da::Threshold{0.0f},
       kFloat,
       {-0.01f, -0.01f, -0.01f},
       {0.0f, 0.0f, 0.0f},
       0.0f},
  };
  expect_examples(cases);
}

TEST(AdjustSimpleTone, BrightnessKeepsBlackAndWhite) {
  for (float brightness : {-150.0f, -40.0f, 50.0f, 150.0f}) {
    const Rgb out = run1(da::BrightnessContrast{brightness, 0, false}, {0.0f, 1.0f, 0.5f});
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2] > 0.5f, brightness > 0.0f) << brightness;
  }
}

TEST(AdjustSimpleTone, PosterizeAbove255ActsAs255) {
  std::vector<float> ramp;
  for (int v = 0; v < 256; ++v) ramp.insert(ramp.end(), {v / 255.0f, (255 - v) / 255.0f, 0.5f, 1.0f});
  EXPECT_EQ(run(da::Posterize{1000}, ramp), run(da::Posterize{255}, ramp));
}

// Exact wherever 1 - c is exact in single precision (for instance values on
// the 2^-23 grid); below 0.5 most other values lose their last bits.
TEST(AdjustSimpleTone, InvertTwiceIsExact) {
  const std::vector<float> in{0.25f, 0.7f, 0.5f, 1.0f, -2.5f, 3.75f, 0.0078125f, 1.0f};
  EXPECT_EQ(run(da::Invert{}, run(da::Invert{}, in, kFloat), kFloat), in);
}

}  // namespace adjust_simple_tone_test
}  // namespace quorvantis::compose::adjust
