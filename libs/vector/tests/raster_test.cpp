#include "quorvantis/vector/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/par.h"
#include "test_util.h"

namespace quorvantis::vector {
namespace {

using doc::vector::FillRule;
using doc::vector::PathOp;
using geom::Point;
using geom::Rect;
using fixtures::square;

struct Comp {
  std::vector<std::vector<Point>> polygons;
  PathOp op = PathOp::Combine;
  FillRule rule = FillRule::NonZero;
};

Rasterizer build(const std::vector<Comp>& comps, bool inverted = false) {
  Rasterizer r;
  r.inverted = inverted;
  for (const auto& c : comps) r.add_component(c.polygons, c.op, c.rule);
  return r;
}

struct CoverageCase {
  std::string name;
  std::vector<Comp> comps;
  bool inverted;
  Rect rect;
  std::vector<float> expected;
};

// Two 2 x 2 squares overlapping in the one pixel (2, 2), over (1, 1)..(4, 4).
const auto kA = square(1, 1, 3, 3);
const auto kB = square(2, 2, 4, 4);

TEST(Rasterizer, ExactCoverageOfSmallShapes) {
  const std::vector<CoverageCase> cases = {
      {"aligned rectangle", {{{square(1, 1, 3, 3)}}}, false, {0, 0, 4, 4},
       {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
      {"half-pixel rectangle", {{{square(0.5, 0.5, 2.5, 2.5)}}}, false, {0, 0, 3, 3},
       {0.25, 0.5, 0.25, 0.5, 1, 0.5, 0.25, 0.5, 0.25}},
      {"triangle", {{{{{0, 0}, {2, 0}, {0, 2}}}}}, false, {0, 0, 2, 2}, {1, 0.5, 0.5, 0}},
      {"counter-clockwise is the same", {{{{{0, 2}, {2, 0}, {0, 0}}}}}, false, {0, 0, 2, 2}, {1, 0.5, 0.5, 0}},
      {"union of two components", {{{kA}}, {{kB}}}, false, {1, 1, 4, 4}, {1, 1, 0, 1, 1, 1, 0, 1, 1}},
      {"one component, non-zero", {{{kA, kB}}}, false, {1, 1, 4, 4}, {1, 1, 0, 1, 1, 1, 0, 1, 1}},
      {"one component, even-odd", {{{kA, kB}, PathOp::Combine, FillRule::EvenOdd}}, false, {1, 1, 4, 4},
       {1, 1, 0, 1, 0, 1, 0, 1, 1}},
      {"subtract", {{{kA}}, {{kB}, PathOp::Subtract}}, false, {1, 1, 4, 4}, {1, 1, 0, 1, 0, 0, 0, 0, 0}},
      {"intersect", {{{kA}}, {{kB}, PathOp::Intersect}}, false, {1, 1, 4, 4}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"exclude", {{{kA}}, {{kB}, PathOp::Exclude}}, false, {1, 1, 4, 4}, {1, 1, 0, 1, 0, 1, 0, 1, 1}},
      {"join passed directly acts as combine", {{{kA}}, {{kB}, PathOp::Join}}, false, {1, 1, 4, 4},
       {1, 1, 0, 1, 1, 1, 0, 1, 1}},
      {"inverted without edges", {}, true, {0, 0, 2, 2}, {1, 1, 1, 1}},
      {"inverted half-pixel rectangle", {{{square(0.5, 0.5, 2.5, 2.5)}}}, true, {0, 0, 3, 3},
       {0.75, 0.5, 0.75, 0.5, 0, 0.5, 0.75, 0.5, 0.75}},
      {"reaches beyond the left edge", {{{square(-10, 0, 1.5, 1)}}}, false, {0, 0, 3, 1}, {1, 0.5, 0}},
      {"lies right of the rect", {{{square(5, 0, 6, 1)}}}, false, {0, 0, 3, 1}, {0, 0, 0}},
      {"two-point polygon has no area", {{{{{0, 0}, {2, 2}}}}}, false, {0, 0, 2, 2}, {0, 0, 0, 0}},
      // One vertex is NaN: its two edges are left out and the remaining
      // left side fills to the rect's right edge.
      {"NaN vertex", {{{{{0, 0}, {4, 0}, {std::nan(""), 1}, {4, 2}, {0, 2}}}}}, false, {0, 0, 6, 2},
       std::vector<float>(12, 1.0f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rasterizer r = build(c.comps, c.inverted);
    EXPECT_EQ(r.render(c.rect), c.expected);
  }
}

TEST(Rasterizer, MatchesExactAreaOfIrregularPolygons) {
  // Simple polygons with slanted edges, including edges crossing inside one
  // pixel row and an X shape given as its two triangles in one polygon.
  const std::vector<std::vector<std::vector<Point>>> shapes = {
      {{{0.3, 0.2}, {7.7, 1.9}, {3.1, 6.4}}},
      {{{1.2, 0.4}, {6.8, 2.2}, {5.3, 5.9}, {2.5, 6.6}, {0.4, 3.1}}},
      // Bow tie crossing at (2.5, 2.3): as one self-crossing polygon, its
      // area is the two triangles.
      {{{0.5, 0.1}, {4.5, 4.5}, {4.5, 0.1}, {0.5, 4.5}}},
  };
  const std::vector<std::vector<std::vector<Point>>> reference = {
      shapes[0],
      shapes[1],
      {{{0.5, 0.1}, {2.5, 2.3}, {0.5, 4.5}}, {{4.5, 0.1}, {4.5, 4.5}, {2.5, 2.3}}},
  };
  const Rect rect{0, 0, 8, 7};
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    const Rasterizer r = build({{shapes[i]}});
    const auto got = r.render(rect);
    const auto want = fixtures::reference_coverage(reference[i], rect);
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 2e-6) << "pixel " << k;
  }
}

TEST(Rasterizer, MatchesExactAreaOfRandomStarShapedPolygons) {
  // Vertices at increasing angles about a centre make simple polygons.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const Rect rect{-1, -1, 13, 13};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const int n = 3 + round % 10;
    const Point centre{4 + 4 * unit(rng), 4 + 4 * unit(rng)};
    std::vector<Point> poly;
    for (int i = 0; i < n; ++i) {
      const double a = (i + 0.8 * unit(rng)) * 2 * 3.141592653589793 / n;
      const double r = 0.5 + 5 * unit(rng);
      poly.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    const auto got = build({{{poly}, PathOp::Combine, round % 2 ? FillRule::EvenOdd : FillRule::NonZero}}).render(rect);
    const auto want = fixtures::reference_coverage({poly}, rect);
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_NEAR(got[k], want[k], 2e-6) << "pixel " << k;
  }
}

TEST(Rasterizer, SelfCrossingPentagramIsExact) {
  // The five outer points joined every second one cross at five inner
  // points; non-zero fills the star outline, even-odd leaves out the inner
  // pentagon.
  std::vector<Point> outer;
  for (int i = 0; i < 5; ++i) {
    const double a = -3.141592653589793 / 2 + i * 2 * 3.141592653589793 / 5;
    outer.push_back({6.3 + 5.7 * std::cos(a), 6.1 + 5.7 * std::sin(a)});
  }
  auto cross = [](Point a, Point b, Point c, Point d) {
    const double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) /
                     ((b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x));
    return Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  };
  std::vector<Point> drawn, outline, inner;
  for (int i = 0; i < 5; ++i) drawn.push_back(outer[static_cast<std::size_t>(i * 2 % 5)]);
  for (std::size_t i = 0; i < 5; ++i) {
    const Point in = cross(outer[i], outer[(i + 2) % 5], outer[(i + 1) % 5], outer[(i + 4) % 5]);
    outline.push_back(outer[i]);
    outline.push_back(in);
    inner.push_back(in);
  }
  const Rect rect{0, 0, 13, 13};
  const auto star = fixtures::reference_coverage({outline}, rect);
  const auto hole = fixtures::reference_coverage({inner}, rect);
  const auto nonzero = build({{{drawn}}}).render(rect);
  const auto evenodd = build({{{drawn}, PathOp::Combine, FillRule::EvenOdd}}).render(rect);
  for (std::size_t k = 0; k < star.size(); ++k) {
    EXPECT_NEAR(nonzero[k], star[k], 2e-6) << k;
    EXPECT_NEAR(evenodd[k], star[k] - hole[k], 2e-6) << k;
  }
}

TEST(Rasterizer, TriangleCoverageSumsToItsArea) {
  const Rasterizer r = build({{{{{1.25, 2.5}, {40.75, 7.125}, {13.5, 33.875}}}}});
  const double area = std::abs((40.75 - 1.25) * (33.875 - 2.5) - (13.5 - 1.25) * (7.125 - 2.5)) / 2;
  EXPECT_NEAR(fixtures::sum(r.render({0, 0, 48, 40})), area, 1e-3);
}

TEST(Rasterizer, BoundsCoverFiniteEndPointsOnly) {
  Rasterizer r;
  EXPECT_FALSE(r.bounds);
  const std::vector<std::vector<Point>> polys = {{{1, 2}, {5, 2}, {std::numeric_limits<double>::infinity(), 9}, {3, 7}}};
  r.add_component(polys, PathOp::Combine, FillRule::NonZero);
  ASSERT_TRUE(r.bounds);
  EXPECT_EQ(r.bounds->first, (Point{1, 2}));
  EXPECT_EQ(r.bounds->second, (Point{5, 7}));
  // The horizontal edge widened the box but made no edge.
  for (const auto& e : r.edges) EXPECT_NE(e.y_min, e.y_max);
  EXPECT_TRUE(std::is_sorted(r.edges.begin(), r.edges.end(),
                             [](const auto& a, const auto& b) { return a.y_min < b.y_min; }));
}

TEST(Rasterizer, AllCombineOnlyWhileLaterOpsCombine) {
  Rasterizer r;
  r.add_component(std::vector<std::vector<Point>>{kA}, PathOp::Subtract, FillRule::NonZero);  // first: op unused
  EXPECT_TRUE(r.all_combine);
  r.add_component(std::vector<std::vector<Point>>{kB}, PathOp::Exclude, FillRule::NonZero);
  EXPECT_FALSE(r.all_combine);
}

TEST(Rasterizer, ParallelChunksEqualSequentialRows) {
  std::vector<Point> star;
  for (int i = 0; i < 14; ++i) {
    const double a = i * 3.14159265358979 * 2 / 14;
    const double rad = i % 2 ? 9.0 : 40.0;
    star.push_back({993 + rad * 20 * std::cos(a), 16.3 + rad * std::sin(a) * 0.5});
  }
  const Rasterizer r = build({{{star}, PathOp::Combine, FillRule::EvenOdd}});
  // 33 rows of 1,986 pixels is above both limits; 32 rows or 65,536 pixels
  // run on the calling thread. All must agree with plain sequential rows.
  for (const Rect rect : {Rect{0, 0, 1986, 33}, Rect{0, 0, 1986, 32}, Rect{0, 0, 2048, 32}, Rect{0, -3, 1024, 64}}) {
    const auto par = r.render(rect);
    std::vector<float> seq(static_cast<std::size_t>(rect.area()));
    r.render_into(rect, seq);
    EXPECT_EQ(par, seq);
    EXPECT_GT(fixtures::sum(par), 0);
  }
  base::par::ThreadLimit one(1);
  EXPECT_EQ(r.render({0, 0, 1986, 33}), r.render({0, 0, 1986, 33}));
}

TEST(Rasterizer, EmptyInputsAndShortBuffers) {
  const Rasterizer none;
  EXPECT_EQ(none.render({0, 0, 3, 2}), std::vector<float>(6, 0.0f));
  EXPECT_TRUE(none.render({5, 5, 5, 9}).empty());
  EXPECT_TRUE(none.render({5, 5, 2, 9}).empty());
  const Rasterizer r = build({{{kA}}});
  std::vector<float> out(3, -1.0f);
  r.render_into({0, 0, 0, 5}, out);  // nothing to write
  EXPECT_EQ(out, std::vector<float>(3, -1.0f));
  EXPECT_THROW(r.render_into({0, 0, 2, 2}, out), base::ContractViolation);
  EXPECT_EQ(out, std::vector<float>(3, -1.0f));
}

TEST(Rasterizer, HugeCoordinatesStayExact) {
  constexpr double kBig = 1e300;
  // A strip far wider than the rect is the same as a moderate one.
  const Rasterizer wide = build({{{square(0, 0, kBig, 10)}}});
  const Rasterizer moderate = build({{{square(0, 0, 1000, 10)}}});
  EXPECT_EQ(wide.render({-5, -2, 50, 14}), moderate.render({-5, -2, 50, 14}));

  // The slanted side from (-1e308, 0) to (1e308, 10) crosses the pixel
  // columns within a hair of y = 5: above it nothing, below it everything.
  const Rasterizer slanted = build({{{{{-1e308, 0}, {1e308, 10}, {-1e308, 10}}}}});
  const auto cov = slanted.render({0, 0, 20, 12});
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 20; ++x) {
      EXPECT_EQ(cov[static_cast<std::size_t>(y * 20 + x)], (y >= 5 && y < 10) ? 1.0f : 0.0f) << x << "," << y;
    }
  }

