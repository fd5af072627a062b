// The colour primitives converting CMYK through the engine's real transforms.

#include "quorvantis/cms/color_engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "profile_fixture.h"
#include "quorvantis/color/color.h"
#include "quorvantis/color/convert.h"
#include "quorvantis/cms/synth.h"
#include "quorvantis/cms/transform.h"

namespace quorvantis::cms {
namespace {

namespace convert = color::convert;
using builtin::Builtin;

class ColorEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    install_into_color();
    convert::testing::reset_cmyk_state();
  }
  void TearDown() override {
    color::install_cms_engine(nullptr);
    convert::testing::reset_cmyk_state();
  }
};

transform::Transform usual(Builtin from, Builtin to) {
  return transform::Transform::with_options(*builtin::profile(from), *builtin::profile(to),
                                            transform::TransformOptions::from_word(transform::kUsualOptions))
      .value();
}

template <std::size_t N>
std::array<float, N> through(const transform::Transform& t, std::span<const float> in) {
  std::array<float, 16> out{};
  t.eval_fast(in, out);
  std::array<float, N> r{};
  std::copy_n(out.begin(), N, r.begin());
  return r;
}

TEST_F(ColorEngine, DefaultTransformsAreTheBuiltinOnes) {
  ASSERT_NE(convert::cmyk_to_srgb_transform(), nullptr);
  ASSERT_NE(convert::srgb_to_cmyk_transform(), nullptr);
  const auto to_rgb = usual(Builtin::CoatedCmyk, Builtin::Srgb);
  const auto to_cmyk = usual(Builtin::Srgb, Builtin::CoatedCmyk);
  const std::array<float, 4> inks[] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0.2f, 0.4f, 0.1f, 0.05f}};
  for (const auto& k : inks) EXPECT_EQ(convert::cmyk_to_rgb(k), through<3>(to_rgb, k));
  const std::array<float, 3> rgbs[] = {{1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0.25f, 0.5f, 0.75f}};
  for (const auto& c : rgbs) EXPECT_EQ(convert::rgb_to_cmyk(c), through<4>(to_cmyk, c));
}

TEST_F(ColorEngine, CmykConversionsOfThePrimitives) {
  // Paper white and white pixels are exact; black is rich black, not K alone.
  EXPECT_EQ(convert::cmyk_to_rgb({0, 0, 0, 0}), (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(convert::rgb_to_cmyk({1, 1, 1}), (std::array<float, 4>{0, 0, 0, 0}));
  const auto black = convert::rgb_to_cmyk({0, 0, 0});
  EXPECT_GT(black[3], 0.9f);
  EXPECT_GT(black[0], 0.4f);
  EXPECT_LE(black[0] + black[1] + black[2] + black[3], 3.0f + 1e-3f);
  // Full black ink alone is a dark grey on this paper, not (0, 0, 0).
  const auto k = convert::cmyk_to_rgb({0, 0, 0, 1});
  EXPECT_GT(k[0], 0.1f);
  EXPECT_LT(k[0], 0.35f);
  // In-gamut colours survive a round trip.
  for (const std::array<float, 3> c : {std::array<float, 3>{0.5f, 0.5f, 0.5f}, {0.6f, 0.4f, 0.3f}, {0.3f, 0.5f, 0.6f}}) {
    const auto back = convert::cmyk_to_rgb(convert::rgb_to_cmyk(c));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c[i], 0.02f) << c[0];
  }
  // A colour value in CMYK mode displays through the same transform; inputs
  // outside 0..1 are clamped on the way in.
  const color::Color cyan{color::ColorMode::Cmyk, {1, 0, 0, 0}, 1};
  EXPECT_EQ(cyan.to_rgb(), convert::cmyk_to_rgb({1, 0, 0, 0}));
  EXPECT_EQ(convert::cmyk_to_rgb({1.5f, -1, 0, 0}), convert::cmyk_to_rgb({1, 0, 0, 0}));
}

convert::IccBytes bytes_of(const profile::Profile& p) { return p.to_bytes(); }

TEST_F(ColorEngine, DocumentProfiles) {
  synth::CmykParams params = synth::CmykParams::coated();
  params.name = "Uncoated test condition";
  params.total_ink = 2.6;
  params.a2b_grid = 5;
  params.b2a_grid = 9;
  const auto own = bytes_of(synth::cmyk_profile(params));
  const auto space = convert::CmykSpace::for_profile(own);
  ASSERT_TRUE(space);
  EXPECT_EQ(space->profile_hash, profile::Profile::parse(*own)->content_hash());
  const auto ink = convert::rgb_to_cmyk({0, 0, 0}, space.get());
  EXPECT_LE(ink[0] + ink[1] + ink[2] + ink[3], 2.6f + 0.01f);  // this condition's ink limit
  EXPECT_EQ(convert::cmyk_to_rgb({0, 0, 0, 0}, space.get()), (std::array<float, 3>{1, 1, 1}));
  // The built-in condition and profiles of other spaces need no space of their own.
  const auto copy = std::make_shared<const std::vector<std::uint8_t>>(*builtin::profile(Builtin::CoatedCmyk)->encoded);
  EXPECT_EQ(convert::CmykSpace::for_profile(copy), nullptr);
  EXPECT_EQ(convert::CmykSpace::for_profile(builtin::profile(Builtin::Srgb)->encoded), nullptr);
  const auto junk = std::make_shared<const std::vector<std::uint8_t>>(300, 7);
  EXPECT_EQ(convert::CmykSpace::for_profile(junk), nullptr);
}

TEST(ColorEngineHandles, Engine) {
  const auto engine = color_engine();
  EXPECT_EQ(engine.get(), color_engine().get());
  const auto srgb = engine->builtin("srgb");
  const auto cmyk = engine->builtin("coated-cmyk");
  ASSERT_TRUE(srgb && cmyk);
  EXPECT_FALSE(srgb->is_cmyk());
  EXPECT_TRUE(cmyk->is_cmyk());
  EXPECT_EQ(cmyk->content_hash(), builtin::profile(Builtin::CoatedCmyk)->content_hash());
  EXPECT_EQ(engine->builtin("no such profile"), nullptr);
  EXPECT_EQ(engine->parse(std::vector<std::uint8_t>(10)), nullptr);

  const color::CmsTransformOptions options{color::CmsIntent::RelativeColorimetric, true, true};
  EXPECT_TRUE(engine->make_transform(srgb, cmyk, options));
  // A profile that cannot be linked gives no transform.
  profile::Profile no_trc = test::matrix_rgb();
  no_trc.trc.reset();
  const auto bytes = no_trc.to_bytes();
  const auto parsed = engine->parse(*bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(engine->make_transform(parsed, srgb, options), nullptr);

  struct Foreign : color::CmsProfile {
    bool is_cmyk() const override { return false; }
    std::uint64_t content_hash() const override { return 1; }
  };
  EXPECT_EQ(engine->make_transform(std::make_shared<Foreign>(), srgb, options), nullptr);
}

}  // namespace
}  // namespace quorvantis::cms
