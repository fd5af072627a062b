#include <gtest/gtest.h>

#include "profile_fixture.h"
#include "quorvantis/cms/transform.h"

namespace quorvantis::cms::test {
namespace {

using pipeline::Stage;

std::size_t kind_of(const Stage& s) { return s.kind.index(); }

TEST(ProfileEvaluation, TableChoicePerIntent) {
  // An RGB profile with matrix/TRC and only A2B0: every intent, absolute
  // colorimetric included, uses A2B0.
  Profile p = matrix_rgb();
  p.pcs = Pcs::Lab;
  p.a2b[0] = sampled_lut(3, 3, 2, LutKind::LutAB, [](auto in, auto out) { std::copy_n(in.begin(), 3, out.begin()); });
  for (Intent i : {Intent::Perceptual, Intent::RelativeColorimetric, Intent::Saturation, Intent::AbsoluteColorimetric}) {
    auto side = p.device_to_pcs(i);
    ASSERT_TRUE(side);
    ASSERT_EQ(side->stages.size(), 2u);
    EXPECT_EQ(side->stages[0], p.a2b[0]->stages[0]);
    EXPECT_EQ(kind_of(side->stages[1]), kind_of(Stage::DecodeLabV4{}));
    EXPECT_EQ(side->pcs, Pcs::Lab);
  }
  // Absolute colorimetric takes table 1 when there is one.
  p.a2b[1] = sampled_lut(3, 3, 3, LutKind::LutAB, [](auto, auto out) { std::fill(out.begin(), out.end(), 0.5f); });
  EXPECT_EQ(p.device_to_pcs(Intent::AbsoluteColorimetric)->stages[0], p.a2b[1]->stages[0]);
  EXPECT_EQ(p.device_to_pcs(Intent::Saturation)->stages[0], p.a2b[0]->stages[0]);
}

TEST(ProfileEvaluation, LabDecodingFollowsTheTableKind) {
  Profile p;
  p.profile_class = ProfileClass::Output;
  p.color_space = ColorSpace::Cmyk;
  p.pcs = Pcs::Lab;
  p.version = {2, 0x10};
  p.a2b[1] = sampled_lut(4, 3, 2, LutKind::Lut16, [](auto, auto out) { std::fill(out.begin(), out.end(), 0.5f); });
  p.b2a[1] = sampled_lut(3, 4, 2, LutKind::Lut16, [](auto, auto out) { std::fill(out.begin(), out.end(), 0.5f); });
  EXPECT_EQ(kind_of(p.device_to_pcs(Intent::RelativeColorimetric)->stages.back()), kind_of(Stage::DecodeLabV2{}));
  EXPECT_EQ(kind_of(p.pcs_to_device(Intent::RelativeColorimetric)->stages.front()), kind_of(Stage::EncodeLabV2{}));
  p.a2b[1]->kind = LutKind::LutAB;
  p.b2a[1]->kind = LutKind::Lut8;
  EXPECT_EQ(kind_of(p.device_to_pcs(Intent::RelativeColorimetric)->stages.back()), kind_of(Stage::DecodeLabV4{}));
  EXPECT_EQ(kind_of(p.pcs_to_device(Intent::RelativeColorimetric)->stages.front()), kind_of(Stage::EncodeLabV4{}));
  p.pcs = Pcs::Xyz;
  EXPECT_EQ(kind_of(p.device_to_pcs(Intent::RelativeColorimetric)->stages.back()), kind_of(Stage::DecodeXyz{}));
  EXPECT_EQ(kind_of(p.pcs_to_device(Intent::RelativeColorimetric)->stages.front()), kind_of(Stage::EncodeXyz{}));
}

TEST(ProfileEvaluation, MissingOrUnusableTags) {
  Profile no_trc = matrix_rgb();
  no_trc.trc.reset();
  Profile singular = matrix_rgb();
  (*singular.colorants)[1] = (*singular.colorants)[0];
  (*singular.colorants)[4] = (*singular.colorants)[3];
  (*singular.colorants)[7] = (*singular.colorants)[6];
  Profile no_ktrc = gray(Pcs::Xyz, curve::Identity{});
  no_ktrc.gray_trc.reset();
  Profile cmy;
  cmy.color_space = ColorSpace::Cmy;

  struct Case {
    const Profile* p;
    bool forward;
    const char* message;  // empty: succeeds
  } cases[] = {
      {&no_trc, true, "unsupported ICC feature: RGB profile without matrix/TRC or AToB tags"},
      {&no_trc, false, "unsupported ICC feature: RGB profile without matrix/TRC or BToA tags"},
      {&singular, true, ""},
      {&singular, false, "invalid ICC profile: singular colorant matrix"},
      {&no_ktrc, true, "unsupported ICC feature: gray profile without kTRC"},
      {&no_ktrc, false, "unsupported ICC feature: gray profile without kTRC"},
      {&cmy, true, "unsupported ICC feature: Cmy profile without AToB tags"},
      {&cmy, false, "unsupported ICC feature: Cmy profile without BToA tags"},
  };
  for (const auto& c : cases) {
    auto r = c.forward ? c.p->device_to_pcs(Intent::Perceptual) : c.p->pcs_to_device(Intent::Perceptual);
    if (*c.message == 0)
      EXPECT_TRUE(r) << c.message;
    else
      EXPECT_EQ(r ? std::string() : r.error().message(), c.message);
  }
}

TEST(ProfileEvaluation, PlainSpacesAndGray) {
  Profile lab;
  lab.color_space = ColorSpace::Lab;
  auto l = lab.device_to_pcs(Intent::Perceptual);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->pcs, Pcs::Lab);
  EXPECT_EQ(kind_of(l->stages.at(0)), kind_of(Stage::DecodeLabV4{}));

