#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "adjust_test_support.h"

namespace quorvantis::compose::adjust {
namespace adjust_tone_tables_test {

using namespace test;

std::vector<float> identity() {
  std::vector<float> t(kTableSize);
  for (std::size_t i = 0; i < kTableSize; ++i) t[i] = static_cast<float>(i) / 4095.0f;
  return t;
}

float at(std::size_t i) { return static_cast<float>(i) / 4095.0f; }

TEST(CurveLut, DegenerateCurvesAreTheIdentity) {
  const std::vector<std::vector<CurvePoint>> curves{
      {},
      {{0.3f, 0.9f}},
      {{0.5f, 0.1f}, {0.5000005f, 0.9f}},
      {{kNaN, 0.2f}, {0.4f, 0.7f}, {0.6f, kInf}},
  };
  for (const auto& points : curves) EXPECT_EQ(curve_lut(points), identity());
  EXPECT_EQ(curve_lut({}, 3), (std::vector<float>{0.0f, 0.5f, 1.0f}));
}

TEST(CurveLut, TwoPointsGiveALineHeldFlatBeyondTheEnds) {
  const std::vector<CurvePoint> points{{0.8f, 0.6f}, {0.2f, 0.3f}};
  const auto t = curve_lut(points);
  ASSERT_EQ(t.size(), kTableSize);
  for (std::size_t i = 0; i < kTableSize; ++i) {
    const float x = at(i);
    const float expected = x <= 0.2f ? 0.3f : x >= 0.8f ? 0.6f : 0.3f + (x - 0.2f) * 0.5f;
    ASSERT_NEAR(t[i], expected, 1e-6f) << i;
  }
}

TEST(CurveLut, SplineThroughThePoints) {
  // Inputs on the table's grid, given out of order and with a near-duplicate
  // that is dropped (the first of the run survives).
  const std::vector<CurvePoint> points{
      {at(3000), 0.9f}, {at(0), 0.0f}, {at(1000), 0.5f}, {at(1000) + 5e-7f, 0.1f}, {at(4095), 1.0f}};
  const std::vector<CurvePoint> sorted{{at(0), 0.0f}, {at(1000), 0.5f}, {at(3000), 0.9f}, {at(4095), 1.0f}};
  const auto t = curve_lut(points);
  EXPECT_EQ(t, curve_lut(sorted));
  for (const CurvePoint& p : sorted) EXPECT_NEAR(t[static_cast<std::size_t>(std::lround(p.input * 4095))], p.output, 1e-6f);
  // A smooth bend between the points, clamped to 0..1.
  EXPECT_GT(t[500], 0.25f);
  for (float v : t) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  const auto coarse = curve_lut(sorted, 5);
  ASSERT_EQ(coarse.size(), 5u);
  EXPECT_EQ(coarse.front(), 0.0f);
  EXPECT_EQ(coarse.back(), 1.0f);
}

TEST(CurveLut, OvershootIsClamped) {
  const auto t = curve_lut(std::vector<CurvePoint>{{0.0f, 0.0f}, {0.1f, 1.0f}, {0.2f, 0.0f}, {1.0f, 1.0f}});
  float lo = 1.0f;
  for (float v : t) lo = std::min(lo, v);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(*std::max_element(t.begin(), t.end()), 1.0f);
}

TEST(ToneTables, LevelsIdentityPerDepth) {
  const Adjustment levels = da::Levels{};
  const auto t8 = tone_luts_depth(levels, SampleType::U8);
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t i = 0; i < kTableSize; ++i)
      ASSERT_EQ(t8[c][i], std::round(255.0f * at(i)) / 255.0f) << c << " " << i;
  }
  EXPECT_EQ(t8[0][8], 0.0f);
  EXPECT_EQ(t8[0][9], 1.0f / 255.0f);
  // 16-bit snaps to 32768 steps; no depth does not snap.
  const auto t16 = tone_luts_depth(levels, SampleType::U16);
  for (std::size_t i = 0; i < kTableSize; ++i)
    ASSERT_EQ(t16[0][i], std::round(32768.0f * at(i)) / 32768.0f) << i;
  EXPECT_NE(t16[0], identity());
  EXPECT_EQ(tone_luts_depth(levels, std::nullopt)[0], identity());
  const auto t32 = tone_luts_depth(levels, SampleType::F32);
  for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(t32[c], identity());
  // Every other kind: four identity tables.
  for (const auto& t : tone_luts_depth(da::Invert{}, SampleType::U8)) EXPECT_EQ(t, identity());
}

