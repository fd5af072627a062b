#include <gtest/gtest.h>

#include "quorvantis/raw/color.h"

namespace quorvantis::raw::color {
namespace {

Calibration cal(double t, Mat3 cm = kIdentity, std::optional<Mat3> fm = std::nullopt) {
  return Calibration{fm, t, cm, kIdentity};
}

void expect_vec(const Vec3& got, const Vec3& want, double tol, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

TEST(RawColor, FixedMatricesToSevenDecimals) {
  struct Case {
    const char* name;
    Mat3 got, want;
  };
  const Case cases[] = {
      {"srgb_to_xyz_d50", srgb_to_xyz_d50(),
       {0.4360657, 0.3851515, 0.1430784, 0.2224932, 0.7168870, 0.0606198, 0.0139239, 0.0970813, 0.7140994}},
      {"xyz_d50_to_prophoto", xyz_d50_to_prophoto(),
       {1.3457990, -0.2555801, -0.0511063, -0.5446225, 1.5082327, 0.0205360, 0, 0, 1.2119675}},
  };
  for (const Case& c : cases)
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(c.got[i], c.want[i], 5e-8) << c.name << " [" << i << "]";
  const Vec3 d50{0.3457 / 0.3585, 1, 0.2958 / 0.3585};
  expect_vec(mat_vec(srgb_to_xyz_d50(), {1, 1, 1}), d50, 1e-12, "sRGB white");
  expect_vec(mat_vec(*invert(xyz_d50_to_prophoto()), {1, 1, 1}), d50, 1e-12, "ProPhoto white");
  const Vec3 d65{0.3127 / 0.329, 1, 0.3583 / 0.329};
  expect_vec(mat_vec(bradford(d65, d50), d65), {0.9642957, 1, 0.8251046}, 5e-8, "Bradford D65 to D50");
  expect_vec(mat_vec(bradford(d65, d65), {0.3, 0.5, 0.7}), {0.3, 0.5, 0.7}, 1e-12, "Bradford to itself");
}

TEST(RawColor, MatrixHelpersFailSafely) {
  EXPECT_FALSE(invert(diag(1e-13, 1, 1)).has_value());
  EXPECT_EQ(rgb_to_xyz({0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}, kD65), kIdentity);
  EXPECT_EQ(bradford({0, 0, 0}, {1, 1, 1}), kIdentity);
  auto inv = invert({2, 0, 1, 1, 3, 0, 0, 1, 4});
  ASSERT_TRUE(inv);
  Mat3 id = mul(*inv, {2, 0, 1, 1, 3, 0, 0, 1, 4});
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], kIdentity[i], 1e-12);
}

TEST(RawColor, TemperatureAndWeights) {
  EXPECT_EQ(temperature_of({0.3, 0.1858}), 5000);
  EXPECT_NEAR(temperature_of(kD50), 5001, 1);
  EXPECT_NEAR(temperature_of(kD65), 6505, 1);
  EXPECT_EQ(temperature_of({0.9, 0.1}), 50000);  // clamped
  EXPECT_EQ(temperature_of({0.2, 0.1}), 2000);

  ColorInfo two;
  two.calibrations = {cal(2856), cal(6504)};
  struct Case {
    double t, w;
  };
  for (Case c : {Case{4000, 0.4900921}, Case{5000, 0.2354947}, Case{2000, 1}, Case{2856, 1}, Case{7000, 0}})
    EXPECT_NEAR(first_weight(two, c.t), c.w, 5e-8) << c.t;
  ColorInfo close;
  close.calibrations = {cal(5000), cal(5000.5)};
  for (double t : {2000.0, 5000.2, 9000.0}) EXPECT_EQ(first_weight(close, t), 1) << t;

  // Matrices interpolate linearly in the weight; analog balance multiplies in front.
  two.calibrations[0].color_matrix = diag(1, 1, 1);
  two.calibrations[1].color_matrix = diag(3, 3, 3);
  two.analog_balance = Vec3{2, 1, 1};
  auto at = two.at(4000);
  ASSERT_TRUE(at);
  const double w = first_weight(two, 4000);
  EXPECT_NEAR(at->xyz_to_camera[0], 2 * (w + 3 * (1 - w)), 1e-12);
  EXPECT_NEAR(at->xyz_to_camera[4], w + 3 * (1 - w), 1e-12);
  EXPECT_EQ(at->analog_calibration, diag(2, 1, 1));
  EXPECT_FALSE(at->forward_matrix.has_value());
  two.calibrations[0].forward_matrix = kIdentity;
  EXPECT_FALSE(two.at(4000)->forward_matrix.has_value());  // both or none
}

TEST(RawColor, EmptyInfo) {
  ColorInfo none;
  EXPECT_FALSE(none.at(5000));
  EXPECT_EQ(none.neutral_to_xy({0.5, 1, 0.7}), kD50);
  EXPECT_FALSE(none.xy_to_neutral(kD65));
  EXPECT_FALSE(none.balanced_to_xyz_d50({1, 1, 1}));
}

TEST(RawColor, WhiteSearchAndBalancedMatrix) {
  ColorInfo id;
  id.calibrations = {cal(5000)};
  Xy w = id.neutral_to_xy({1, 1, 1});
  EXPECT_NEAR(w.x, 1.0 / 3, 1e-6);
  EXPECT_NEAR(w.y, 1.0 / 3, 1e-6);
  auto m = id.balanced_to_xyz_d50({1, 1, 1});
  ASSERT_TRUE(m);
  expect_vec(mat_vec(*m, {1, 1, 1}), {0.9642, 1, 0.8249}, 1e-6, "colour-matrix path");

  auto n = id.xy_to_neutral({0.3457, 0.3585});
  ASSERT_TRUE(n);
  EXPECT_DOUBLE_EQ(std::max({(*n)[0], (*n)[1], (*n)[2]}), 1.0);

  // A forward matrix whose rows sum to the D50 white maps the balanced white there.
  const Vec3 d50{0.9642956764295677, 1, 0.8251046025104602};
  Mat3 fm{0.6, 0.3, d50[0] - 0.9, 0.25, 0.7, 0.05, 0.02, 0.1, d50[2] - 0.12};
  ColorInfo fwd;
  fwd.calibrations = {cal(6500, {1.2, -0.3, -0.1, -0.4, 1.3, 0.1, 0.0, 0.2, 0.8}, fm)};
  for (Vec3 neutral : {Vec3{1, 1, 1}, Vec3{0.5, 1, 0.8}, Vec3{0.3, 0.9, 1}}) {
    auto r = fwd.balanced_to_xyz_d50(neutral);
    ASSERT_TRUE(r);
    expect_vec(mat_vec(*r, {1, 1, 1}), d50, 1e-9, "forward-matrix path");
  }
  EXPECT_FALSE(fwd.balanced_to_xyz_d50({0, 1, 1}));
  EXPECT_FALSE(fwd.balanced_to_xyz_d50({-0.5, 1, 1}));

  // A camera that answers a white with a negative channel has no neutral for it.
  ColorInfo odd;
  odd.calibrations = {cal(5000, {1, 0, 0, 0, 1, 0, -1, 0, 0})};
  EXPECT_FALSE(odd.xy_to_neutral(kD65));
}

}  // namespace
}  // namespace quorvantis::raw::color
