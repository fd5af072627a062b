#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "compose_test_support.h"
#include "quorvantis/color/convert.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose::pixel_blend {
namespace pixel_blend_test {

using BM = BlendMode;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool same(const Px& a, const Px& b) { return std::memcmp(a.data(), b.data(), sizeof(Px)) == 0; }

const RenderModes kPlain{};
const RenderModes kHdr{true, false, nullptr};
const RenderModes kLab{false, true, nullptr};

TEST(PixelBlend, ClearSourceOrOpacityReturnsBackdropBitForBit) {
  const Px b{0.3f, kNaN, 0.7f, 0.4f};
  for (std::size_t m = 0; m < color::blend::kBlendModeCount; ++m) {
    const auto mode = static_cast<BM>(m);
    for (const RenderModes* modes : {&kPlain, &kHdr, &kLab}) {
      EXPECT_TRUE(same(composite(mode, b, {0.5f, 0.5f, 0.5f, 1.0f}, 0.0f, *modes), b)) << m;
      EXPECT_TRUE(same(composite(mode, b, {0.5f, 0.5f, 0.5f, 0.0f}, 1.0f, *modes), b)) << m;
      EXPECT_TRUE(same(composite_gamma(mode, b, {0.5f, 0.5f, 0.5f, 0.0f}, 1.0f, 1.45f, *modes), b)) << m;
    }
  }
}

TEST(PixelBlend, SourceOverFormulas) {
  // Normal over a transparent backdrop: the source colour at alpha a.
  const Px alone = composite(BM::Normal, {0, 0, 0, 0}, {0.2f, 0.4f, 0.6f, 0.8f}, 0.5f, kPlain);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(alone[c], 0.2f * static_cast<float>(c + 1));
  EXPECT_EQ(alone[3], 0.4f);
  // Opaque source at full opacity: B (or s for Normal) with alpha 1.
  const Px b{0.25f, 0.5f, 0.75f, 1.0f}, s{0.5f, 0.5f, 0.5f, 1.0f};
  EXPECT_EQ(composite(BM::Multiply, b, s, 1.0f, kPlain), (Px{0.125f, 0.25f, 0.375f, 1.0f}));
  EXPECT_EQ(composite(BM::Normal, b, s, 1.0f, kPlain), s);
  // Half-covered backdrop: a x b.a x B + a x (1 - b.a) x s + g x b, over r.
  const Px half{0.8f, 0.8f, 0.8f, 0.5f};
  const Px r = composite(BM::Multiply, half, s, 0.5f, kPlain);
  const float a = 0.5f, g = (1.0f - a) * 0.5f, ra = a + g;
  EXPECT_FLOAT_EQ(r[3], ra);
  EXPECT_FLOAT_EQ(r[0], (a * 0.5f * (0.8f * 0.5f) + a * 0.5f * 0.5f + g * 0.8f) / ra);
}

// One table of formulas: outside 32-bit documents the compositor's blend
// function is the colour library's for every mode.
TEST(PixelBlend, SameFormulasAsTheColourLibrary) {
  const float values[] = {-0.25f, 0.0f, 0.00005f, 0.2f, 0.5f, 0.75f, 0.99995f, 1.0f, 1.5f};
  for (std::size_t m = 0; m < color::blend::kBlendModeCount; ++m) {
    const auto mode = static_cast<BM>(m);
    for (float b : values)
      for (float s : values) {
        const Rgb bb{b, 0.3f, s}, ss{s, 0.6f, b};
        EXPECT_EQ(pixel_blend::blend_rgb(mode, bb, ss, kPlain), color::blend::blend_rgb(mode, bb, ss))
            << color::blend::name(mode) << " b=" << b << " s=" << s;
      }
  }
}

TEST(PixelBlend, HdrKeepsValuesAboveOne) {
  const Rgb under{0.7f, 0.7f, 0.7f}, over{0.8f, 0.8f, 0.8f};
  EXPECT_EQ(pixel_blend::blend_rgb(BM::LinearDodge, under, over, kPlain)[0], 1.0f);
  EXPECT_FLOAT_EQ(pixel_blend::blend_rgb(BM::LinearDodge, under, over, kHdr)[0], 1.5f);
  EXPECT_FLOAT_EQ(pixel_blend::blend_rgb(BM::Divide, {3.0f, 3.0f, 3.0f}, {0.5f, 0.5f, 0.5f}, kHdr)[0], 6.0f);
  EXPECT_FLOAT_EQ(composite(BM::LinearDodge, {0.7f, 0.7f, 0.7f, 1}, {0.8f, 0.8f, 0.8f, 1}, 1.0f, kHdr)[0], 1.5f);
  // The non-separable modes keep the library's formulas.
  const Rgb b{0.2f, 0.4f, 0.6f}, s{0.9f, 0.1f, 0.3f};
  EXPECT_EQ(pixel_blend::blend_rgb(BM::Luminosity, b, s, kHdr), color::blend::blend_rgb(BM::Luminosity, b, s));
}

TEST(PixelBlend, LabMixingOnlyForNormalAndDissolve) {
  const Px green{0, 1, 0, 1}, red{1, 0, 0, 0.5f};
  const Px rgb_mix = composite(BM::Normal, green, red, 1.0f, kPlain);
  const Px lab_mix = composite(BM::Normal, green, red, 1.0f, kLab);
  const auto lg = color::convert::srgb_to_lab({0, 1, 0});
  const auto lr = color::convert::srgb_to_lab({1, 0, 0});
  const auto mid = color::convert::lab_to_srgb(0.5f * lr[0] + 0.5f * lg[0], 0.5f * lr[1] + 0.5f * lg[1],
                                               0.5f * lr[2] + 0.5f * lg[2]);
  EXPECT_EQ(lab_mix, (Px{mid[0], mid[1], mid[2], 1.0f}));
  EXPECT_NE(lab_mix, rgb_mix);
  // Over a transparent backdrop there is nothing to mix with.
  EXPECT_EQ(composite(BM::Normal, {0, 0, 0, 0}, red, 1.0f, kLab), (Px{1, 0, 0, 0.5f}));
  // PassThrough takes the general formula in RGB.
  const Px pass = composite(BM::PassThrough, green, red, 1.0f, kLab);
  EXPECT_FLOAT_EQ(pass[0], 0.5f);
  // Dissolve's surviving pixels composite as Normal, in Lab.
  Buffer buf = Buffer::transparent({0, 0, 64, 1});
  std::ranges::fill(buf.pixels, green);
  const PixelVector src(64, Px{1, 0, 0, 1});
  blend_into_g(buf, src, BM::Dissolve, 1.0f, 1.0f, kLab);
  EXPECT_EQ(buf.pixels[0], composite(BM::Normal, green, {1, 0, 0, 1}, 1.0f, kLab));
  EXPECT_NE(buf.pixels[0], composite(BM::Normal, green, {1, 0, 0, 1}, 1.0f, kPlain));
  // The gamma path never mixes in Lab; gamma 1 is composite exactly.
  EXPECT_TRUE(same(composite_gamma(BM::Normal, green, red, 1.0f, 1.0f, kLab), lab_mix));
}

TEST(PixelBlend, GammaPath) {
  const Px b{0.2f, 0.5f, 0.9f, 0.7f}, s{0.8f, 0.3f, 0.1f, 0.6f};
  for (BM m : {BM::Normal, BM::Multiply, BM::Hue})
    EXPECT_TRUE(same(composite_gamma(m, b, s, 0.7f, 1.0f, kPlain), composite(m, b, s, 0.7f, kPlain)));
  // Opaque over anything: the source colour, whatever the gamma.
  const Px r = composite_gamma(BM::Normal, b, {0.4f, 0.4f, 0.4f, 1.0f}, 1.0f, 1.45f, kPlain);
  EXPECT_NEAR(r[0], 0.4f, 1e-5f);
  EXPECT_EQ(r[3], 1.0f);
  // Half and half in linear light raised to 1 / 1.45, not in display values.
  const Px mixed = composite_gamma(BM::Normal, {0, 0, 0, 1}, {1, 1, 1, 0.5f}, 1.0f, 1.45f, kPlain);
  const float expect = 0.5f;  // 0.5 x 1^(1/1.45) + 0.5 x 0, raised to 1.45 -> linear 0.366
  const float lin = std::pow(expect, 1.45f);
  const float enc = 1.055f * std::pow(lin, 1.0f / 2.4f) - 0.055f;
  EXPECT_NEAR(mixed[0], enc, 1e-6f);
  EXPECT_NE(mixed[0], composite(BM::Normal, {0, 0, 0, 1}, {1, 1, 1, 0.5f}, 1.0f, kPlain)[0]);
}

TEST(PixelBlend, TextGammaSetting) {
  struct Case {
    float in, stored;
  };
  for (Case c : {Case{3.0f, 2.2f}, Case{0.5f, 1.0f}, Case{kNaN, 1.45f}, Case{1.8f, 1.8f},
                 Case{std::numeric_limits<float>::infinity(), 1.45f}}) {
    set_text_gamma(c.in);
    EXPECT_EQ(text_gamma(), c.stored) << c.in;
  }
  set_text_gamma(1.45f);
}

TEST(PixelBlend, DissolveIsStableAcrossTiles) {
  const Rect r{-40, 10, 216, 266};
  Buffer whole = Buffer::transparent(r);
  const PixelVector src(static_cast<std::size_t>(r.area()), Px{0.9f, 0.1f, 0.2f, 1.0f});
  blend_into_g(whole, src, BM::Dissolve, 0.5f, 1.0f, kPlain);
  std::size_t opaque = 0;
  for (const Px& p : whole.pixels) {
    EXPECT_TRUE(p[3] == 0.0f || p[3] == 1.0f);
    opaque += p[3] == 1.0f;
  }
  EXPECT_NEAR(static_cast<double>(opaque) / static_cast<double>(whole.pixels.size()), 0.5, 0.02);
  // Two halves give the same speckle.
  for (const Rect half : {Rect{-40, 10, 88, 266}, Rect{88, 10, 216, 266}}) {
    Buffer part = Buffer::transparent(half);
    const PixelVector s(static_cast<std::size_t>(half.area()), Px{0.9f, 0.1f, 0.2f, 1.0f});
    blend_into_g(part, s, BM::Dissolve, 0.5f, 1.0f, kPlain);
    for (std::int32_t y = half.y0; y < half.y1; ++y)
      for (std::int32_t x = half.x0; x < half.x1; ++x) ASSERT_EQ(test::at(part, x, y), test::at(whole, x, y));
  }
}

TEST(PixelBlend, PremultipliedMix) {
  EXPECT_EQ(mix({1, 0, 0, 1}, {0, 0, 1, 1}, 0.5f), (Px{0.5f, 0, 0.5f, 1}));
  // Colour is weighted by alpha: mixing with transparency keeps the colour.
  EXPECT_EQ(mix({1, 0, 0, 1}, {0, 1, 0, 0}, 0.5f), (Px{1, 0, 0, 0.5f}));
  EXPECT_EQ(mix({1, 0, 0, 0}, {0, 0, 0, 0}, 0.5f), (Px{0, 0, 0, 0}));
  // Colour clamped, alpha at most 1.
  const Px over = mix({0.5f, 0.5f, 0.5f, 1}, {2.0f, 0.5f, 0.5f, 1}, 1.5f);
  EXPECT_EQ(over[0], 1.0f);
  EXPECT_EQ(over[3], 1.0f);
}

}  // namespace pixel_blend_test
}  // namespace quorvantis::compose::pixel_blend
