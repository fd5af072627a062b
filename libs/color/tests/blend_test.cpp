#include "quorvantis/color/blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json.h"

namespace quorvantis::color::blend {
namespace {

namespace json = base::json;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kHdr = std::numeric_limits<float>::max();

std::string describe(BlendMode m, float b, float s) {
  return std::string(name(m)) + "(b=" + base::float_debug(b) + ", s=" + base::float_debug(s) + ")";
}

struct ChannelCase {
  BlendMode mode;
  float b, s, limit, expected;
};

void expect_channels(std::span<const ChannelCase> cases) {
  for (const ChannelCase& c : cases)
    EXPECT_EQ(channel(c.mode, c.b, c.s, c.limit), c.expected) << describe(c.mode, c.b, c.s);
}

TEST(Channel, SeparableFormulas) {
  using enum BlendMode;
  const ChannelCase cases[] = {
      {Darken, 0.3f, 0.6f, 1, 0.3f},
      {Darken, 0.6f, 0.3f, 1, 0.3f},
      {Multiply, 0.5f, 0.25f, 1, 0.125f},
      {ColorBurn, 1, 0, 1, 1},
      {ColorBurn, 0.5f, 0, 1, 0},
      {ColorBurn, 0.5f, 0.25f, 1, 0},
      {ColorBurn, 0.75f, 0.5f, 1, 0.5f},
      {ColorBurn, 0.99995f, 0, 1, 1},
      {ColorBurn, 0.99995f, 0.5f, 1, 1},
      {LinearBurn, 0.2f, 0.5f, 1, 0},
      {LinearBurn, 0.75f, 0.5f, 1, 0.25f},
      {Lighten, 0.3f, 0.6f, 1, 0.6f},
      {Screen, 0.5f, 0.5f, 1, 0.75f},
      {ColorDodge, 0, 1, 1, 0},
      {ColorDodge, 0.5f, 1, 1, 1},
      {ColorDodge, 0.25f, 0.5f, 1, 0.5f},
      {ColorDodge, 0.75f, 0.5f, 1, 1},
      {ColorDodge, 0.00005f, 1, 1, 0},
      {ColorDodge, 0.00005f, 0.5f, 1, 0},
      {LinearDodge, 0.7f, 0.6f, 1, 1},
      {LinearDodge, 0.7f, 0.6f, kHdr, 1.3f},
      {LinearDodge, 0.25f, 0.5f, 1, 0.75f},
      {Overlay, 0.25f, 0.5f, 1, 0.25f},
      {Overlay, 0.75f, 0.5f, 1, 0.75f},
      {Overlay, 0.75f, 1, 1, 1},
      {SoftLight, 0.25f, 0, 1, 0.0625f},
      {SoftLight, 0.25f, 1, 1, 0.5f},
      {SoftLight, -1, 1, 1, 0},
      {HardLight, 0.5f, 0.25f, 1, 0.25f},
      {HardLight, 0.5f, 0.75f, 1, 0.75f},
      {VividLight, 1, 0, 1, 0},
      {VividLight, 0, 1, 1, 1},
      {VividLight, 0.5f, 0.25f, 1, 0},
      {VividLight, 1, 0.25f, 1, 1},
      {VividLight, 0.75f, 0.25f, 1, 0.5f},
      {VividLight, 0, 0.75f, 1, 0},
      {VividLight, 0.25f, 0.75f, 1, 0.5f},
      {VividLight, 1.5f, 0.25f, kHdr, 2},
      {VividLight, -0.5f, 0.75f, kHdr, -1},
      {LinearLight, 0.8f, 0.9f, 1, 1},
      {LinearLight, 0.1f, 0.2f, 1, 0},
      {LinearLight, 0.25f, 0.5f, 1, 0.25f},
      {PinLight, 0.9f, 0.2f, 1, 0.4f},
      {PinLight, 0.1f, 0.8f, 1, 0.6f},
      {PinLight, 0.3f, 0.25f, 1, 0.3f},
      {HardMix, 0.5f, 0.5f, 1, 1},
      {HardMix, 0.4f, 0.5f, 1, 0},
      {HardMix, 0.99995f, 0, 1, 1},
      {HardMix, 0.00005f, 1, 1, 0},
      {HardMix, 0.5f, 1, 1, 1},
      {Difference, 0.2f, 0.5f, 1, 0.3f},
      {Difference, 0.5f, 0.2f, 1, 0.3f},
      {Exclusion, 0.5f, 0.5f, 1, 0.5f},
      {Exclusion, 1, 0.25f, 1, 0.75f},
      {Subtract, 0.2f, 0.5f, 1, 0},
      {Subtract, 0.75f, 0.5f, 1, 0.25f},
      {Divide, 0.5f, 0, 1, 1},
      {Divide, 0, 0, 1, 0},
      {Divide, 0.8f, 0.4f, 1, 1},
      {Divide, 0.8f, 0.4f, kHdr, 2},
      {Divide, 0.25f, 0.5f, 1, 0.5f},
  };
  expect_channels(cases);
}

TEST(Channel, NonSeparableModesReturnTheSource) {
  using enum BlendMode;
  for (BlendMode m : {PassThrough, Normal, Dissolve, DarkerColor, LighterColor, Hue, Saturation, Color, Luminosity}) {
    EXPECT_EQ(channel(m, 0.9f, 0.3f, 1), 0.3f) << name(m);
    EXPECT_EQ(channel(m, 0.9f, 1.7f, 1), 1.7f) << name(m);
  }
}

TEST(Channel, NotANumber) {
  using enum BlendMode;
  // min/max give the other operand; every other test is false and falls through.
  const ChannelCase cases[] = {
      {Darken, kNaN, 0.3f, 1, 0.3f},
      {Darken, 0.3f, kNaN, 1, 0.3f},
      {Lighten, kNaN, 0.3f, 1, 0.3f},
      {Lighten, 0.3f, kNaN, 1, 0.3f},
      {ColorBurn, 0.5f, kNaN, 1, 0},
      {ColorDodge, 0.5f, kNaN, 1, 1},
      {LinearDodge, kNaN, 0.5f, 1, 1},
      {LinearBurn, kNaN, 0.5f, 1, 0},
      {Subtract, kNaN, 0.5f, 1, 0},
      {Divide, 0.5f, kNaN, 1, 1},
      {Divide, 0.5f, kNaN, kHdr, kHdr},
      {Divide, kNaN, 0, 1, 1},
      {VividLight, 0.5f, kNaN, 1, 1},
      {HardMix, kNaN, 0.3f, 1, 0},
      {HardMix, 0.5f, kNaN, 1, 1},
      {PinLight, kNaN, 0.8f, 1, 0.6f},
  };
  expect_channels(cases);
  for (BlendMode m : {Multiply, Screen, Overlay, LinearLight, Difference, Exclusion})
    EXPECT_TRUE(std::isnan(channel(m, kNaN, 0.5f, 1))) << name(m);
}

TEST(Channel, BackdropThresholdsAreTheNearestFloats) {
  using enum BlendMode;
  const float hi = 0.9999f, lo = 0.0001f, mid = 0.499999f;
  const ChannelCase cases[] = {
      {HardMix, hi, 0, 1, 1},
      {HardMix, std::nextafter(hi, 0.0f), 0, 1, 0},
      {HardMix, lo, 1, 1, 0},
      {HardMix, std::nextafter(lo, 1.0f), 1, 1, 1},
      // With s = 0.75 the intermediate value is exactly 2b.
      {HardMix, mid / 2, 0.75f, 1, 1},
      {HardMix, std::nextafter(mid, 0.0f) / 2, 0.75f, 1, 0},
      {ColorBurn, hi, 0, 1, 1},
      {ColorBurn, std::nextafter(hi, 0.0f), 0, 1, 0},
      {ColorDodge, lo, 1, 1, 0},
      {ColorDodge, std::nextafter(lo, 1.0f), 1, 1, 1},
  };
  expect_channels(cases);
}

TEST(BlendRgb, SeparableModesBlendEachChannelCappedAtOne) {
  EXPECT_EQ(blend_rgb(BlendMode::Divide, {0.8f, 0.5f, 0}, {0.4f, 0, 0.5f}), (Rgb{1, 1, 0}));
  EXPECT_EQ(blend_rgb(BlendMode::LinearDodge, {0.7f, 0.2f, 0}, {0.6f, 0.2f, 1.5f}), (Rgb{1, 0.4f, 1}));
  EXPECT_EQ(blend_rgb(BlendMode::Multiply, {0.5f, 0.5f, 2}, {0.5f, 0.25f, 2}), (Rgb{0.25f, 0.125f, 4}));
}

void expect_near(const Rgb& got, const Rgb& want, float tolerance, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
}

TEST(BlendRgb, SourceAndWholeColourModes) {
  const Rgb b{0.8f, 0.2f, 0.4f}, s{0.1f, 0.9f, 0.3f};
  for (BlendMode m : {BlendMode::PassThrough, BlendMode::Normal, BlendMode::Dissolve})
    EXPECT_EQ(blend_rgb(m, b, s), s) << name(m);
  // Lum(b) = 0.408, Lum(s) = 0.594.
  EXPECT_EQ(blend_rgb(BlendMode::DarkerColor, b, s), b);
  EXPECT_EQ(blend_rgb(BlendMode::DarkerColor, s, b), b);
  EXPECT_EQ(blend_rgb(BlendMode::LighterColor, b, s), s);
  EXPECT_EQ(blend_rgb(BlendMode::LighterColor, s, b), s);
  // Different colours of exactly equal luminosity keep the backdrop.
  const Rgb p{0.11f, 0.5f, 0}, q{0, 0.5f, 0.3f};
  ASSERT_EQ(lum(p), lum(q));
  EXPECT_EQ(blend_rgb(BlendMode::DarkerColor, p, q), p);
  EXPECT_EQ(blend_rgb(BlendMode::LighterColor, p, q), p);
  EXPECT_EQ(blend_rgb(BlendMode::DarkerColor, q, p), q);
}

TEST(BlendRgb, NonSeparableModes) {
  const Rgb grey{0.5f, 0.5f, 0.5f};
  const Rgb backdrop{0.8f, 0.2f, 0.4f};
  const float l = lum(backdrop);
  // A grey source has no hue and no saturation: the backdrop's luminosity as grey.
  expect_near(blend_rgb(BlendMode::Hue, backdrop, grey), {l, l, l}, 1e-6f, "Hue of grey");
  expect_near(blend_rgb(BlendMode::Saturation, backdrop, grey), {l, l, l}, 1e-6f, "Saturation of grey");
  // Blue hue at red's luminosity 0.3: (0.19, 0.19, 1.19) clipped at the top.
  expect_near(blend_rgb(BlendMode::Hue, {1, 0, 0}, {0, 0, 1}), {0.3f - 0.077f / 0.89f, 0.3f - 0.077f / 0.89f, 1}, 1e-6f,
              "Hue");
  // Backdrop (0.8, 0.4, 0.2) rescaled to saturation 1: (1, 1/3, 0), then lifted to luminosity 0.498 and clipped.
  {
    const double L = 0.498, d = L - (0.3 + 0.59 / 3), hi = 1 + d;
    auto clip = [&](double v) { return static_cast<float>(((v - L) * (1 - L)) / (hi - L) + L); };
    expect_near(blend_rgb(BlendMode::Saturation, {0.8f, 0.4f, 0.2f}, {1, 0, 0}), {clip(1 + d), clip(1.0 / 3 + d), clip(d)},
                2e-6f, "Saturation");
  }
  // Red on mid grey keeps grey's luminosity: (1.2, 0.2, 0.2) clipped at the top.
  expect_near(blend_rgb(BlendMode::Color, grey, {1, 0, 0}), {1, 0.5f - 0.15f / 0.7f, 0.5f - 0.15f / 0.7f}, 1e-6f,
              "Color, clipped at the top");
  // Blue on a dark grey: (-0.01, -0.01, 0.99) clipped at the bottom.
  expect_near(blend_rgb(BlendMode::Color, {0.1f, 0.1f, 0.1f}, {0, 0, 1}), {0, 0, 0.1f + 0.089f / 0.11f}, 1e-6f,
              "Color, clipped at the bottom");
  // Red lifted to white's luminosity is pushed above 1 and clipped to white.
  expect_near(blend_rgb(BlendMode::Luminosity, {1, 0, 0}, {1, 1, 1}), {1, 1, 1}, 1e-6f, "Luminosity");
  // In gamut: (0.2, 0.4, 0.6) has luminosity 0.362 and moves up by 0.138.
  expect_near(blend_rgb(BlendMode::Luminosity, {0.2f, 0.4f, 0.6f}, grey), {0.338f, 0.538f, 0.738f}, 1e-6f,
              "Luminosity in gamut");
}

TEST(SetLum, ShiftsThenClipsIntoGamut) {
  const Rgb c{0.2f, 0.4f, 0.6f};
  const Rgb shifted = set_lum(c, lum(c) + 0.25f);
  EXPECT_NEAR(lum(shifted), lum(c) + 0.25f, 1e-6f);
  EXPECT_NEAR(shifted[2] - shifted[0], 0.4f, 1e-6f);
  for (float target : {0.0f, 0.05f, 0.5f, 0.95f, 1.0f}) {
    const Rgb r = set_lum({0.9f, 0.05f, 0.5f}, target);
    for (float v : r) {
      EXPECT_GE(v, -1e-6f) << target;
      EXPECT_LE(v, 1 + 1e-6f) << target;
    }
  }
  // A grey pushed out of gamut stays at its luminosity.
  const Rgb g = set_lum({0.5f, 0.5f, 0.5f}, 1.5f);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[1], g[2]);
}

TEST(BlendMode, NamesLabelsAndPrintedForm) {
  EXPECT_EQ(label(BlendMode::LinearDodge), "Linear Dodge (Add)");
  EXPECT_EQ(label(BlendMode::PassThrough), "Pass Through");
  EXPECT_EQ(label(BlendMode::Luminosity), "Luminosity");
  EXPECT_EQ(name(BlendMode::PassThrough), "PassThrough");
  EXPECT_EQ(static_cast<int>(BlendMode::Divide), 23);
  EXPECT_EQ(base::debug_text(BlendMode::ColorDodge), "ColorDodge");
  EXPECT_EQ(base::debug_text(std::optional<BlendMode>(BlendMode::Normal)), "Some(Normal)");
  EXPECT_EQ(base::debug_text(std::optional<BlendMode>()), "None");
}

TEST(BlendMode, Json) {
  for (std::size_t i = 0; i < kBlendModeCount; ++i) {
    const auto m = static_cast<BlendMode>(i);
    auto text = json::to_json_text(m);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "\"" + std::string(name(m)) + "\"");
    EXPECT_EQ(json::read_text<BlendMode>(*text), m) << *text;
  }
  EXPECT_EQ(json::read_text<BlendMode>(R"({"Normal": null})"), BlendMode::Normal);
  struct Case {
    const char* text;
    const char* message;
  };
  const std::string all =
      "expected one of `PassThrough`, `Normal`, `Dissolve`, `Darken`, `Multiply`, `ColorBurn`, `LinearBurn`, "
      "`DarkerColor`, `Lighten`, `Screen`, `ColorDodge`, `LinearDodge`, `LighterColor`, `Overlay`, `SoftLight`, "
      "`HardLight`, `VividLight`, `LinearLight`, `PinLight`, `HardMix`, `Difference`, `Exclusion`, `Subtract`, "
      "`Divide`, `Hue`, `Saturation`, `Color`, `Luminosity`";
  const Case cases[] = {
      {R"("normal")", "unknown variant `normal`, "},
      {R"x("Linear Dodge (Add)")x", "unknown variant `Linear Dodge (Add)`, "},
      {"1", "invalid type: integer `1`, expected string or map"},
      {R"({"Normal": 0})", "invalid type: integer `0`, expected unit"},
      {R"({"Normal": null, "Darken": null})", "invalid value: map, expected map with a single key"},
  };
  for (const Case& c : cases) {
    auto r = json::read_text<BlendMode>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    std::string expected = c.message;
    if (expected.ends_with(", ")) expected += all;
    EXPECT_EQ(r.error().message, expected);
  }
}

TEST(BlendMode, LooseLabels) {
  struct Case {
    const char* text;
    std::optional<BlendMode> mode;
  };
  const Case cases[] = {
      {"Linear Dodge (Add)", BlendMode::LinearDodge},
      {"linear dodge (add)", BlendMode::LinearDodge},
      {"LinearDodge", BlendMode::LinearDodge},
      {"linear_dodge", BlendMode::LinearDodge},
      {"PASS-THROUGH", BlendMode::PassThrough},
      {"Pass Through", BlendMode::PassThrough},
      {"Color", BlendMode::Color},
      {"color burn", BlendMode::ColorBurn},
      {"(Hard)  Mix", BlendMode::HardMix},
      {"Dodge", std::nullopt},
      {"", std::nullopt},
      {"Normal.", std::nullopt},
      {"N\xC3\xB6rmal", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_loose(c.text), c.mode) << c.text;
  for (std::size_t i = 0; i < kBlendModeCount; ++i) {
    const auto m = static_cast<BlendMode>(i);
    EXPECT_EQ(parse_loose(label(m)), m) << label(m);
    EXPECT_EQ(parse_loose(name(m)), m) << name(m);
  }
}

}  // namespace
}  // namespace quorvantis::color::blend
