#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "quorvantis/base/numbers.h"

namespace quorvantis::base {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SatCast, SaturatesAndMapsNaNToZero) {
  EXPECT_EQ(sat_cast<std::uint8_t>(kNaN), 0);
  EXPECT_EQ(sat_cast<std::uint8_t>(300.0f), 255);
  EXPECT_EQ(sat_cast<std::uint8_t>(-4.0f), 0);
  EXPECT_EQ(sat_cast<std::uint8_t>(254.99f), 254);
  EXPECT_EQ(sat_cast<std::int32_t>(kInf), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(sat_cast<std::int32_t>(-kInf), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(sat_cast<std::int32_t>(-2.7), -2);
  EXPECT_EQ(sat_cast<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(sat_cast<std::uint64_t>(1e30), std::numeric_limits<std::uint64_t>::max());
}

TEST(NanAware, MinMaxReturnTheOtherOperand) {
  EXPECT_EQ(nan_min(kNaN, 2.0f), 2.0f);
  EXPECT_EQ(nan_min(2.0f, kNaN), 2.0f);
  EXPECT_EQ(nan_max(kNaN, -1.0f), -1.0f);
  EXPECT_TRUE(std::isnan(nan_max(kNaN, kNaN)));
  EXPECT_TRUE(std::isnan(clamp_keep_nan(kNaN, 0.0f, 1.0f)));
  EXPECT_EQ(clamp_keep_nan(1.5f, 0.0f, 1.0f), 1.0f);
}

TEST(TotalOrder, SortsEveryFloat) {
  std::vector<float> v{kNaN, 1.0f, -0.0f, -kInf, 0.0f, kInf, -kNaN, -3.0f};
  std::sort(v.begin(), v.end(), [](float a, float b) { return total_less(a, b); });
  EXPECT_TRUE(std::isnan(v[0]) && std::signbit(v[0]));
  EXPECT_EQ(v[1], -kInf);
  EXPECT_EQ(v[2], -3.0f);
  EXPECT_TRUE(v[3] == 0.0f && std::signbit(v[3]));
  EXPECT_TRUE(v[4] == 0.0f && !std::signbit(v[4]));
  EXPECT_EQ(v[5], 1.0f);
  EXPECT_EQ(v[6], kInf);
  EXPECT_TRUE(std::isnan(v[7]) && !std::signbit(v[7]));
}

TEST(Saturating, Int32Arithmetic) {
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  constexpr auto min = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(sat_add(max, 256), max);
  EXPECT_EQ(sat_add(min, -1), min);
  EXPECT_EQ(sat_sub(min, 1), min);
  EXPECT_EQ(sat_neg(min), max);
  EXPECT_EQ(sat_mul(1 << 20, 1 << 20), max);
  EXPECT_EQ(sat_add(5, -7), -2);
}

}  // namespace
}  // namespace quorvantis::base
