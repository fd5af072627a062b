#include "quorvantis/vector/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvantis::vector {
namespace {

using color::Color;
using color::ColorMode;
using doc::GradientFill;
using doc::GradientStyle;

Color grey(float v, float alpha = 1.0f) { return Color{ColorMode::Rgb, {v, v, v, 0}, alpha}; }

// Black to white, laid out in its own box.
GradientFill ramp(GradientStyle style = GradientStyle::Linear, float angle = 0) {
  GradientFill g;
  g.stops = {{0.0f, grey(0)}, {1.0f, grey(1)}};
  g.style = style;
  g.angle = angle;
  g.align = true;
  return g;
}

constexpr Box kBox{0, 0, 100, 100};
constexpr Box kOther{-50, -50, 50, 50};

float red_at(const Paint& p, double x, double y) { return p.at(x, y)[0]; }

TEST(Paint, SolidAndPattern) {
  const Paint solid = Paint::from_fill(doc::Fill{Color{ColorMode::Rgb, {1, 0.5f, 0.25f, 0}, 0.5f}}, kBox, kOther);
  EXPECT_EQ(solid.at(3, 4), (Rgba{1, 0.5f, 0.25f, 0.5f}));
  // A grey colour spreads to three channels.
  EXPECT_EQ(Paint::from_fill(doc::Fill{Color{ColorMode::Grayscale, {0.25f, 0, 0, 0}, 1}}, kBox, kOther).at(0, 0),
            (Rgba{0.25f, 0.25f, 0.25f, 1}));
  const Paint pattern = Paint::from_fill(doc::Fill{doc::PatternFill{}}, kBox, kOther);
  EXPECT_TRUE(std::holds_alternative<NoPaint>(pattern.kind));
  EXPECT_EQ(pattern.at(3, 4), (Rgba{0, 0, 0, 0}));
}

TEST(Paint, LinearRampRunsAcrossItsBox) {
  const Paint p = Paint::from_fill(doc::Fill{ramp()}, {0, 0, 100, 10}, kOther);
  for (int x = 0; x < 100; ++x) EXPECT_NEAR(red_at(p, x + 0.5, 5.5), x / 100.0, 1e-6) << x;
  EXPECT_EQ(red_at(p, -20.5, 5.5), 0.0f);
  EXPECT_EQ(red_at(p, 140.5, 5.5), 1.0f);
  auto reversed = ramp();
  reversed.reverse = true;
  const Paint r = Paint::from_fill(doc::Fill{reversed}, {0, 0, 100, 10}, kOther);
  EXPECT_NEAR(red_at(r, 30.5, 5.5), 0.7, 1e-6);
  // At 90 degrees it runs from the bottom up.
  const Paint up = Paint::from_fill(doc::Fill{ramp(GradientStyle::Linear, 90)}, {0, 0, 10, 100}, kOther);
  EXPECT_NEAR(red_at(up, 5.5, 99.5), 0.01, 1e-6);
  EXPECT_NEAR(red_at(up, 5.5, 0.5), 1.0, 1e-6);
  // An unaligned gradient is laid out in the fallback box.
  auto loose = ramp();
  loose.align = false;
  const Paint l = Paint::from_fill(doc::Fill{loose}, {0, 0, 100, 10}, {-100, 0, 0, 10});
  EXPECT_NEAR(red_at(l, -50 + 0.5, 5.5), 0.5, 1e-6);
}

TEST(Paint, SnappingMovesLinearEndsOntoPixels) {
  // A centre offset of 0.0049 box widths leaves the ends on whole pixels.
  auto g = ramp();
  g.offset = {0.0049f, 0};
  const Paint p = Paint::from_fill(doc::Fill{g}, kBox, kOther);
  const auto& gp = std::get<GradientPaint>(p.kind);
  EXPECT_NEAR(gp.offset[0], 0.0f, 1e-9);
  EXPECT_FLOAT_EQ(gp.scale, 1.0f);
  // Non-finite layout values are used as given.
  auto bad = ramp();
  bad.angle = std::nanf("");
  const Paint kept_paint = Paint::from_fill(doc::Fill{bad}, kBox, kOther);
  const auto& kept = std::get<GradientPaint>(kept_paint.kind);
  EXPECT_TRUE(std::isnan(kept.angle));
  EXPECT_EQ(kept.scale, 1.0f);
}

TEST(Paint, StylesAtKnownPoints) {
  struct Case {
    std::string name;
    GradientStyle style;
    double x, y;
    float t;
  };
  // Box 100 x 100 with its centre at (50, 50).
  const std::vector<Case> cases = {
      {"radial centre", GradientStyle::Radial, 50, 50, 0},
      {"radial at 40", GradientStyle::Radial, 90, 50, 0.8f},
      {"radial beyond", GradientStyle::Radial, 150, 50, 1},
      {"angle to the right", GradientStyle::Angle, 80, 50, 0},
      {"angle above", GradientStyle::Angle, 50, 20, 0.75f},
      {"diamond", GradientStyle::Diamond, 60, 60, 0.4f},
      {"reflected", GradientStyle::Reflected, 75.5, 50, 0.5f},
      {"reflected mirrored", GradientStyle::Reflected, 25.5, 50, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Paint p = Paint::from_fill(doc::Fill{ramp(c.style)}, kBox, kOther);
    EXPECT_NEAR(red_at(p, c.x, c.y), c.t, 1e-6);
  }
}

TEST(Paint, StopsMidpointsAndOpacity) {
  auto g = ramp();
  g.stops = {{1.0f, grey(1)}, {0.0f, grey(0)}};  // sorted before use
  g.midpoints = {0.25f};
  const Paint p = Paint::from_fill(doc::Fill{g}, kBox, kOther);
  EXPECT_NEAR(red_at(p, 25.5, 5), 0.5, 1e-6);  // halfway colour a quarter along
  EXPECT_NEAR(red_at(p, 50.5, 5), 0.5 + (0.5 - 0.25) * 0.5 / 0.75, 1e-6);
  // Extreme midpoints act as 0.05 and 0.95.
  for (auto [given, used] : {std::pair{0.01f, 0.05f}, std::pair{0.99f, 0.95f}}) {
    auto a = ramp(), b = ramp();
    a.midpoints = {given};
    b.midpoints = {used};
    const Paint pa = Paint::from_fill(doc::Fill{a}, kBox, kOther);
    const Paint pb = Paint::from_fill(doc::Fill{b}, kBox, kOther);
    for (double x : {1.5, 3.5, 20.5, 70.5, 97.5}) EXPECT_EQ(pa.at(x, 5), pb.at(x, 5));
  }
  auto faded = ramp();
  faded.stops = {{0.0f, grey(0, 0.5f)}, {1.0f, grey(1, 0.5f)}};
  faded.opacity_stops = {{1.0f, 0.0f}, {0.0f, 1.0f}};
  const Paint f = Paint::from_fill(doc::Fill{faded}, kBox, kOther);
  EXPECT_NEAR(f.at(25.5, 5)[3], 0.5 * 0.75, 1e-6);
  auto empty = ramp();
  empty.stops.clear();
  EXPECT_EQ(Paint::from_fill(doc::Fill{empty}, kBox, kOther).at(10, 10), (Rgba{0, 0, 0, 0}));
}

TEST(Paint, DitherIsSmallStableAndSparesAlpha) {
  auto g = ramp();
  g.stops = {{0.0f, grey(0.2f, 0.6f)}, {1.0f, grey(0.8f, 0.6f)}};
  auto d = g;
  d.dither = true;
  const Paint plain = Paint::from_fill(doc::Fill{g}, kBox, kOther);
  const Paint dithered = Paint::from_fill(doc::Fill{d}, kBox, kOther);
  bool moved = false;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 100; x += 7) {
      const Rgba a = plain.at(x + 0.5, y + 0.5);
      const Rgba b = dithered.at(x + 0.5, y + 0.5);
      for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(a[c] - b[c]), 0.5f / 255 + 1e-7f);
        moved = moved || a[c] != b[c];
      }
      EXPECT_EQ(a[3], b[3]);
      EXPECT_EQ(b, dithered.at(x + 0.5, y + 0.5));
    }
  }
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace quorvantis::vector
