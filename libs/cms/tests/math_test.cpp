#include "quorvantis/cms/math.h"

#include <gtest/gtest.h>

namespace quorvantis::cms::math {
namespace {

TEST(Math, SrgbPrimariesGiveTheFamiliarMatrix) {
  const Vec3 d65{0.9504559270516716, 1.0, 1.0890577507598784};
  const auto m = rgb_to_xyz_matrix({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, d65);
  ASSERT_TRUE(m);
  const Mat3 expected{0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((*m)[i], expected[i], 1e-4) << i;
  const Vec3 white = apply(*m, {1, 1, 1});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(white[i], d65[i], 1e-12);
}

TEST(Math, DegeneratePrimariesGiveNone) {
  EXPECT_FALSE(rgb_to_xyz_matrix({0.64, 0.33}, {0.64, 0.33}, {0.15, 0.06}, kD50));
  EXPECT_FALSE(rgb_to_xyz_matrix({0.64, 0.0}, {0.3, 0.6}, {0.15, 0.06}, kD50));
}

TEST(Math, BradfordMapsWhiteToWhite) {
  const Vec3 d65{0.9504559270516716, 1.0, 1.0890577507598784};
  const Mat3 b = bradford(d65, kD50);
  const Vec3 w = apply(b, d65);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], kD50[i], 1e-9);
  const Mat3 same = bradford(kD50, kD50);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(same[i], kIdentity3[i], 1e-9);
  // The published D65 to D50 Bradford matrix.
  EXPECT_NEAR(b[0], 1.0478112, 1e-4);
  EXPECT_NEAR(b[1], 0.0228866, 1e-4);
  EXPECT_NEAR(b[8], 0.7521316, 1e-3);  // our D65 Z is 1.08906, not 1.08883
}

TEST(Math, InverseAndSingularity) {
  const Mat3 m{2, 1, 0, 0, 1, 0, 1, 0, 4};
  const auto inv = inverse(m);
  ASSERT_TRUE(inv);
  const Mat3 id = mul(m, *inv);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], kIdentity3[i], 1e-15);
  EXPECT_FALSE(inverse({1, 1, 0, 1, 1, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace quorvantis::cms::math
