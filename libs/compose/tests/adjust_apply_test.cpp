#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "adjust_test_support.h"

namespace quorvantis::compose::adjust {
namespace adjust_apply_test {

using namespace test;

std::vector<float> sample_pixels() {
  return {0.9f, 0.2f, 0.1f, 1.0f,  0.3f, 0.6f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f,
          0.05f, 0.9f, 0.4f, 0.25f, 1.0f, 1.0f, 0.0f, 1.0f, 0.15f, 0.1f, 0.7f, 1.0f};
}

TEST(AdjustApply, EmptyRunAndUnsupportedChangeNothing) {
  std::vector<float> none;
  apply_depth(da::Invert{}, Pixels{{0, 0, 0, 0}, none}, false, std::nullopt, 1.732f);
  EXPECT_TRUE(none.empty());
  const auto pixels = sample_pixels();
  EXPECT_EQ(run(da::Unsupported{"blnc", {1, 2, 3}}, pixels), pixels);
  // Floats that do not make a whole pixel are left alone.
  std::vector<float> ragged{0.25f, 0.5f, 0.75f, 1.0f, 0.5f, 0.5f};
  EXPECT_EQ(run(da::Invert{}, ragged), (std::vector<float>{0.75f, 0.5f, 0.25f, 1.0f, 0.5f, 0.5f}));
}

TEST(AdjustApply, TransparentPixelsKeepTheirColourAndAlphaNeverChanges) {
  for (const Kind& k : every_kind()) {
    SCOPED_TRACE(k.name);
    std::vector<float> in{0.8f, 0.3f, 0.1f, 0.0f, 0.8f, 0.3f, 0.1f, -0.5f, 0.8f, 0.3f, 0.1f, 0.001f,
                          0.8f, 0.3f, 0.1f, 1.0f};
    const auto out = run(k.adjustment, in, kRgb8);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(out[i], in[i]);  // alpha 0 and below: skipped
    for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(out[p * 4 + 3], in[p * 4 + 3]);
    // Any alpha above 0 is adjusted exactly like an opaque pixel (dither
    // aside, which depends on the position).
    if (k.name.ends_with("Dither")) continue;
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(out[8 + c], out[12 + c]);
  }
  EXPECT_EQ(run(da::Invert{}, {0.25f, 0.5f, 1.0f, 0.001f}), (std::vector<float>{0.75f, 0.5f, 0.0f, 0.001f}));
}

TEST(AdjustApply, TransferCurves) {
  EXPECT_NEAR(to_linear(0.5f, false, 1.732f), 0.214f, 0.0005f);
  EXPECT_NEAR(to_linear(0.5f, true, 1.732f), 0.301f, 0.0005f);
  EXPECT_EQ(to_linear(-0.3f, false, 1.732f), 0.0f);
  EXPECT_EQ(to_linear(-0.3f, true, 1.0f), 0.0f);
  EXPECT_NEAR(to_linear(0.02f, false, 1.0f), 0.02f / 12.92f, 1e-9f);
  // Values above 1 follow the power branch.
  EXPECT_NEAR(to_linear(1.5f, false, 1.0f), std::pow(1.555f / 1.055f, 2.4f), 1e-5f);
  for (bool power : {false, true})
    for (float v : {0.001f, 0.02f, 0.3f, 0.5f, 0.99f, 1.7f}) {
      SCOPED_TRACE(v);
      EXPECT_NEAR(from_linear(to_linear(v, power, 1.732f), power, 1.732f), v, 2e-6f * std::max(v, 1.0f));
    }
}

// Non-finite and huge values never crash or read outside a table, at any
// depth; kinds that clamp keep their promise.
TEST(AdjustApply, NonFiniteInputsAreSafe) {
  const std::vector<float> values{kNaN, kInf, -kInf, 1e30f, -1e30f, 0.5f};
  std::vector<float> in;
  for (float r : values)
    for (float g : {kNaN, 0.25f, kInf})
      for (float a : {1.0f, kNaN, kInf}) in.insert(in.end(), {r, g, r == 0.5f ? kNaN : 0.75f, a});
  const Doc docs[] = {kRgb8, kRgb16, kFloat, kNoDepth, {true, SampleType::U8, 1.732f}};
  for (const Kind& k : every_kind()) {
    for (const Doc& doc : docs) {
      SCOPED_TRACE(k.name);
      const auto out = run(k.adjustment, in, doc, geom::Rect{-7, -3, -1, 10});
      ASSERT_EQ(out.size(), in.size());
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 4 == 3) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(in[i]));
          continue;
        }
        const float v = out[i];
        switch (k.range) {
          case Range::Any: break;
          case Range::UnitOrNaN: EXPECT_TRUE(std::isnan(v) || (v >= 0.0f && v <= 1.0f)) << v; break;
          case Range::Unit: EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v; break;
          case Range::Binary: EXPECT_TRUE(v == 0.0f || v == 1.0f) << v; break;
        }
      }
    }
  }
}