TEST(ToneTables, EveryDepthBuildsItsOwnLevelsTables) {
  const Adjustment levels = da::Levels{{0.1f, 0.85f, 1.3f, 0.02f, 0.97f}, {}, da::ToneSpace::Rgb, {}};
  const std::optional<SampleType> depths[] = {SampleType::U8, SampleType::U16, SampleType::F32, std::nullopt};
  for (std::size_t a = 0; a < 4; ++a)
    for (std::size_t b = a + 1; b < 4; ++b)
      EXPECT_NE(tone_luts_depth(levels, depths[a])[0], tone_luts_depth(levels, depths[b])[0]) << a << " " << b;
}

TEST(ToneTables, SteepGammaHasALimitedSlopeAtBlack) {
  const da::LevelsChannel gamma3{0.0f, 1.0f, 3.0f, 0.0f, 1.0f};
  const auto t = tone_luts_depth(da::Levels{gamma3, {}, da::ToneSpace::Rgb, {}}, SampleType::U16)[0];
  for (std::size_t i : {8u, 16u, 32u}) EXPECT_NEAR(t[i] / at(i), 7.44f, 0.05f) << i;
  for (std::size_t i : {1000u, 2048u, 4000u}) EXPECT_NEAR(t[i], std::cbrt(at(i)), 2e-4f) << i;
}

TEST(ToneTables, CollapsedInputRangeIsAThreshold) {
  const da::LevelsChannel step{0.5f, 0.5f, 1.0f, 0.2f, 0.9f};
  const auto t = tone_luts_depth(da::Levels{step, {}, da::ToneSpace::Rgb, {}}, std::nullopt)[0];
  for (std::size_t i = 0; i < kTableSize; ++i) ASSERT_NEAR(t[i], at(i) <= 0.5f ? 0.2f : 0.9f, 1e-6f) << i;
}

TEST(ToneTables, WhichChannelsEachSpaceUses) {
  const da::LevelsChannel dark{0.0f, 1.0f, 0.5f, 0.0f, 0.8f};
  const da::LevelsChannel lift{0.1f, 1.0f, 1.0f, 0.0f, 1.0f};
  // Lab ignores the master, RGB ignores black, CMYK uses both.
  EXPECT_EQ(tone_luts_q(da::Levels{dark, {{lift, {}, {}}}, da::ToneSpace::Lab, dark}, false, 0),
            tone_luts_q(da::Levels{{}, {{lift, {}, {}}}, da::ToneSpace::Lab, {}}, false, 0));
  EXPECT_EQ(tone_luts_q(da::Levels{dark, {{lift, {}, {}}}, da::ToneSpace::Rgb, dark}, false, 0),
            tone_luts_q(da::Levels{dark, {{lift, {}, {}}}, da::ToneSpace::Rgb, {}}, false, 0));
  const auto cmyk = tone_luts_q(da::Levels{{}, {}, da::ToneSpace::Cmyk, dark}, false, 0);
  EXPECT_NEAR(cmyk[3][4095], 0.8f, 1e-6f);

  const std::vector<CurvePoint> half{{0.0f, 0.0f}, {1.0f, 0.5f}};
  const auto curves = tone_luts_q(da::Curves{half, {{half, {}, {}}}, da::ToneSpace::Rgb, half}, true, 255);
  EXPECT_NEAR(curves[0][4095], 0.25f, 1e-6f);  // the channel curve, then the master
  EXPECT_NEAR(curves[1][4095], 0.5f, 1e-6f);
  EXPECT_NEAR(curves[3][4095], 0.5f, 1e-6f);  // master alone; black plays no part
  const auto lab = tone_luts_q(da::Curves{half, {{half, {}, {}}}, da::ToneSpace::Lab, half}, false, 0);
  EXPECT_NEAR(lab[0][4095], 0.5f, 1e-6f);
  EXPECT_NEAR(lab[3][4095], 1.0f, 1e-6f);
  const auto curves_cmyk = tone_luts_q(da::Curves{half, {{{}, {}, {}}}, da::ToneSpace::Cmyk, half}, false, 0);
  EXPECT_NEAR(curves_cmyk[3][4095], 0.25f, 1e-6f);
}

