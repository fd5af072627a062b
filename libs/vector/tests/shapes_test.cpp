#include "quorvantis/vector/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "quorvantis/vector/raster.h"
#include "test_util.h"

namespace quorvantis::vector::shapes {
namespace {

using doc::vector::Knot;
using geom::Point;

void expect_plain(const Path& p) {
  ASSERT_EQ(p.subpaths.size(), 1u);
  EXPECT_TRUE(p.subpaths[0].closed);
  EXPECT_EQ(p.subpaths[0].op, doc::vector::PathOp::Combine);
  EXPECT_EQ(p.fill_rule, doc::vector::FillRule::NonZero);
  EXPECT_FALSE(p.inverted);
}

std::vector<Point> anchors(const Path& p) {
  std::vector<Point> out;
  for (const Knot& k : p.subpaths.at(0).knots) out.push_back(k.anchor);
  return out;
}

void expect_near(Point a, Point b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}

TEST(Shapes, RectanglesRunClockwiseFromTheTopLeft) {
  const Path r = rect(10, 20, 30, 40);
  expect_plain(r);
  EXPECT_EQ(anchors(r), (std::vector<Point>{{10, 20}, {40, 20}, {40, 60}, {10, 60}}));
  for (const Knot& k : r.subpaths[0].knots) {
    EXPECT_EQ(k.in_ctrl, k.anchor);
    EXPECT_EQ(k.out_ctrl, k.anchor);
    EXPECT_FALSE(k.smooth);
  }
  EXPECT_EQ(anchors(rect(10, 20, -30, 40)), (std::vector<Point>{{10, 20}, {-20, 20}, {-20, 60}, {10, 60}}));
  // Without radii the rounded rectangle is the plain one of absolute size.
  EXPECT_EQ(rounded_rect({0, 0, 0, 0}, 10, 20, -30, 40), rect(10, 20, 30, 40));
  EXPECT_EQ(rounded_rect({-5, std::nan(""), 0, -1}, 10, 20, 30, -40), rect(10, 20, 30, 40));
}

TEST(Shapes, RadiiShrinkToFitTheirSides) {
  // 10 + 10 against a side of 15: every radius becomes 7.5, the top and
  // bottom sides are used up and their knots merge.
  const Path p = rounded_rect({10, 10, 10, 10}, 0, 0, 15, 100);
  expect_plain(p);
  const double q = 7.5, kq = kKappa * 7.5;
  const auto& k = p.subpaths[0].knots;
  ASSERT_EQ(k.size(), 6u);
  const std::vector<Point> want{{q, 0}, {15, q}, {15, 100 - q}, {q, 100}, {0, 100 - q}, {0, q}};
  for (std::size_t i = 0; i < want.size(); ++i) expect_near(k[i].anchor, want[i]);
  expect_near(k[0].in_ctrl, {q - kq, 0});
  expect_near(k[0].out_ctrl, {q + kq, 0});
  expect_near(k[1].in_ctrl, {15, q - kq});
  expect_near(k[1].out_ctrl, {15, q});
  for (const Knot& kn : k) EXPECT_FALSE(kn.smooth);
}

TEST(Shapes, HalfSideRadiiMakeACircle) {
  const Path p = rounded_rect({50, 50, 50, 50}, 0, 0, 100, 100);
  const auto& k = p.subpaths.at(0).knots;
  ASSERT_EQ(k.size(), 4u);
  const double h = kKappa * 50;
  const std::vector<Knot> want{
      {{50, 0}, {50 - h, 0}, {50 + h, 0}, false},
      {{100, 50}, {100, 50 - h}, {100, 50 + h}, false},
      {{50, 100}, {50 + h, 100}, {50 - h, 100}, false},
      {{0, 50}, {0, 50 + h}, {0, 50 - h}, false},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    expect_near(k[i].anchor, want[i].anchor);
    expect_near(k[i].in_ctrl, want[i].in_ctrl);
    expect_near(k[i].out_ctrl, want[i].out_ctrl);
  }
}

TEST(Shapes, OneRoundCornerAndNegativeSizes) {
  // Only the bottom-right corner is round; the outline starts at (x, y).
  const Path p = rounded_rect({0, 0, 4, 0}, 10, 10, -20, 30);
  const std::vector<Point> want{{10, 10}, {30, 10}, {30, 36}, {26, 40}, {10, 40}};
  const auto got = anchors(p);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) expect_near(got[i], want[i]);
  // A negative width extends to the right of x here, to the left for rect.
  EXPECT_GT(got[1].x, 10);
}

TEST(Shapes, Ellipse) {
  const Path e = ellipse(0, 0, 20, 10);
  expect_plain(e);
  const auto& k = e.subpaths[0].knots;
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(anchors(e), (std::vector<Point>{{10, 0}, {20, 5}, {10, 10}, {0, 5}}));
  EXPECT_EQ(k[0].in_ctrl, (Point{10 - kKappa * 10, 0}));
  EXPECT_EQ(k[1].out_ctrl, (Point{20, 5 + kKappa * 5}));
  for (const Knot& kn : k) EXPECT_TRUE(kn.smooth);
  // Filled, it covers the ellipse's area up to the flattening: at most the
  // perimeter (about 48.4) times the flatness 0.01.
  const auto cov = fill_rasterizer(e, 0.01).render({-1, -1, 22, 12});
  EXPECT_NEAR(fixtures::sum(cov), std::numbers::pi * 10 * 5, 0.48);
}

TEST(Shapes, PolygonsAndStars) {
  struct Case {
    std::string name;
    std::uint32_t sides;
    double ratio;
    std::size_t knots;
  };
  const std::vector<Case> cases = {
      {"0 sides", 0, 0, 3}, {"2 sides", 2, 0, 3}, {"hexagon", 6, 0, 6}, {"500 sides", 500, 0, 100},
      {"ratio 1 is plain", 5, 1, 5}, {"ratio 0 is plain", 5, 0, 5}, {"NaN ratio is plain", 5, std::nan(""), 5},
      {"five-pointed star", 5, 0.5, 10}, {"star of many", 400, 0.9, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Path p = polygon(c.sides, 0, 0, 100, 60, c.ratio);
    expect_plain(p);
    const auto a = anchors(p);
    ASSERT_EQ(a.size(), c.knots);
    expect_near(a[0], {50, 0});  // top centre
    for (const Point& v : a) {
      const double e = ((v.x - 50) / 50) * ((v.x - 50) / 50) + ((v.y - 30) / 30) * ((v.y - 30) / 30);
      EXPECT_LE(e, 1 + 1e-9);  // inscribed in the rectangle's ellipse
    }
    // Vertex 1 follows clockwise: to the right of the top.
    EXPECT_GT(a[1].x, 50);
  }
  // The second vertex of a star lies on the inner radius.
  const auto star = anchors(polygon(5, 0, 0, 100, 100, 0.5));
  expect_near(star[1], {50 + 25 * std::cos(2 * std::numbers::pi / 10 - std::numbers::pi / 2),
                        50 + 25 * std::sin(2 * std::numbers::pi / 10 - std::numbers::pi / 2)});
}

TEST(Shapes, Lines) {
  EXPECT_EQ(anchors(line(0, 0, 10, 0, 4)), (std::vector<Point>{{0, 2}, {10, 2}, {10, -2}, {0, -2}}));
  // Equal ends: a zero-area outline offset vertically by half the weight.
  EXPECT_EQ(anchors(line(3, 3, 3, 3, 4)), (std::vector<Point>{{3, 5}, {3, 5}, {3, 1}, {3, 1}}));
  // A negative weight counts as 0.
  EXPECT_EQ(anchors(line(0, 0, 10, 0, -4)), (std::vector<Point>{{0, 0}, {10, 0}, {10, 0}, {0, 0}}));
  expect_plain(line(0, 0, 10, 0, 4));
}

TEST(Shapes, LivePathDispatchesOnTheKind) {
  using namespace doc::vector;
  EXPECT_EQ(live_path(LiveRect{{1, 2, 30, 40}, {0, 5, 0, 0}}), rounded_rect({0, 5, 0, 0}, 1, 2, 30, 40));
  EXPECT_EQ(live_path(LiveEllipse{{1, 2, 30, 40}}), ellipse(1, 2, 30, 40));
  EXPECT_EQ(live_path(LivePolygon{{1, 2, 30, 40}, 7, 0.4}), polygon(7, 1, 2, 30, 40, 0.4));
  EXPECT_EQ(live_path(LiveLine{{1, 2}, {30, 40}, 3}), line(1, 2, 30, 40, 3));
}

}  // namespace
}  // namespace quorvantis::vector::shapes