TEST(AdjustApply, NonFiniteParametersAreSafe) {
  const da::LevelsChannel bad{kNaN, kInf, kNaN, -kInf, kNaN};
  const std::vector<CurvePoint> bad_curve{{kNaN, 0.5f}, {0.5f, kInf}, {0.2f, 0.3f}, {-kInf, 0.0f}};
  std::array<HueRange, 6> bad_ranges = da::standard_hue_ranges();
  bad_ranges[0] = {kNaN, kInf, 10.0f, {kNaN, 10.0f, kInf, 20.0f}};
  bad_ranges[1] = {10.0f, 0.0f, 0.0f, {kInf, kInf, kInf, kInf}};
  const Adjustment records[] = {
      da::BrightnessContrast{kNaN, kInf, false},
      da::BrightnessContrast{kInf, kNaN, true},
      da::Levels{bad, {bad, bad, bad}, da::ToneSpace::Rgb, bad},
      da::Levels{bad, {bad, bad, bad}, da::ToneSpace::Cmyk, bad},
      da::Curves{bad_curve, {bad_curve, bad_curve, bad_curve}, da::ToneSpace::Lab, bad_curve},
      da::Exposure{kInf, kNaN, -kInf},
      da::Vibrance{kNaN, kInf},
      da::HueSaturation{kInf, kNaN, kInf, false, bad_ranges},
      da::HueSaturation{kNaN, kNaN, kNaN, true, bad_ranges},
      da::PhotoFilter{{kNaN, kInf, -1.0f}, kNaN, true},
      da::Posterize{0},
      da::Posterize{0xffffffffu},
      da::Threshold{kNaN},
      da::GradientMap{{{kNaN, {0, 0, 0}}, {kNaN, {1, 1, 1}}}, false, true},
      da::ColorLookup{"", shared(std::vector<float>(24, kNaN)), 2, true, true},
  };
  for (const Doc& doc : {kRgb8, kRgb16, kFloat, kNoDepth}) {
    for (const Adjustment& a : records) {
      const auto out = run(a, {0.3f, 0.6f, 0.9f, 1.0f, kNaN, 0.5f, kInf, 1.0f}, doc);
      EXPECT_EQ(out[3], 1.0f);
      EXPECT_EQ(out[7], 1.0f);
    }
  }
}

TEST(AdjustApply, PlanMatchesOneCallAndIsSharedAcrossThreads) {
  const auto kinds = every_kind();
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const auto plan = Plan::make(k.adjustment, false, SampleType::U16, 1.732f);
    const auto expected = run(k.adjustment, sample_pixels(), kRgb16, geom::Rect{3, 5, 6, 7});
    std::vector<std::vector<float>> results(4, sample_pixels());
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&] { plan.apply(Pixels{{3, 5, 6, 7}, r}); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
  }
}

}  // namespace adjust_apply_test
}  // namespace quorvantis::compose::adjust
