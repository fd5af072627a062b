#include "quorvantis/vector/stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "test_util.h"

namespace quorvantis::vector {
namespace {

using flatten::Polyline;
using geom::Point;
using stroke::Polygon;

Polyline polyline(std::vector<Point> pts, bool closed = false, std::vector<bool> anchors = {}) {
  Polyline p;
  if (anchors.empty()) anchors.assign(pts.size(), true);
  p.points = std::move(pts);
  p.anchors = std::move(anchors);
  p.closed = closed;
  return p;
}

StrokeParams params(double width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter,
                    double miter_limit = 10) {
  StrokeParams p;
  p.width = width;
  p.cap = cap;
  p.join = join;
  p.miter_limit = miter_limit;
  return p;
}

double area(const Polygon& p) {
  double twice = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point& a = p[i];
    const Point& b = p[(i + 1) % p.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

std::vector<Polygon> strokes(const Polyline& pl, const StrokeParams& p, double tolerance = 0.01) {
  return stroke::stroke_polygons({pl}, p, tolerance);
}

// Painted area of a path's stroke, from the rasteriser.
double stroke_area(const std::vector<Point>& pts, bool closed, const StrokeParams& p) {
  const auto path = fixtures::path_of({fixtures::polyline_subpath(pts, closed)});
  return fixtures::sum(stroke_rasterizer(path, p, 0.01).render({-20, -20, 40, 40}));
}

TEST(Stroke, WidthMustBePositiveAndFinite) {
  const auto path = fixtures::path_of({fixtures::polyline_subpath({{0, 0}, {10, 0}}, false)});
  for (double w : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(w);
    EXPECT_TRUE(strokes(polyline({{0, 0}, {10, 0}}), params(w, LineCap::Round)).empty());
    const Rasterizer r = stroke_rasterizer(path, params(w, LineCap::Round), 0.01);
    EXPECT_TRUE(r.edges.empty());
    EXPECT_FALSE(r.bounds);
    EXPECT_FALSE(r.inverted);
  }
}

TEST(Stroke, EveryPieceTurnsTheSameWay) {
  const auto polys = strokes(polyline({{0, 0}, {10, 0}, {10, 10}, {0, 4}, {20, 4}}),
                             params(3, LineCap::Round, LineJoin::Round));
  ASSERT_FALSE(polys.empty());
  for (const auto& p : polys) EXPECT_GT(area(p), 0);
}

TEST(Stroke, DotsOfSinglePoints) {
  const double hw = 1.5;
  for (const auto& pl : {polyline({{3, 4}}), polyline({{3, 4}, {3 + 1e-10, 4}, {3, 4 + 5e-10}}, true)}) {
    EXPECT_TRUE(strokes(pl, params(2 * hw, LineCap::Butt)).empty());
    const auto round = strokes(pl, params(2 * hw, LineCap::Round));
    ASSERT_EQ(round.size(), 1u);
    EXPECT_GE(round[0].size(), 8u);
    EXPECT_NEAR(area(round[0]), std::numbers::pi * hw * hw, 1e-9);  // the corrected radius keeps the area
    double cx = 0, cy = 0;
    for (const Point& v : round[0]) cx += v.x, cy += v.y;
    EXPECT_NEAR(cx / static_cast<double>(round[0].size()), 3, 1e-9);
    EXPECT_NEAR(cy / static_cast<double>(round[0].size()), 4, 1e-9);
    const auto sq = strokes(pl, params(2 * hw, LineCap::Square));
    ASSERT_EQ(sq.size(), 1u);
    const Polygon want{{1.5, 2.5}, {4.5, 2.5}, {4.5, 5.5}, {1.5, 5.5}};
    EXPECT_EQ(sq[0], want);
  }
}

TEST(Stroke, CapsOnAStraightLine) {
  struct Case {
    LineCap cap;
    double area;
  };
  // A line of length 10 and width 2: caps add nothing, a half square at
  // each end, or a whole disc of radius 1 over the two ends.
  for (const Case c : {Case{LineCap::Butt, 20}, Case{LineCap::Square, 24}, Case{LineCap::Round, 20 + std::numbers::pi}}) {
    SCOPED_TRACE(static_cast<int>(c.cap));
    EXPECT_NEAR(stroke_area({{0, 5}, {10, 5}}, false, params(2, c.cap)), c.area, 2e-3);
  }
  // Butt ends on whole pixels give exact coverage.
  const auto path = fixtures::path_of({fixtures::polyline_subpath({{0, 5}, {10, 5}}, false)});
  const auto cov = stroke_rasterizer(path, params(2), 0.01).render({-1, 3, 11, 7});
  for (int y = 3; y < 7; ++y) {
    for (int x = -1; x < 11; ++x) {
      const bool in = x >= 0 && x < 10 && y >= 4 && y < 6;
      EXPECT_EQ(cov[static_cast<std::size_t>((y - 3) * 12 + (x + 1))], in ? 1.0f : 0.0f);
    }
  }
}

TEST(Stroke, JoinsAtARightAngle) {
  // Two arms of length 10 and width 2 overlap in one pixel: 39 before the
  // join; a miter adds a unit square outside the corner, a bevel half of
  // it, a round join a quarter disc.
  const double sqrt2 = 1 / std::sqrt(0.5);
  struct Case {
    std::string name;
    LineJoin join;
    double limit;
    std::size_t join_points;  // 0: no join piece
    double painted;
  };
  const std::vector<Case> cases = {
      {"miter", LineJoin::Miter, 10, 4, 40},
      {"miter exactly at the limit", LineJoin::Miter, sqrt2, 4, 40},
      {"miter beyond the limit", LineJoin::Miter, std::nextafter(sqrt2, 0.0), 3, 39.5},
      {"bevel", LineJoin::Bevel, 10, 3, 39.5},
      {"round", LineJoin::Round, 10, 0, 39 + std::numbers::pi / 4},
  };
  const std::vector<Point> corner{{0, 0}, {10, 0}, {10, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto polys = strokes(polyline(corner), params(2, LineCap::Butt, c.join, c.limit));
    ASSERT_EQ(polys.size(), 3u);  // run, join, run
    if (c.join_points != 0) {
      EXPECT_EQ(polys[1].size(), c.join_points);
    }
    EXPECT_NEAR(stroke_area(corner, false, params(2, LineCap::Butt, c.join, c.limit)), c.painted, 5e-3);
  }
}

TEST(Stroke, StraightOnAndReversal) {
  // Collinear at an anchor: one run, no join.
  EXPECT_EQ(strokes(polyline({{0, 0}, {5, 0}, {10, 0}}), params(2)).size(), 1u);
  // Turning back: the miter or bevel piece has no area and is dropped; a
  // round join is a half disc.
  const Polyline back = polyline({{0, 0}, {10, 0}, {5, 0}});
  EXPECT_EQ(strokes(back, params(2, LineCap::Butt, LineJoin::Miter)).size(), 2u);
  EXPECT_EQ(strokes(back, params(2, LineCap::Butt, LineJoin::Bevel)).size(), 2u);
  const auto round = strokes(back, params(2, LineCap::Butt, LineJoin::Round));
  ASSERT_EQ(round.size(), 3u);
  EXPECT_NEAR(area(round[1]), std::numbers::pi / 2, 0.01);
}

TEST(Stroke, CurveInteriorPoints) {
  // A 60 degree turn inside a flattened curve is mitred whatever the join
  // and the limit say.
  const Polyline sharp = polyline({{0, 0}, {10, 0}, {15, 8.660254037844386}}, false, {true, false, true});
  const auto polys = strokes(sharp, params(2, LineCap::Butt, LineJoin::Bevel, 1));
  ASSERT_EQ(polys.size(), 3u);
  EXPECT_EQ(polys[1].size(), 4u);
  // A gentle turn inside a curve keeps one run; the same turn at an anchor
  // ends the run and gets a join.
  const std::vector<Point> gentle{{0, 0}, {10, 0}, {20, 1}};
  EXPECT_EQ(strokes(polyline(gentle, false, {true, false, true}), params(2)).size(), 1u);
  EXPECT_EQ(strokes(polyline(gentle), params(2)).size(), 3u);
  // A round join stays round inside curves.
  const auto round = strokes(sharp, params(2, LineCap::Butt, LineJoin::Round));
  ASSERT_EQ(round.size(), 3u);
  EXPECT_GT(round[1].size(), 4u);
}

TEST(Stroke, ClosedSubpaths) {
  const std::vector<Point> sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Four runs and four mitred corners, the first point included; no caps.
  const auto polys = strokes(polyline(sq, true), params(2, LineCap::Round));
  EXPECT_EQ(polys.size(), 8u);
  EXPECT_NEAR(stroke_area(sq, true, params(2, LineCap::Round)), 12 * 12 - 8 * 8, 1e-3);
  // Two distinct points cannot close: stroked open, with both caps.
  EXPECT_EQ(strokes(polyline({{0, 0}, {10, 0}, {0, 1e-10}}, true), params(2, LineCap::Round)).size(), 3u);
}

// First and last x of each dash along a horizontal polyline.
std::vector<std::pair<double, double>> spans(const std::vector<Polyline>& pieces) {
  std::vector<std::pair<double, double>> out;
  for (const auto& p : pieces) {
    EXPECT_FALSE(p.closed);
    out.emplace_back(p.points.front().x, p.points.back().x);
  }
  return out;
}

TEST(Dash, PatternsAndOffsets) {
  using Spans = std::vector<std::pair<double, double>>;
  struct Case {
    std::string name;
    std::vector<double> dashes;
    double offset;
    Spans expected;
  };
  const std::vector<Case> cases = {
      {"from the start", {4, 4}, 0, {{0, 4}, {8, 12}, {16, 20}}},
      {"a single entry is dash and gap", {4}, 0, {{0, 4}, {8, 12}, {16, 20}}},
      {"negative offset starts inside the gap", {4, 4}, -1, {{1, 5}, {9, 13}, {17, 20}}},
      {"offset on a boundary starts the gap whole", {4, 4}, 4, {{4, 8}, {12, 16}}},
      {"offset beyond one period", {4, 4}, 19, {{0, 1}, {5, 9}, {13, 17}}},
      {"odd pattern used twice", {3, 1, 2}, 0, {{0, 3}, {4, 6}, {9, 10}, {12, 15}, {16, 18}}},
      // An offset on the boundary after the zero dash starts in the gap, and
      // a dash opened at the very end has a single point: no dot at 0 or 20.
      {"zero dashes are dots", {0, 5}, 0, {{5, 5}, {10, 10}, {15, 15}}},
      {"negative entries count as zero", {-3, 5}, 0, {{5, 5}, {10, 10}, {15, 15}}},
      {"a zero dash after the offset", {0, 5}, 2, {{3, 3}, {8, 8}, {13, 13}, {18, 18}}},
  };
  const Polyline line = polyline({{0, 0}, {20, 0}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Spans got = spans(stroke::dash_polyline(line, c.dashes, c.offset));
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.expected[i].first, 1e-9);
      EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-9);
    }
  }
  // Patterns without length, and single points, come back whole.
  EXPECT_EQ(stroke::dash_polyline(line, {0, 0}, 0), std::vector<Polyline>{line});
  EXPECT_EQ(stroke::dash_polyline(polyline({{1, 1}}), {2, 2}, 0).size(), 1u);
  // A non-finite offset starts at the pattern's beginning.
  EXPECT_EQ(stroke::dash_polyline(line, {4, 4}, std::nan("")), stroke::dash_polyline(line, {4, 4}, 0));
}

TEST(Dash, ClosedSubpathRunsThroughTheClosingSide) {
  // Perimeter 40, dash 6 gap 4 starting 3 into the first dash: the dash
  // across the start point comes out as two pieces.
  const Polyline sq = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  const auto pieces = stroke::dash_polyline(sq, {6, 4}, 3);
  ASSERT_EQ(pieces.size(), 5u);
  auto expect_points = [](const Polyline& p, const std::vector<Point>& want) {
    ASSERT_EQ(p.points.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(p.points[i].x, want[i].x, 1e-9);
      EXPECT_NEAR(p.points[i].y, want[i].y, 1e-9);
    }
    EXPECT_EQ(p.anchors, std::vector<bool>(want.size(), true));
  };
  expect_points(pieces.front(), {{0, 0}, {3, 0}});
  expect_points(pieces.back(), {{0, 3}, {0, 0}});
  // The dash across the corner (10, 0) keeps it as a point.
  expect_points(pieces[1], {{7, 0}, {10, 0}, {10, 3}});
}

TEST(Dash, ZeroLengthDashesDrawDots) {
  StrokeParams p = params(2);
  p.dashes = {0, 5};
  const Polyline line = polyline({{0, 0}, {20, 0}});
  EXPECT_TRUE(strokes(line, p).empty());
  p.cap = LineCap::Round;
  EXPECT_EQ(strokes(line, p).size(), 3u);
  p.cap = LineCap::Square;
  const auto squares = strokes(line, p);
  ASSERT_EQ(squares.size(), 3u);
  for (const auto& s : squares) EXPECT_NEAR(area(s), 4, 1e-12);
  // Entries all zero or negative: solid.
  p.dashes = {0, -2};
  EXPECT_EQ(strokes(line, p), strokes(line, params(2, LineCap::Square)));
}

TEST(Stroke, CoarseToleranceUsesQuarterTurns) {
  EXPECT_EQ(stroke::circle(0, 0, 1, 5).size(), 8u);
  EXPECT_EQ(stroke::circle(0, 0, 1, 1).size(), 8u);
  EXPECT_GT(stroke::circle(0, 0, 100, 0.01).size(), 8u);
  // A right-angle round join in one quarter step is the bevel triangle.
  const auto polys = strokes(polyline({{0, 0}, {10, 0}, {10, 10}}), params(2, LineCap::Butt, LineJoin::Round), 1);
  ASSERT_EQ(polys.size(), 3u);
  EXPECT_EQ(polys[1].size(), 3u);
}

TEST(Stroke, DegenerateGeometryNeverFaults) {
  const double nan = std::nan("");
  const double big = 1e308;
  StrokeParams dashed = params(4, LineCap::Round, LineJoin::Round);
  dashed.dashes = {1, 1};
  const StrokeParams p = params(4, LineCap::Round, LineJoin::Round);
  for (const auto& pts : std::vector<std::vector<Point>>{
           {{0, 0}, {nan, 5}, {10, 10}}, {{-big, 0}, {big, 1}, {0, big}}, {{0, 0}, {1e-300, 0}, {2e-300, 1e-300}}}) {
    const auto path = fixtures::path_of({fixtures::polyline_subpath(pts, false)});
    for (const auto& params_case : {p, params(1e300, LineCap::Square), params(1e-300, LineCap::Round)}) {
      const auto cov = stroke_rasterizer(path, params_case, 0.01).render({-4, -4, 12, 12});
      for (float v : cov) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
      }
    }
  }
  // Dashing skips segments whose length is not finite.
  for (const auto& pts : std::vector<std::vector<Point>>{{{0, 0}, {nan, 5}, {10, 10}}, {{-big, 0}, {big, 1}}}) {
    const auto path = fixtures::path_of({fixtures::polyline_subpath(pts, false)});
    EXPECT_TRUE(stroke_rasterizer(path, dashed, 0.01).edges.empty());
  }
}

}  // namespace
}  // namespace quorvantis::vector
