#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "compose_test_support.h"
#include "quorvantis/compose/effects.h"
#include "quorvantis/compose/fx_paint.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose::effects {
namespace fx_paint_test {

namespace de = doc::effects;
using test::kRgba8;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

de::Contour custom(std::vector<adjust::CurvePoint> points) { return de::CustomContour{"c", std::move(points)}; }

color::Color rgb(float r, float g, float b) { return color::Color{color::ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// A 2 x 2 pattern of four opaque colours.
doc::pattern::Pattern quad_pattern() {
  const Rect r{0, 0, 2, 2};
  auto surface = test::painted(kRgba8, r, [](std::int32_t x, std::int32_t y) {
    return std::vector<float>{x == 0 ? 1.0f : 0.0f, y == 0 ? 1.0f : 0.0f, 0.2f, 1.0f};
  });
  return doc::pattern::Pattern{"quad-id", "Quad", std::move(surface), 2, 2};
}

TEST(FxPaint, ContourTables) {
  const Map ramp{5, 1, {0.0f, 0.25f, 0.5f, 1.0f, 2.0f}};
  const Map inverted = apply_contour(ramp, custom({{0.0f, 1.0f}, {1.0f, 0.0f}}));
  const std::vector<float> expect = {1.0f, 0.75f, 0.5f, 0.0f, 0.0f};
  for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_NEAR(inverted.values[i], expect[i], 1e-6f);
  EXPECT_EQ(apply_contour(ramp, de::LinearContour{}).values, ramp.values);

  const std::vector<float> probe = {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 1.0f};
  struct Case {
    de::Contour contour;
    float range;
    std::optional<std::vector<float>> expect;  // none: no table
  };
  const Case cases[] = {
      {de::LinearContour{}, 1.0f, std::nullopt},
      {de::LinearContour{}, kNaN, std::nullopt},
      {de::LinearContour{}, 0.5f, std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f, 1.0f, 1.0f}},
      {de::LinearContour{}, 0.0f, std::vector<float>{0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // as 0.01
      {custom({{0.0f, 1.0f}, {1.0f, 0.0f}}), 0.5f, std::vector<float>{1.0f, 0.75f, 0.5f, 0.0f, 0.0f, 0.0f}},
      {custom({{0.0f, 1.0f}, {1.0f, 0.0f}}), 1.0f, std::vector<float>{1.0f, 0.875f, 0.75f, 0.5f, 0.25f, 0.0f}},
  };
  for (const auto& c : cases) {
    const auto table = ranged_lut(c.contour, c.range);
    ASSERT_EQ(table.has_value(), c.expect.has_value()) << c.range;
    if (!table) {
      EXPECT_EQ(apply_lut(probe, table), probe);
      continue;
    }
    EXPECT_EQ(table->size(), kContourTableSize);
    const auto out = apply_lut(probe, table);
    for (std::size_t i = 0; i < probe.size(); ++i) EXPECT_NEAR(out[i], (*c.expect)[i], 1e-3f) << c.range << " @" << i;
  }
  EXPECT_TRUE(std::isnan(read_table(std::vector<float>{0.0f, 1.0f}, kNaN)));
  EXPECT_EQ(read_table(std::vector<float>{0.0f, 1.0f}, -3.0f), 0.0f);
  EXPECT_THROW(read_table(std::vector<float>{}, 0.5f), base::ContractViolation);
}

TEST(FxPaint, PreparedGradientSamples) {
  de::Gradient two;
  two.stops = {{0.2f, rgb(1, 0, 0)}, {0.8f, rgb(0, 0, 1)}};
  de::Gradient hard;
  hard.stops = {{0.5f, rgb(1, 0, 0)}, {0.5f, rgb(0, 0, 1)}};
  de::Gradient faded = two;
  faded.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  struct Case {
    const de::Gradient* gradient;
    float t;
    Px expect;
  };
  const de::Gradient none;
  const Case cases[] = {
      {&none, 0.3f, {0.3f, 0.3f, 0.3f, 1.0f}},  {&two, 0.1f, {1, 0, 0, 1}},
      {&two, 0.5f, {0.5f, 0, 0.5f, 1}},         {&two, 0.95f, {0, 0, 1, 1}},
      {&hard, 0.5f, {1, 0, 0, 1}},              {&hard, 0.6f, {0, 0, 1, 1}},
      {&faded, 0.5f, {0.5f, 0, 0.5f, 0.5f}},    {&faded, 0.25f, {0.9166667f, 0, 0.0833333f, 0.75f}},
  };
  for (const auto& c : cases) {
    const Px p = PreparedGradient::create(*c.gradient, nullptr).sample(c.t);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], c.expect[k], 1e-6f) << c.t << " channel " << k;
  }
}

TEST(FxPaint, ColorPaintSkipsPixelsWithoutAlpha) {
  const doc::pattern::Pattern pats[] = {quad_pattern()};
  const pattern::PreparedPatterns patterns(pats);
  const Rect region{3, 4, 6, 5};
  const std::vector<Px> before(3, Px{0.5f, 0.5f, 0.5f, 0.5f});
  const std::vector<float> coverage = {0.0f, 0.5f, -1.0f};
  std::vector<Px> px = before;
  paint_fx(px, coverage, de::FxPaint{rgb(0.2f, 0.4f, 0.6f)}, region, {0, 0}, 0.8f, region, BlendMode::Multiply,
           patterns, RenderModes{});
  EXPECT_EQ(px[0], before[0]);
  EXPECT_EQ(px[2], before[2]);
  EXPECT_EQ(px[1],
            pixel_blend::composite(BlendMode::Multiply, before[1], Px{0.2f, 0.4f, 0.6f, 1.0f}, 0.4f, RenderModes{}));
  EXPECT_THROW(paint_fx(px, std::vector<float>(2), de::FxPaint{rgb(0, 0, 0)}, region, {0, 0}, 1.0f, region,
                        BlendMode::Normal, patterns, RenderModes{}),
               base::ContractViolation);
}

TEST(FxPaint, PatternPaintIsAnchoredAtTheOrigin) {
  const doc::pattern::Pattern pats[] = {quad_pattern()};
  const pattern::PreparedPatterns patterns(pats);
  const Rect region{5, 7, 9, 9};
  const std::vector<float> full(8, 1.0f);
  auto paint = [&](float scale, std::string id = "quad-id") {
    std::vector<Px> px(8, Px{0, 0, 0, 0});
    paint_fx(px, full, de::FxPaint{de::PatternPaint{"Quad", std::move(id), scale}}, region, {5.0, 7.0}, 1.0f, region,
             BlendMode::Normal, patterns, RenderModes{});
    return px;
  };
  const auto at_one = paint(1.0f);
  // Document pixel (5 + i, 7 + j) shows tile pixel (i mod 2, j mod 2).
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t x = i % 4, y = i / 4;
    EXPECT_NEAR(at_one[i][0], x % 2 == 0 ? 1.0f : 0.0f, 1e-6f);
    EXPECT_NEAR(at_one[i][1], y % 2 == 0 ? 1.0f : 0.0f, 1e-6f);
    EXPECT_NEAR(at_one[i][3], 1.0f, 1e-6f);
  }
  for (float scale : {0.0f, 0.0005f, kNaN, -2.0f}) EXPECT_EQ(paint(scale), at_one) << scale;
  EXPECT_NE(paint(2.0f), at_one);
  // Found by name when the id does not match; nothing when neither does.
  EXPECT_EQ(paint(1.0f, "other"), at_one);
  std::vector<Px> px(8, Px{0.1f, 0.2f, 0.3f, 0.4f});
  const auto untouched = px;
  paint_fx(px, full, de::FxPaint{de::PatternPaint{"Missing", "nope", 1.0f}}, region, {0, 0}, 1.0f, region,
           BlendMode::Normal, patterns, RenderModes{});
  EXPECT_EQ(px, untouched);
}

TEST(FxPaint, GradientGlowReachesFullStrengthAtRangeSquared) {
  const pattern::PreparedPatterns patterns(std::span<const doc::pattern::Pattern>{});
  de::Glow glow;
  glow.common = {true, BlendMode::Normal, 1.0f};
  de::Gradient g;
  g.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  glow.paint = g;
  glow.range = 0.5f;
  const Rect region{0, 0, 5, 1};
  const std::vector<float> map = {0.1f, 0.25f, 0.5f, 1.0f, 0.0f};
  std::vector<Px> px(5, Px{0, 0, 0, 0});
  paint_glow(px, map, glow, region, {0, 0}, region, patterns, RenderModes{});
  const float alpha[] = {0.4f, 1.0f, 1.0f, 1.0f, 0.0f};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(px[i][3], alpha[i], 1e-6f) << i;
    if (alpha[i] > 0.0f) {
      EXPECT_NEAR(px[i][0], 1.0f - map[i], 1e-6f) << i;
    }
  }
  // A colour glow is its colour painted with the glow's opacity and blend.
  glow.paint = rgb(1, 0.5f, 0);
  glow.common = {true, BlendMode::Screen, 0.6f};
  std::vector<Px> a(5, Px{0.2f, 0.3f, 0.4f, 1.0f}), b = a;
  paint_glow(a, map, glow, region, {0, 0}, region, patterns, RenderModes{});
  paint_fx(b, map, glow.paint, region, {0, 0}, 0.6f, region, BlendMode::Screen, patterns, RenderModes{});
  EXPECT_EQ(a, b);
}

TEST(FxPaint, HasEffectsNeedsAnEnabledStyleAndEffect) {
  de::ColorOverlay on;
  on.common.enabled = true;
  de::ColorOverlay off;
  struct Case {
    bool style_enabled;
    std::vector<de::Effect> items;
    bool expect;
  };
  const Case cases[] = {
      {true, {de::Effect{std::in_place_index<de::kColorOverlay>, off}}, false},
      {false, {de::Effect{std::in_place_index<de::kColorOverlay>, on}}, false},
      {true, {de::Effect{std::in_place_index<de::kColorOverlay>, off}, de::Effect{std::in_place_index<de::kColorOverlay>, on}},
       true},
      {true, {}, false},
  };
  for (const auto& c : cases) {
    doc::Layer layer = test::raster_layer("l", raster::Surface::create(kRgba8));
    layer.effects.enabled = c.style_enabled;
    layer.effects.items = c.items;
    EXPECT_EQ(has_effects(layer), c.expect);
  }
}

}  // namespace fx_paint_test
}  // namespace quorvantis::compose::effects
