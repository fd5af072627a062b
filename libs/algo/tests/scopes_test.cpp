#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quorvantis/algo/histogram.h"
#include "quorvantis/algo/vectorscope.h"

namespace develop_scopes_test {

using quorvantis::algo::histogram::RgbHistogram;
using quorvantis::algo::vectorscope::Vectorscope;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

TEST(RgbHistogram, PixelsOutsideTheBins) {
  EXPECT_EQ(RgbHistogram::from_rgba({}), RgbHistogram{});
  struct Case {
    const char* name;
    std::array<float, 4> px;
    int transparent, non_finite;
  } cases[] = {
      {"zero alpha", {0.5f, 0.5f, 0.5f, 0.0f}, 1, 0},
      {"negative alpha", {kNaN, 1, 1, -1.0f}, 1, 0},  // a transparent NaN colour is transparent
      {"alpha NaN", {0.5f, 0.5f, 0.5f, kNaN}, 0, 1},
      {"alpha inf", {0.5f, 0.5f, 0.5f, kInf}, 0, 1},
      {"visible colour inf", {0.5f, kInf, 0.5f, 1.0f}, 0, 1},
  };
  for (const Case& c : cases) {
    const RgbHistogram h = RgbHistogram::from_rgba(c.px);
    EXPECT_EQ(h.transparent, static_cast<std::uint64_t>(c.transparent)) << c.name;
    EXPECT_EQ(h.non_finite, static_cast<std::uint64_t>(c.non_finite)) << c.name;
    EXPECT_EQ(h.counted, 0u) << c.name;
    EXPECT_EQ(h.red[128] + h.green[128], 0u) << c.name;
  }
}

TEST(RgbHistogram, BinsAndClippingCounters) {
  struct Case {
    const char* name;
    float r;
    std::size_t bin;
    int below, above, low, high;  // counts of red
  } cases[] = {
      {"mid", 0.5f, 128, 0, 0, 0, 0},     {"above one", 1.2f, 255, 0, 1, 0, 1}, {"below zero", -0.1f, 0, 1, 0, 1, 0},
      {"zero", 0.0f, 0, 0, 0, 1, 0},      {"one", 1.0f, 255, 0, 0, 0, 1},
      {"just below", 0.0019f, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<float> px = {c.r, 0.5f, 0.5f, 1.0f};
    const RgbHistogram h = RgbHistogram::from_rgba(px);
    EXPECT_EQ(h.counted, 1u) << c.name;
    EXPECT_EQ(h.red[c.bin], 1u) << c.name;
    EXPECT_EQ(h.green[128], 1u) << c.name;
    EXPECT_EQ(h.below_zero[0], static_cast<std::uint64_t>(c.below)) << c.name;
    EXPECT_EQ(h.above_one[0], static_cast<std::uint64_t>(c.above)) << c.name;
    EXPECT_EQ(h.clipped_low[0], static_cast<std::uint64_t>(c.low)) << c.name;
    EXPECT_EQ(h.clipped_high[0], static_cast<std::uint64_t>(c.high)) << c.name;
  }
}

TEST(Vectorscope, CellsOfKnownColours) {
  struct Case {
    const char* name;
    std::array<float, 4> px;
    std::size_t cell;
  } cases[] = {
      {"grey", {0.5f, 0.5f, 0.5f, 1}, 0},
      {"black", {0, 0, 0, 1}, 0},
      {"red", {1, 0, 0, 1}, 63},
      {"green", {0, 1, 0, 1}, 42 * 64 + 63},
      {"blue", {0, 0, 1, 1}, 85 * 64 + 63},
      {"red with a trace of blue", {1, 0, 0.01f, 1}, 127 * 64 + 63},
      {"over-bright red clamps", {2, -1, 0, 1}, 63},
      {"half saturated", {1, 0.5f, 0.5f, 1}, 32},  // 0.5 x 63 = 31.5 rounds up
      {"faint chroma", {0.5f, 0.5f, 0.5f + 0x1p-24f, 1}, 0},
  };
  for (const Case& c : cases) {
    const Vectorscope v = Vectorscope::from_rgba(c.px);
    EXPECT_EQ(v.total, 1u) << c.name;
    EXPECT_EQ(v.cells[c.cell], 1u) << c.name;
  }
}

TEST(Vectorscope, SkippedPixels) {
  EXPECT_EQ(Vectorscope::from_rgba({}).total, 0u);
  EXPECT_EQ(Vectorscope::from_rgba({}).cells.size(), 8192u);
  const std::vector<float> px = {1, 0, 0, 0, 1, 0, 0, -1, kNaN, 0, 0, 1, 1, 0, 0, kInf, 1, 0, 0, kNaN};
  const Vectorscope v = Vectorscope::from_rgba(px);
  EXPECT_EQ(v.total, 0u);
  for (std::uint32_t c : v.cells) ASSERT_EQ(c, 0u);
}

TEST(Scopes, CountersSaturate) {
  const std::vector<float> px = {0.5f, 0.5f, 0.5f, 1.0f, 1.2f, -1.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, kNaN};
  RgbHistogram h;
  h.red[128] = kMax64;
  h.counted = kMax64;
  h.transparent = kMax64;
  h.non_finite = kMax64 - 1;
  RgbHistogram::count(h, px);
  EXPECT_EQ(h.red[128], kMax64);
  EXPECT_EQ(h.counted, kMax64);
  EXPECT_EQ(h.transparent, kMax64);
  EXPECT_EQ(h.non_finite, kMax64);
  EXPECT_EQ(h.green[128], 1u);

  Vectorscope v;
  v.cells[63] = std::numeric_limits<std::uint32_t>::max();
  v.total = kMax64;
  Vectorscope::count(v, std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1});
  EXPECT_EQ(v.cells[63], std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(v.cells[42 * 64 + 63], 1u);
  EXPECT_EQ(v.total, kMax64);
}

}  // namespace develop_scopes_test