  // A grey profile with a Lab connection space maps g to (100 curve(g), 0, 0).
  const Profile g = gray(Pcs::Lab, curve::Gamma{2.0});
  auto side = g.device_to_pcs(Intent::Perceptual);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->pcs, Pcs::Lab);
  const auto p = pipeline::Pipeline::from_stages(side->stages, 1);
  std::vector<float> out(3);
  p.eval(std::vector<float>{0.5f}, out);
  EXPECT_EQ(out, (std::vector<float>{25.0f, 0.0f, 0.0f}));
  EXPECT_FALSE(g.gray_as_rgb());

  // And back: L* 25 is grey 0.5.
  auto back = g.pcs_to_device(Intent::Perceptual);
  ASSERT_TRUE(back);
  std::vector<float> grey(1);
  pipeline::Pipeline::from_stages(back->stages, 3).eval(std::vector<float>{25.0f, 0.0f, 0.0f}, grey);
  EXPECT_NEAR(grey[0], 0.5f, 1e-6);
}

TEST(ProfileEvaluation, GrayAsRgbRendersLikeTheGrey) {
  const auto sgray = builtin::profile(builtin::Builtin::Sgray);
  const auto rgb = sgray->gray_as_rgb();
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->color_space, ColorSpace::Rgb);
  EXPECT_EQ(rgb->description, "sGray (sRGB tone curve, Quorvantis) (as RGB)");
  EXPECT_FALSE(rgb->gray_trc);
  EXPECT_FALSE(rgb->encoded);
  const auto a = pipeline::Pipeline::from_stages(sgray->device_to_pcs(Intent::Perceptual)->stages, 1);
  const auto b = pipeline::Pipeline::from_stages(rgb->device_to_pcs(Intent::Perceptual)->stages, 3);
  for (float v : {0.0f, 0.2f, 0.5f, 1.0f}) {
    std::vector<float> x(3), y(3);
    a.eval(std::vector<float>{v}, x);
    b.eval(std::vector<float>{v, v, v}, y);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], y[i], 1e-6) << v;
  }
}

TEST(ProfileEvaluation, SameColors) {
  const auto srgb = builtin::profile(builtin::Builtin::Srgb);
  Profile renamed = *srgb;
  renamed.description = "another name";
  renamed = std::move(renamed).with_encoded_bytes();
  EXPECT_NE(renamed.content_hash(), srgb->content_hash());
  EXPECT_TRUE(srgb->same_colors(renamed));
  EXPECT_FALSE(srgb->same_colors(*builtin::profile(builtin::Builtin::DisplayP3)));
  EXPECT_FALSE(srgb->same_colors(*builtin::profile(builtin::Builtin::CoatedCmyk)));
  Profile six_a, six_b;
  six_a.color_space = six_b.color_space = ColorSpace::color(6);
  six_b.description = "b";
  EXPECT_FALSE(six_a.same_colors(six_b));
  // A grey and a slightly different grey.
  EXPECT_TRUE(gray(Pcs::Xyz, curve::Gamma{2.2}).same_colors(gray(Pcs::Xyz, curve::Gamma{2.2001})));
  EXPECT_FALSE(gray(Pcs::Xyz, curve::Gamma{2.2}).same_colors(gray(Pcs::Xyz, curve::Gamma{1.8})));
}

}  // namespace
}  // namespace quorvantis::cms::test
