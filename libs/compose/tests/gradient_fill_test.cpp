#include <gtest/gtest.h>

#include <cmath>

#include "fx_test_support.h"
#include "quorvantis/compose/fx_paint.h"
#include "quorvantis/compose/gradient_fill.h"

namespace quorvantis::compose::test {
namespace gradient_fill_test {

using doc::GradientStyle;
using fill_layout::gradient_layout;

doc::GradientFill gradient(std::vector<std::pair<float, color::Color>> stops, GradientStyle style = GradientStyle::Linear) {
  doc::GradientFill g;
  g.stops = std::move(stops);
  g.style = style;
  return g;
}

TEST(GradientPlacement, LinearAtAngleZeroSpansTheFrame) {
  const Rect frame{0, 0, 100, 10};
  const auto layout = gradient_layout(GradientStyle::Linear, frame, 0, 1, 0, 0);
  EXPECT_EQ(layout, (fill_layout::Layout{0, 1, 0, 0}));
  for (int i : {0, 1, 37, 99})
    EXPECT_NEAR(effects::gradient_t(GradientStyle::Linear, false, frame, 0, 1, 0, 0, i + 0.5f, 5.5f), i / 100.0f, 1e-6f);
  EXPECT_NEAR(effects::gradient_t(GradientStyle::Linear, true, frame, 0, 1, 0, 0, 25.5f, 0.5f), 0.75f, 1e-6f);
}

TEST(GradientPlacement, OnlyLinearAndReflectedSnap) {
  const Rect frame{3, 7, 90, 41};
  for (auto style : {GradientStyle::Radial, GradientStyle::Angle, GradientStyle::Diamond})
    EXPECT_EQ(gradient_layout(style, frame, 33.3f, 0.77f, 0.1f, -0.2f), (fill_layout::Layout{33.3f, 0.77f, 0.1f, -0.2f}));
  // Ends less than half a pixel apart, or a placement that is not finite.
  EXPECT_EQ(gradient_layout(GradientStyle::Linear, Rect{3, 7, 90, 40}, 10, 0.001f, 0, 0),
            (fill_layout::Layout{10, 0.001f, 0, 0}));
  const float nan = std::nanf("");
  const auto kept = gradient_layout(GradientStyle::Linear, frame, nan, 1, 0, 0);
  EXPECT_TRUE(std::isnan(kept.angle));
  // A snapped linear placement puts both handles on whole pixels.
  const auto snapped = gradient_layout(GradientStyle::Linear, frame, 33.3f, 0.77f, 0.1f, -0.2f);
  const auto h = gradient_fill::handles(GradientStyle::Linear, frame, snapped.angle, snapped.scale, snapped.offset_x,
                                        snapped.offset_y);
  for (float v : {h.start[0], h.start[1], h.end[0], h.end[1]}) EXPECT_NEAR(v, std::round(v), 2e-3f);
}

TEST(GradientPlacement, AngleGradientWrapsAlongItsRay) {
  const Rect frame{0, 0, 100, 100};
  // Angle 0: t runs up to nearly 1 just above the rightward ray and starts
  // again at 0 just below it.
  const float above = effects::gradient_t(GradientStyle::Angle, false, frame, 0, 1, 0, 0, 80.0f, 49.9f);
  const float below = effects::gradient_t(GradientStyle::Angle, false, frame, 0, 1, 0, 0, 80.0f, 50.1f);
  EXPECT_GT(above, 0.99f);
  EXPECT_LT(below, 0.01f);
}

TEST(GradientHandles, FromHandlesInvertsHandles) {
  const Rect frame{10, 20, 210, 120};
  for (auto style : {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle, GradientStyle::Reflected,
                     GradientStyle::Diamond}) {
    SCOPED_TRACE(static_cast<int>(style));
    const auto h = gradient_fill::handles(style, frame, 200.0f, 0.8f, 0.1f, -0.15f);
    const auto back = gradient_fill::from_handles(style, h.start, h.end, frame, 0.0f);
    EXPECT_NEAR(std::remainder(back.angle - 200.0f, 360.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(back.scale, 0.8f, 1e-4f);
    EXPECT_NEAR(back.offset_x, 0.1f, 1e-4f);
    EXPECT_NEAR(back.offset_y, -0.15f, 1e-4f);
  }
  // Handles on top of each other keep the angle.
  EXPECT_EQ(gradient_fill::from_handles(GradientStyle::Linear, {5, 5}, {5, 5}, frame, 42.0f).angle, 42.0f);
}

TEST(GradientRamp, StopsMidpointsAndOpacity) {
  const auto red = rgb(1, 0, 0), blue = rgb(0, 0, 1);
  // Out of order stops sample as the sorted list.
  const auto sorted = *gradient_fill::Ramp::create(doc::Fill{gradient({{0, red}, {1, blue}})});
  const auto shuffled = *gradient_fill::Ramp::create(doc::Fill{gradient({{1, blue}, {0, red}})});
  for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) EXPECT_EQ(sorted.sample(t), shuffled.sample(t));
  EXPECT_EQ(sorted.sample(0.5f), (Px{0.5f, 0, 0.5f, 1}));
  // Two stops at one position: a hard edge in stored order.
  const auto edge = *gradient_fill::Ramp::create(doc::Fill{gradient({{0.5f, red}, {0.5f, blue}})});
  EXPECT_EQ(edge.sample(0.5f), (Px{1, 0, 0, 1}));
  EXPECT_EQ(edge.sample(0.5001f), (Px{0, 0, 1, 1}));
  // A midpoint of 0.25 puts the half mix at a quarter of the gap; one below
  // 0.05 acts as 0.05.
  auto g = gradient({{0, red}, {1, blue}});
  g.midpoints = {0.25f};
  EXPECT_NEAR(gradient_fill::Ramp::create(doc::Fill{g})->sample(0.25f)[0], 0.5f, 1e-6f);
  g.midpoints = {0.01f};
  auto at05 = gradient({{0, red}, {1, blue}});
  at05.midpoints = {0.05f};
  EXPECT_EQ(gradient_fill::Ramp::create(doc::Fill{g})->sample(0.3f),
            gradient_fill::Ramp::create(doc::Fill{at05})->sample(0.3f));
  // Opacity stops scale the colour stops' own alphas.
  auto faded = gradient({{0, rgb(1, 1, 1, 0.5f)}, {1, rgb(1, 1, 1, 0.5f)}});
  faded.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  EXPECT_NEAR(gradient_fill::Ramp::create(doc::Fill{faded})->sample(0.5f)[3], 0.25f, 1e-6f);
  EXPECT_EQ(gradient_fill::Ramp::create(doc::Fill{gradient({})})->sample(0.4f), (Px{0, 0, 0, 0}));
  EXPECT_FALSE(gradient_fill::Ramp::create(doc::Fill{rgb(1, 0, 0)}));
}

TEST(GradientFill, RendersRowsWithOptionalDither) {
  auto g = gradient({{0, rgb(0.2f, 0.4f, 0.6f)}, {1, rgb(0.2f, 0.4f, 0.6f)}});
  const Rect rect{-20, 5, 60, 40};
  const PixelVector plain = gradient_fill::render(doc::Fill{g}, rect, rect);
  g.dither = true;
  const PixelVector dithered = gradient_fill::render(doc::Fill{g}, rect, rect);
  ASSERT_EQ(plain.size(), static_cast<std::size_t>(rect.area()));
  bool differs = false;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(std::fabs(dithered[i][c] - plain[i][c]), 1.0f / 510.0f + 1e-7f);
      differs = differs || dithered[i][c] != plain[i][c];
    }
    EXPECT_EQ(dithered[i][3], plain[i][3]);
  }
  EXPECT_TRUE(differs);
  EXPECT_EQ(gradient_fill::render(doc::Fill{g}, rect, rect)[123], dithered[123]);
  // Anything but a gradient renders transparent.
  EXPECT_EQ(gradient_fill::render(doc::Fill{rgb(1, 0, 0)}, rect, rect)[0], (Px{0, 0, 0, 0}));
}

TEST(GradientPaint, EffectGradientsUseThePlacementAndTheirOwnStops) {
  const Rect region{0, 0, 10, 1};
  const pattern::PreparedPatterns patterns({});
  auto paint = [&](const de::Gradient& g) {
    PixelVector px(10, Px{0, 0, 0, 0});
    const std::vector<float> cov(10, 1.0f);
    effects::paint_fx(px, cov, de::FxPaint{g}, region, {0, 0}, 1.0f, region, BlendMode::Normal, patterns,
                      RenderModes{});
    return px;
  };
  // No colour stops: a gray ramp; no opacity stops: opaque.
  de::Gradient gray;
  gray.scale = 1.0f;
  const auto ramp = paint(gray);
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(ramp[static_cast<std::size_t>(i)][0], i / 10.0f, 1e-6f);
    EXPECT_EQ(ramp[static_cast<std::size_t>(i)][3], 1.0f);
  }
  auto half = two_stop_gradient(rgb(1, 0, 0), rgb(1, 0, 0));
  half.opacity_stops = {{0.0f, 0.5f}};
  EXPECT_NEAR(paint(half)[4][3], 0.5f, 1e-6f);
}

}  // namespace gradient_fill_test
}  // namespace quorvantis::compose::test
