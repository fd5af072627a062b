#include "quorvantis/cms/gamut.h"

#include <gtest/gtest.h>

#include "profile_fixture.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/cms/lut3d.h"

namespace quorvantis::cms {
namespace {

using builtin::Builtin;
using gamut::GamutCheck;
using lut3d::Lut3d;

const profile::Profile& builtin_profile(Builtin b) { return *builtin::profile(b); }

TEST(GamutCheck, InsideAndOutsideTheDestination) {
  const auto wide = GamutCheck::create(builtin_profile(Builtin::Srgb), builtin_profile(Builtin::ProphotoCompat), 2.0f).value();
  EXPECT_EQ(wide.channels, 3);
  EXPECT_EQ(wide.threshold, 2.0f);
  ASSERT_TRUE(wide.grid);
  EXPECT_EQ(wide.grid->grid, (std::vector<std::size_t>{33, 33, 33}));
  float worst = 0.0f;
  for (float r = 0; r <= 1.0f; r += 0.125f)
    for (float g = 0; g <= 1.0f; g += 0.125f)
      for (float b = 0; b <= 1.0f; b += 0.125f) worst = std::max(worst, wide.delta_e(std::vector<float>{r, g, b}));
  EXPECT_LT(worst, 0.05f);

  const auto print = GamutCheck::create(builtin_profile(Builtin::Srgb), builtin_profile(Builtin::CoatedCmyk), 2.0f).value();
  EXPECT_GT(print.delta_e(std::vector<float>{0, 0, 1}), 20.0f);
  EXPECT_LT(print.delta_e(std::vector<float>{0.5f, 0.5f, 0.5f}), 2.0f);
  // Values outside 0..1 are those of the clamped colour.
  EXPECT_EQ(print.delta_e(std::vector<float>{-0.5f, 0.2f, 1.7f}), print.delta_e(std::vector<float>{0.0f, 0.2f, 1.0f}));

  const auto cmyk = GamutCheck::create(builtin_profile(Builtin::CoatedCmyk), builtin_profile(Builtin::Srgb), 2.0f).value();
  EXPECT_EQ(cmyk.grid->grid, (std::vector<std::size_t>{17, 17, 17, 17}));
}

TEST(GamutCheck, GrayGridInterpolatesLinearly) {
  const auto g = GamutCheck::create(builtin_profile(Builtin::GrayGamma22), builtin_profile(Builtin::CoatedCmyk), 1.0f).value();
  ASSERT_TRUE(g.grid);
  EXPECT_EQ(g.grid->grid, std::vector<std::size_t>{256});
  const float a = g.delta_e(std::vector<float>{10.0f / 255.0f});
  const float b = g.delta_e(std::vector<float>{11.0f / 255.0f});
  EXPECT_NEAR(g.delta_e(std::vector<float>{10.25f / 255.0f}), a + (b - a) * 0.25f, 1e-4);
  // White reaches paper white up to the table's resolution; black lies
  // below the darkest printable L*.
  EXPECT_LT(g.delta_e(std::vector<float>{1.0f}), 1.0f);
  EXPECT_GT(g.delta_e(std::vector<float>{0.0f}), 3.0f);
}

TEST(GamutCheck, WithoutGridAndWithErrors) {
  profile::Profile five;
  five.profile_class = profile::ProfileClass::Output;
  five.color_space = profile::ColorSpace::color(5);
  five.pcs = profile::Pcs::Lab;
  five.a2b[0] = test::sampled_lut(5, 3, 2, profile::LutKind::LutAB, [](auto in, auto out) {
    out[0] = 1.0f - 0.5f * in[0];
    out[1] = out[2] = 128.0f / 255.0f;
  });
  const auto g = GamutCheck::create(five, builtin_profile(Builtin::Srgb), 1.0f).value();
  EXPECT_FALSE(g.grid);
  EXPECT_EQ(g.channels, 5);
  EXPECT_LT(g.delta_e(std::vector<float>{0, 0, 0, 0, 0}), 0.05f);  // Lab white is in sRGB

  profile::Profile broken = test::matrix_rgb();
  broken.trc.reset();
  EXPECT_EQ(GamutCheck::create(broken, builtin_profile(Builtin::Srgb), 1.0f).error().message(),
            "unsupported ICC feature: RGB profile without matrix/TRC or AToB tags");
  EXPECT_FALSE(GamutCheck::create(builtin_profile(Builtin::Srgb), broken, 1.0f));
}

TEST(Lut3d, SamplesTheExactPipeline) {
  const auto t = transform::Transform::with_options(builtin_profile(Builtin::Srgb), builtin_profile(Builtin::DisplayP3),
                                                    {Intent::RelativeColorimetric, false, true})
                     .value();
  const Lut3d two = Lut3d::from_transform(t, 2);
  ASSERT_EQ(two.entries.size(), 8u);
  std::array<float, 16> out{};
  t.pipeline.eval(std::vector<float>{0, 0, 0}, out);
  EXPECT_EQ(two.entries[0], (std::array<float, 4>{out[0], out[1], out[2], 1.0f}));
  t.pipeline.eval(std::vector<float>{1, 0, 0}, out);
  EXPECT_EQ(two.entries[1], (std::array<float, 4>{out[0], out[1], out[2], 1.0f}));
  t.pipeline.eval(std::vector<float>{1, 1, 1}, out);
  EXPECT_EQ(two.entries[7], (std::array<float, 4>{out[0], out[1], out[2], 1.0f}));
  const Lut3d five = Lut3d::from_transform(t, 5);
  t.pipeline.eval(std::vector<float>{0.25f, 0.5f, 0.75f}, out);
  EXPECT_EQ(five.entries[3 * 25 + 2 * 5 + 1], (std::array<float, 4>{out[0], out[1], out[2], 1.0f}));

  // A 3->1 transform paints red, green and blue alike.
  const auto grey = transform::Transform::from_pipeline(
      pipeline::Pipeline{{pipeline::Stage::Matrix{{0.25, 0.5, 0.25}, {0.0}, 1, 3}}, 3, 1}, {});
  const Lut3d g = Lut3d::from_transform(grey, 2);
  EXPECT_EQ(g.entries[1], (std::array<float, 4>{0.25f, 0.25f, 0.25f, 1.0f}));

  EXPECT_THROW(Lut3d::from_transform(t, 1), base::ContractViolation);
  const auto cmyk = transform::Transform::with_options(builtin_profile(Builtin::Srgb), builtin_profile(Builtin::CoatedCmyk),
                                                       {})
                        .value();
  try {
    Lut3d::from_transform(cmyk, 2);
    ADD_FAILURE();
  } catch (const base::ContractViolation& e) {
    EXPECT_STREQ(e.what(), "display LUTs need a 3\u21923 or 3\u21921 transform");
  }
}

TEST(Lut3d, Rgba8) {
  Lut3d lut{{{1.0f, 0.5f, -0.25f, 1.0f}, {0.998f, 2.0f, 0.0f, 0.0f}}, 2};
  EXPECT_EQ(lut.to_rgba8(), (std::vector<std::uint8_t>{255, 128, 0, 255, 254, 255, 0, 0}));
}

}  // namespace
}  // namespace quorvantis::cms