TEST(ToneTables, MasterCarriesIntoTheChannelOnlyAt32Bit) {
  const Adjustment levels =
      da::Levels{{0.2f, 1.0f, 1.0f, 0.0f, 1.0f}, {da::LevelsChannel{0.0f, 1.0f, 1.0f, 0.5f, 1.0f}, {}, {}},
                 da::ToneSpace::Rgb, {}};
  EXPECT_NEAR(run1(levels, {0.1f, 0.5f, 0.5f}, kNoDepth)[0], 0.5f, 1e-6f);
  EXPECT_NEAR(run1(levels, {0.1f, 0.5f, 0.5f}, kFloat)[0], 0.4375f, 1e-5f);
}

TEST(ToneTables, AppliedInEachSpace) {
  const std::vector<CurvePoint> lift{{0.0f, 0.2f}, {1.0f, 1.0f}};
  const std::vector<CurvePoint> identity_curve = da::identity_curve();
  const Rgb colours[] = {{0.8f, 0.3f, 0.1f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.25f, 0.5f, 0.75f}};
  for (da::ToneSpace space : {da::ToneSpace::Rgb, da::ToneSpace::Cmyk, da::ToneSpace::Lab}) {
    SCOPED_TRACE(static_cast<int>(space));
    const Adjustment neutral = da::Curves{identity_curve, {identity_curve, identity_curve, identity_curve}, space,
                                          identity_curve};
    for (const Rgb& c : colours)
      for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(run1(neutral, c)[i], c[i], 2e-6f);
    // Lifting the first channel of the space changes the colour and stays in 0..1.
    const Adjustment change = da::Curves{{}, {{lift, {}, {}}}, space, {}};
    const Rgb out = run1(change, {0.2f, 0.4f, 0.6f});
    EXPECT_NE(out, (Rgb{0.2f, 0.4f, 0.6f}));
    for (float v : out) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
  // Inks the tables leave as they are keep the exact colour: primaries have
  // inks of 0 and 1, which an S-curve through (0, 0) and (1, 1) keeps.
  const std::vector<CurvePoint> s_curve{{0.0f, 0.0f}, {0.3f, 0.2f}, {0.7f, 0.8f}, {1.0f, 1.0f}};
  const Adjustment cmyk_s = da::Curves{s_curve, {s_curve, s_curve, s_curve}, da::ToneSpace::Cmyk, s_curve};
  for (const Rgb& c : {Rgb{1, 0, 0}, Rgb{0, 1, 1}, Rgb{1, 1, 0}, Rgb{0, 0, 0}, Rgb{1, 1, 1}})
    EXPECT_EQ(run1(cmyk_s, c), c);
  EXPECT_NE(run1(cmyk_s, {0.2f, 0.4f, 0.6f}), (Rgb{0.2f, 0.4f, 0.6f}));
  // In RGB, lifting red's shadows raises red alone.
  const Rgb rgb = run1(da::Curves{{}, {{lift, {}, {}}}, da::ToneSpace::Rgb, {}}, {0.0f, 0.4f, 0.6f});
  EXPECT_NEAR(rgb[0], 0.2f, 1e-6f);
  EXPECT_NEAR(rgb[1], 0.4f, 1e-6f);
  // In CMYK the tables act on 1 - ink: lifting the cyan table removes cyan, so red rises.
  const Rgb cmyk = run1(da::Curves{{}, {{lift, {}, {}}}, da::ToneSpace::Cmyk, {}}, {0.2f, 0.4f, 0.6f});
  EXPECT_GT(cmyk[0], 0.2f);
  // In Lab, lifting L brightens.
  const Rgb lab = run1(da::Curves{{}, {{lift, {}, {}}}, da::ToneSpace::Lab, {}}, {0.2f, 0.4f, 0.6f});
  EXPECT_GT(lab[0] + lab[1] + lab[2], 1.2f);
}

TEST(TableLookup, InterpolatesAndClamps) {
  const std::vector<float> t{0.0f, 1.0f, 4.0f};
  EXPECT_EQ(table_lookup(t, 0.25f), 0.5f);
  EXPECT_EQ(table_lookup(t, 0.75f), 2.5f);
  EXPECT_EQ(table_lookup(t, -1.0f), 0.0f);
  EXPECT_EQ(table_lookup(t, kInf), 4.0f);
  EXPECT_TRUE(std::isnan(table_lookup(t, kNaN)));
  EXPECT_EQ(table_lookup(std::vector<float>{7.0f}, 0.5f), 7.0f);
  EXPECT_THROW(table_lookup({}, 0.5f), base::ContractViolation);
}

}  // namespace adjust_tone_tables_test
}  // namespace quorvantis::compose::adjust
