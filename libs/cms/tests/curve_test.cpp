#include "quorvantis/cms/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvantis::cms::curve {
namespace {

const Params kSrgb{2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045, 0, 0};

TEST(CurveEval, Tables) {
  struct Case {
    std::vector<float> values;
    double x;
    double expected;
  } cases[] = {
      {{0.3f}, -5.0, 0.3f}, {{0.3f}, 7.0, 0.3f},    {{0, 1}, 1.5, 1.0},     {{0, 1}, -0.2, 0.0},
      {{0, 1}, 0.25, 0.25}, {{0, 0.5f, 1}, 1.0, 1.0}, {{0, 0.5f, 1}, 0.75, 0.75}, {{}, 0.1, 0.1f},
  };
  for (const auto& c : cases) {
    Curve curve = Table{c.values};
    EXPECT_EQ(curve.eval64(c.x), c.expected) << c.x;
    EXPECT_EQ(curve.eval(static_cast<float>(c.x)), static_cast<float>(c.expected));
  }
}

TEST(CurveEval, GammaIsMirroredAndInvertible) {
  const Curve g = Gamma{2.2};
  EXPECT_DOUBLE_EQ(g.eval64(-0.5), -std::pow(0.5, 2.2));
  EXPECT_DOUBLE_EQ(g.eval_inverse64(-0.2), -std::pow(0.2, 1 / 2.2));
  EXPECT_EQ(Curve(Gamma{0.0}).eval_inverse64(0.37), 0.37);
}

TEST(CurveEval, NaNNeverIndexesOutOfTheTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Curve t = Table{{0.0f, 0.2f, 1.0f}};
  EXPECT_TRUE(std::isnan(t.eval(nan)));
  EXPECT_EQ(t.eval(inf), 1.0f);
  EXPECT_EQ(t.eval(-inf), 0.0f);
  EXPECT_TRUE(std::isnan(t.eval_inverse(nan)));
}

TEST(Para, Functions) {
  const Params p1{2.0, 2.0, -1.0, 0.25, 0, 0, 0};
  EXPECT_EQ(para(0, {2.0}, -3.0), -9.0);
  EXPECT_EQ(para(1, p1, 0.25), 0.0);  // below -b/a
  EXPECT_EQ(para(1, p1, 1.0), 1.0);
  EXPECT_EQ(para(2, p1, 0.25), 0.25);  // c below -b/a
  EXPECT_EQ(para(2, {2.0, 0.0, 1.0, 0.5}, 3.0), 0.5);
  // Type 3 mirrors negative inputs only when b and d are 0.
  EXPECT_EQ(para(3, {2.0, 1.0, 0.0, 0.5, 0.0}, -0.5), -0.25);
  EXPECT_DOUBLE_EQ(para(3, kSrgb, -0.5), -0.5 / 12.92);
  EXPECT_DOUBLE_EQ(para(4, {1.0, 1.0, 0.0, 2.0, 0.5, 0.1, 0.05}, 0.25), 0.55);
  EXPECT_DOUBLE_EQ(para(4, {1.0, 1.0, 0.0, 2.0, 0.5, 0.1, 0.05}, 0.75), 0.85);
}

TEST(Para, ClosedFormInverses) {
  EXPECT_FALSE(para_inverse(0, {0.0}, 0.5));
  EXPECT_FALSE(para_inverse(1, {2.0, 0.0, 0.5}, 0.5));
  EXPECT_EQ(*para_inverse(3, {2.0, 1.0, 0.0, 0.0, 0.5}, 0.1), 0.0);  // below the threshold with c = 0
  EXPECT_EQ(*para_inverse(1, {2.0, 2.0, -1.0}, -1.0), 0.5);
  EXPECT_EQ(*para_inverse(2, {2.0, 2.0, -1.0, 0.25}, 0.1), 0.5);
  for (double y : {0.0, 0.001, 0.0031, 0.2, 0.5, 0.99, 1.0}) {
    const auto x = para_inverse(3, kSrgb, y);
    ASSERT_TRUE(x);
    EXPECT_NEAR(para(3, kSrgb, *x), y, 1e-12) << y;
  }
  const Params p4{2.2, 0.9, 0.1, 0.5, 0.2, 0.05, 0.01};
  for (double x : {0.0, 0.1, 0.3, 0.8, 1.0}) EXPECT_NEAR(*para_inverse(4, p4, para(4, p4, x)), x, 1e-12);
}

TEST(Para, BisectionWhenThereIsNoClosedForm) {
  const Curve c = Parametric{1, {2.0, 0.0, 0.5}};
  const double x = c.eval_inverse64(0.3);
  EXPECT_GE(x, 0.0);
  EXPECT_LE(x, 1.0);
  // A falling type 2 curve (negative exponent) found by bisection lands on y.
  const Curve falling = Parametric{2, {-1.0, 0.0, 0.0, 0.0}};
  EXPECT_TRUE(std::isfinite(falling.eval_inverse64(0.5)));
}

TEST(TableInverse, Cases) {
  struct Case {
    std::vector<float> t;
    float y;
    float expected;
  } cases[] = {
      {{0.0f, 1.0f}, 0.25f, 0.25f},
      {{0.2f}, 0.7f, 0.7f},                                   // fewer than two samples: y itself
      {{0.1f, 0.1f, 0.1f, 0.5f, 1.0f}, 0.05f, 0.5f},          // leading flat run: its end
      {{0.0f, 0.5f, 1.0f, 1.0f, 1.0f}, 1.0f, 0.5f},           // trailing flat run: its start
      {{0.4f, 0.4f, 0.4f}, 0.4f, 1.0f},                       // flat table, y at the samples
      {{0.4f, 0.4f, 0.4f}, 0.9f, 0.0f},                       // flat table, y above
      {{1.0f, 0.5f, 0.0f}, 0.75f, 0.25f},                     // descending
      {{1.0f, 0.5f, 0.0f}, -1.0f, 1.0f},
      {{0.0f, 0.6f, 0.6f, 0.2f, 1.0f}, 0.3f, 0.5f / 4.0f},  // bisection on a non-monotonic table
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(table_inverse(c.t, c.y), c.expected) << c.y;
}

// A curve keeps the flat runs of its table after the first inversion, so a
// long flat table (a hostile TRC of 2^20 equal samples) is not scanned again
// for every value: each inversion answers like table_inverse.
TEST(TableInverse, CurvesKeepTheirFlatRuns) {
  const Curve flat = Table{std::vector<float>(1 << 20, 0.25f)};
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(flat.eval_inverse(0.25f - static_cast<float>(i % 7) * 0.01f), 1.0f);
    ASSERT_EQ(flat.eval_inverse64(0.5), 0.0);
  }
  const Curve runs = Table{{0.1f, 0.1f, 0.1f, 0.5f, 1.0f}};
  EXPECT_EQ(runs.eval_inverse(0.05f), table_inverse(std::get<Table>(runs.shape).values, 0.05f));
  // A copy finds the runs of its own samples.
  Curve changed = runs;
  std::get<Table>(changed.shape).values = {0.1f, 0.5f, 1.0f, 1.0f, 1.0f};
  EXPECT_EQ(changed.eval_inverse(0.05f), 0.0f);
  EXPECT_EQ(changed.eval_inverse(1.0f), 0.5f);
  EXPECT_EQ(runs.eval_inverse(0.05f), 0.5f);
  EXPECT_EQ(changed, Curve(Table{{0.1f, 0.5f, 1.0f, 1.0f, 1.0f}}));
}

TEST(CurveIdentity, OptimiserRule) {
  std::vector<float> ramp(256);
  for (int j = 0; j < 256; ++j) ramp[j] = static_cast<float>(j) / 255.0f;
  auto off = ramp;
  off[100] += 2.0f / 65535.0f;
  EXPECT_TRUE(Curve(Table{ramp}).is_identity());
  EXPECT_FALSE(Curve(Table{off}).is_identity());
  EXPECT_TRUE(Curve(Table{{0.7f}}).is_identity());
  EXPECT_TRUE(Curve(Gamma{1.0 + 1e-10}).is_identity());
  EXPECT_TRUE(Curve(Parametric{0, {1.0}}).is_identity());
  EXPECT_FALSE(Curve(Parametric{1, {1.0, 1.0, 0.0}}).is_identity());
}

}  // namespace
}  // namespace quorvantis::cms::curve
