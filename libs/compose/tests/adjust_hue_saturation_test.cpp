#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adjust_test_support.h"

namespace quorvantis::compose::adjust {
namespace adjust_hue_saturation_test {

using namespace test;

da::HueSaturation master(float hue, float saturation, float lightness, bool colorize = false) {
  return da::HueSaturation{hue, saturation, lightness, colorize, da::standard_hue_ranges()};
}

TEST(HueSaturation, MasterSettings) {
  struct Case {
    std::string name;
    da::HueSaturation settings;
    Rgb in;
    Rgb expected;
  };
  const Case cases[] = {
      {"hue 180 turns red cyan", master(180, 0, 0), {1, 0, 0}, {0, 1, 1}},
      {"hue 360 keeps red", master(360, 0, 0), {1, 0, 0}, {1, 0, 0}},
      {"saturation -100 gives the HSL lightness", master(0, -100, 0), {0.8f, 0.2f, 0.4f}, {0.5f, 0.5f, 0.5f}},
      {"lightness 100 gives white", master(25, 30, 100), {0.8f, 0.2f, 0.4f}, {1, 1, 1}},
      {"lightness -100 gives black", master(25, 30, -100), {0.8f, 0.2f, 0.4f}, {0, 0, 0}},
      {"lightness moves greys", master(0, 0, 50), {0.4f, 0.4f, 0.4f}, {0.7f, 0.7f, 0.7f}},
      {"colorize with saturation 0 uses 0.25", master(0, 0, 0, true), {0.5f, 0.5f, 0.5f}, {0.625f, 0.375f, 0.375f}},
      {"colorize with saturation -60 uses 0.6", master(0, -60, 0, true), {0.5f, 0.5f, 0.5f}, {0.8f, 0.2f, 0.2f}},
      {"colorize hue 120", master(120, 100, 0, true), {0.9f, 0.1f, 0.3f}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(run1(c.settings, c.in), c.expected, 2e-6f);
  }
}

TEST(HueSaturation, GreysKeepTheirGreyUnlessColorized) {
  std::array<HueRange, 6> ranges = da::standard_hue_ranges();
  for (auto& r : ranges) r = {90.0f, 80.0f, 0.0f, r.bounds};
  const Adjustment settings = da::HueSaturation{77.0f, 60.0f, 0.0f, false, ranges};
  for (float v : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(run1(settings, {v, v, v}), (Rgb{v, v, v}));
}

TEST(HueSaturation, RangeTables) {
  std::array<HueRange, 6> ranges = da::standard_hue_ranges();
  ranges[0] = {10.0f, 40.0f, -20.0f, {315.0f, 345.0f, 15.0f, 45.0f}};
  const auto t = hue_range_tables(ranges);
  const auto weight = [&](float degrees) { return table_lookup(t[0], degrees / 360.0f) / 10.0f; };
  // Read between entries: close to the kinks the interpolation rounds the corner.
  EXPECT_NEAR(weight(0), 1.0f, 1e-5f);
  EXPECT_NEAR(weight(345), 1.0f, 1e-3f);
  EXPECT_NEAR(weight(330), 0.5f, 1e-3f);
  EXPECT_NEAR(weight(30), 0.5f, 1e-3f);
  EXPECT_EQ(weight(90), 0.0f);
  EXPECT_NEAR(table_lookup(t[1], 0.0f), 0.4f, 1e-6f);
  EXPECT_NEAR(table_lookup(t[2], 0.0f), -0.2f, 1e-6f);

  // Overlapping ranges add up.
  ranges[1] = {5.0f, 0.0f, 0.0f, {15.0f, 45.0f, 75.0f, 105.0f}};
  const auto both = hue_range_tables(ranges);
  EXPECT_NEAR(table_lookup(both[0], 30.0f / 360.0f), 5.0f + 2.5f, 1e-2f);

  // Ranges without any change contribute nothing.
  for (const auto& table : hue_range_tables(da::standard_hue_ranges()))
    for (float v : table) ASSERT_EQ(v, 0.0f);
}

TEST(HueSaturation, RangeEffectScalesWithChroma) {
  std::array<HueRange, 6> ranges = da::standard_hue_ranges();
  ranges[0].lightness = 100.0f;
  const Adjustment reds = da::HueSaturation{0.0f, 0.0f, 0.0f, false, ranges};
  // Chroma 0.1 at hue 0 (full weight of the reds range): 0.4 of the effect.
  expect_near(run1(reds, {0.55f, 0.45f, 0.45f}), hue_saturation(0.55f, 0.45f, 0.45f, false, 0.0f, 0.0f, 0.4f), 1e-5f);
  // Chroma 0.25 and above: all of it.
  expect_near(run1(reds, {0.8f, 0.2f, 0.2f}), {1, 1, 1}, 1e-6f);
  // Colorize ignores the ranges.
  const Adjustment colorize = da::HueSaturation{200.0f, 50.0f, 0.0f, true, ranges};
  EXPECT_EQ(run1(colorize, {0.8f, 0.2f, 0.2f}), run1(master(200, 50, 0, true), {0.8f, 0.2f, 0.2f}));
}

TEST(HueSaturation, HslToRgb) {
  expect_near(hsl_to_rgb(0.0f, 1.0f, 0.5f), {1, 0, 0}, 1e-6f);
  expect_near(hsl_to_rgb(1.0f / 3.0f, 1.0f, 0.5f), {0, 1, 0}, 1e-6f);
  expect_near(hsl_to_rgb(-1.0f / 3.0f, 1.0f, 0.5f), {0, 0, 1}, 1e-6f);  // wrapped
  expect_near(hsl_to_rgb(2.5f, 1.0f, 0.25f), {0, 0.5f, 0.5f}, 1e-6f);
  EXPECT_EQ(hsl_to_rgb(0.3f, 0.0f, 0.7f), (Rgb{0.7f, 0.7f, 0.7f}));
  EXPECT_EQ(hsl_to_rgb(0.3f, -1.0f, 0.2f), (Rgb{0.2f, 0.2f, 0.2f}));
}

}  // namespace adjust_hue_saturation_test
}  // namespace quorvantis::compose::adjust
