#include "quorvantis/vector/flatten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_util.h"

namespace quorvantis::vector::flatten {
namespace {

using doc::vector::Knot;
using doc::vector::Subpath;
using fixtures::corner;

// A subpath of one cubic segment p0 .. p3.
Subpath cubic(Point p0, Point p1, Point p2, Point p3, bool closed = false) {
  return Subpath{closed, {Knot{p0, p0, p1, false}, Knot{p3, p2, p3, false}}, doc::vector::PathOp::Combine};
}

// Quarter circle of radius r about the origin.
Subpath quarter(double r) {
  const double k = 0.5522847498307935 * r;
  return cubic({r, 0}, {r, k}, {k, r}, {0, r});
}

Point bezier(const Subpath& s, double t) {
  const auto seg = s.segments().front();
  const double u = 1 - t;
  return {u * u * u * seg[0].x + 3 * u * u * t * seg[1].x + 3 * u * t * t * seg[2].x + t * t * t * seg[3].x,
          u * u * u * seg[0].y + 3 * u * u * t * seg[1].y + 3 * u * t * t * seg[2].y + t * t * t * seg[3].y};
}

double distance_to_segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

TEST(Flatten, PointsAndAnchorFlags) {
  struct Case {
    std::string name;
    Subpath subpath;
    std::vector<Point> points;
    std::vector<bool> anchors;
  };
  const std::vector<Case> cases = {
      {"no knots", Subpath{true, {}, {}}, {}, {}},
      {"one knot", Subpath{true, {corner({3, 4})}, {}}, {{3, 4}}, {true}},
      {"open straight pair", fixtures::polyline_subpath({{0, 0}, {5, 1}}, false), {{0, 0}, {5, 1}}, {true, true}},
      {"closed, last knot repeats the first",
       fixtures::polyline_subpath({{0, 0}, {4, 0}, {4, 4}, {0, 0}}, true),
       {{0, 0}, {4, 0}, {4, 4}},
       {true, true, true}},
      {"repeated knot keeps one point", fixtures::polyline_subpath({{0, 0}, {2, 0}, {2, 0}, {2, 3}}, false),
       {{0, 0}, {2, 0}, {2, 3}},
       {true, true, true}},
      {"controls on the chord", cubic({0, 0}, {1, 1}, {3, 3}, {4, 4}), {{0, 0}, {4, 4}}, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Polyline p = flatten_subpath(c.subpath, 0.01);
    EXPECT_EQ(p.points, c.points);
    EXPECT_EQ(p.anchors, c.anchors);
    EXPECT_EQ(p.closed, c.subpath.closed);
  }
}

TEST(Flatten, CurvesStayWithinTheTolerance) {
  const std::vector<Subpath> curves = {
      quarter(50),
      cubic({0, 0}, {100, -80}, {-60, 90}, {40, 10}),  // an S with a loop
      cubic({10, 10}, {60, -30}, {-40, -30}, {10, 10}),  // coinciding ends, distinct controls
  };
  for (double tol : {0.5, 0.1, 0.01}) {
    for (std::size_t i = 0; i < curves.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "tolerance " << tol << " curve " << i);
      const Polyline p = flatten_subpath(curves[i], tol);
      const std::size_t n = p.points.size() - 1;  // equal parameter steps (no point was merged)
      ASSERT_GT(n, 2u);
      EXPECT_TRUE(p.anchors.front() && p.anchors.back());
      for (std::size_t k = 1; k + 1 < p.anchors.size(); ++k) EXPECT_FALSE(p.anchors[k]);
      for (std::size_t k = 0; k < n; ++k) {
        for (double f : {0.25, 0.5, 0.75}) {
          const Point on_curve = bezier(curves[i], (static_cast<double>(k) + f) / static_cast<double>(n));
          EXPECT_LE(distance_to_segment(on_curve, p.points[k], p.points[k + 1]), tol);
        }
      }
    }
  }
}

TEST(Flatten, StepCountFollowsTheTolerance) {
  const auto big = flatten_subpath(quarter(300), 0.1).points.size() - 1;
  const auto fine = flatten_subpath(quarter(300), 0.01).points.size() - 1;
  EXPECT_NEAR(static_cast<double>(fine) / static_cast<double>(big), std::sqrt(10.0), 0.1);
  // A control polygon 10 pixels long lowers any tolerance to 0.01.
  const Subpath small = cubic({0, 0}, {5, 0}, {5, 0}, {5, 5});
  EXPECT_EQ(flatten_subpath(small, 0.1).points.size(), flatten_subpath(small, 0.01).points.size());
  // No segment gets more than 65,536 steps.
  const auto huge = flatten_subpath(quarter(1e12), 0.01);
  EXPECT_EQ(huge.points.size(), 65537u);
}

TEST(Flatten, NonFiniteCurvesAreOneStep) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto p = flatten_subpath(cubic({0, 0}, {nan, 1}, {2, 2}, {3, 0}), 0.01);
  ASSERT_EQ(p.points.size(), 2u);
  EXPECT_EQ(p.points.front(), (Point{0, 0}));
  const auto q = flatten_subpath(cubic({0, 0}, {1e308, -1e308}, {-1e308, 1e308}, {3, 0}), 0.01);
  EXPECT_LE(q.points.size(), 65537u);
}

}  // namespace
}  // namespace quorvantis::vector::flatten