  // Extreme rects and mixed extreme values never fault.
  const Rasterizer odd = build({{{{{-1.7e308, -1.7e308}, {1.7e308, 3}, {5, 1.7e308}, {1e-310, 2}}}},
                                {{square(std::numeric_limits<double>::max(), 0, 0, 1)}, PathOp::Exclude}});
  for (const Rect rect : {Rect{-3, -3, 5, 5}, Rect{INT32_MAX - 4, INT32_MIN, INT32_MAX, INT32_MIN + 3}}) {
    for (float v : odd.render(rect)) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
}

TEST(FillRasterizer, RunsOpsAndInversionOfAPath) {
  using fixtures::path_of;
  using fixtures::polyline_subpath;
  const Rect rect{1, 1, 4, 4};
  struct Case {
    std::string name;
    doc::vector::Path path;
    std::vector<float> expected;
  };
  const doc::vector::Subpath dot = polyline_subpath({{2.5, 2.5}}, true, PathOp::Intersect);
  auto with_op = [&](PathOp op) {
    auto d = dot;
    d.op = op;
    return d;
  };
  const std::vector<float> a_only{1, 1, 0, 1, 1, 0, 0, 0, 0};
  const std::vector<Case> cases = {
      {"first op is ignored", path_of({polyline_subpath(kA, true, PathOp::Subtract)}), a_only},
      {"subtract run", path_of({polyline_subpath(kA), polyline_subpath(kB, true, PathOp::Subtract)}),
       {1, 1, 0, 1, 0, 0, 0, 0, 0}},
      // A Join subpath adds its winding to the run before it: even-odd then
      // empties the overlap, which separate runs would not.
      {"joined run under even-odd",
       [&] {
         auto p = path_of({polyline_subpath(kA), polyline_subpath(kB, true, PathOp::Join)});
         p.fill_rule = FillRule::EvenOdd;
         return p;
       }(),
       {1, 1, 0, 1, 0, 1, 0, 1, 1}},
      {"open subpath filled as closed", path_of({polyline_subpath({{1, 1}, {3, 1}, {3, 3}, {1, 3}}, false)}), a_only},
      {"intersect with no area empties", path_of({polyline_subpath(kA), with_op(PathOp::Intersect)}),
       std::vector<float>(9, 0.0f)},
      {"subtract with no area keeps", path_of({polyline_subpath(kA), with_op(PathOp::Subtract)}), a_only},
      {"exclude with no area keeps", path_of({polyline_subpath(kA), with_op(PathOp::Exclude)}), a_only},
      {"inverted", path_of({polyline_subpath(kA)}, true), {0, 0, 1, 0, 0, 1, 1, 1, 1}},
      {"empty path", path_of({}), std::vector<float>(9, 0.0f)},
      {"empty inverted path", path_of({}, true), std::vector<float>(9, 1.0f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fill_rasterizer(c.path, 0.01).render(rect), c.expected);
  }
}

}  // namespace
}  // namespace quorvantis::vector
