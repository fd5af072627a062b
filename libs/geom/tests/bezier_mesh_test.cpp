#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quorvantis/base/json.h"
#include "quorvantis/geom/bezier_mesh.h"

namespace quorvantis::geom::warp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expect_near(Point got, Point want, double tol, const std::string& where = {}) {
  EXPECT_NEAR(got.x, want.x, tol) << where;
  EXPECT_NEAR(got.y, want.y, tol) << where;
}

// A smooth surface that no bicubic patch reproduces, so that the edits have
// real curvature to preserve.
Point bent(double u, double v) { return {300 * u + 20 * std::sin(3 * v), 150 * v + 10 * std::cos(4 * u) * v}; }

BezierMesh bent_mesh(std::vector<double> us, std::vector<double> vs) { return BezierMesh::fit(bent, us, vs); }

// Parameters spread over the unit square, borders and inner knots included.
std::vector<std::pair<double, double>> sample_params() {
  std::vector<std::pair<double, double>> out;
  for (double u : {0.0, 0.13, 0.25, 0.5, 0.61, 0.75, 0.99, 1.0})
    for (double v : {0.0, 0.3, 0.5, 0.87, 1.0}) out.push_back({u, v});
  return out;
}

TEST(BezierMeshIdentity, ControlPointsAtThirdsOfTheBounds) {
  const BezierMesh m = BezierMesh::identity({0, 0, 300, 150}, 1, 1);
  EXPECT_EQ(m.us, (std::vector<double>{0, 1}));
  EXPECT_EQ(m.vs, (std::vector<double>{0, 1}));
  ASSERT_EQ(m.points.size(), 16u);
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c) expect_near(m.points[r * 4 + c], {100.0 * c, 50.0 * r}, 1e-9);
  expect_near(m.eval(0.5, 0.5), {150, 75}, 1e-9);
  EXPECT_TRUE(m.is_valid());

  struct Case {
    std::uint32_t cols, rows;
    std::size_t nu, nv;
  };
  for (const Case& c : {Case{0, 3, 2, 4}, Case{65, 1, 65, 2}, Case{64, 100, 65, 65}}) {
    const BezierMesh g = BezierMesh::identity({0, 0, 1, 1}, c.cols, c.rows);
    EXPECT_EQ(g.us.size(), c.nu);
    EXPECT_EQ(g.vs.size(), c.nv);
    EXPECT_EQ(g.us.back(), 1.0);
    EXPECT_EQ(g.points.size(), (3 * c.nu - 2) * (3 * c.nv - 2));
  }
}

TEST(BezierMeshFit, ReproducesBicubicsAndCallsSixteenTimesPerCell) {
  int calls = 0;
  auto cubic = [&](double u, double v) {
    ++calls;
    return Point{u * u * u - 2 * u * v + v * v, 3 * v * v * v + u};
  };
  const BezierMesh m = BezierMesh::fit(cubic, {0, 0.3, 1}, {0, 0.25, 0.5, 1});
  EXPECT_EQ(calls, 16 * 2 * 3);
  ASSERT_TRUE(m.is_valid());
  for (auto [u, v] : sample_params()) expect_near(m.eval(u, v), cubic(u, v), 1e-12);
  // Knot lists too short for a cell give no points rather than a broken grid.
  EXPECT_TRUE(BezierMesh::fit(cubic, {0}, {0, 1}).points.empty());
  EXPECT_TRUE(BezierMesh::fit(cubic, {}, {}).points.empty());
}

TEST(BezierMeshEval, ClampsAndGivesInnerKnotsToTheLeftCell) {
  const BezierMesh m = bent_mesh({0, 0.4, 1}, {0, 1});
  EXPECT_EQ(m.eval(-0.5, 0.3), m.eval(0, 0.3));
  EXPECT_EQ(m.eval(7, 2), m.eval(1, 1));
  // On the inner knot the left cell ends where the right one starts: the shared border column.
  const Point on_knot = m.eval(0.4, 0);
  EXPECT_EQ(on_knot, m.points[3]);
  expect_near(m.eval(0.4 + 1e-12, 0), on_knot, 1e-8);
  // The patch passes through all 16 of its fitted samples.
  for (int a = 0; a < 4; ++a) expect_near(m.eval(0.4 + 0.6 * a / 3, 2.0 / 3), bent(0.4 + 0.6 * a / 3, 2.0 / 3), 1e-9);
}

TEST(BezierMeshSplit, KeepsTheSurfaceAndMergesBack) {
  for (const std::vector<double>& us : {std::vector<double>{0, 1}, std::vector<double>{0, 0.4, 1}}) {
    const BezierMesh before = bent_mesh(us, {0, 0.5, 1});
    BezierMesh m = before;
    ASSERT_TRUE(m.split_u(0.7));
    EXPECT_EQ(m.us.size(), us.size() + 1);
    EXPECT_EQ(m.row_length(), before.row_length() + 3);
    EXPECT_TRUE(m.is_valid());
    for (auto [u, v] : sample_params()) expect_near(m.eval(u, v), before.eval(u, v), 1e-9);
    const std::size_t k = us.size() - 1;  // the new knot: 0.7 lies in the last cell
    EXPECT_EQ(m.us[k], 0.7);
    ASSERT_TRUE(m.remove_split_u(k));
    EXPECT_EQ(m.us, before.us);
    ASSERT_EQ(m.points.size(), before.points.size());
    for (std::size_t i = 0; i < m.points.size(); ++i) expect_near(m.points[i], before.points[i], 1e-9);
  }
}

TEST(BezierMeshSplit, RefusesKnotsTooCloseToAnother) {
  struct Case {
    double u;
    bool accepted;
  };
  const Case cases[] = {{0.005, false}, {0.995, false}, {0.01, true}, {0.99, true}, {0.5, true},
                        {-3, false},    {3, false},     {kNaN, false}};
  const BezierMesh one = BezierMesh::identity({0, 0, 300, 150}, 1, 1);
  for (const Case& c : cases) {
    BezierMesh m = one;
    EXPECT_EQ(m.split_u(c.u), c.accepted) << c.u;
    if (!c.accepted) {
      EXPECT_EQ(m, one) << c.u;
    }
  }
}

TEST(BezierMeshSplit, RemovalOfOuterKnotsIsRefused) {
  const BezierMesh three = bent_mesh({0, 0.5, 1}, {0, 1});
  for (std::size_t k : {std::size_t{0}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
    BezierMesh m = three;
    EXPECT_FALSE(m.remove_split_u(k)) << k;
    EXPECT_EQ(m, three);
  }
}

TEST(BezierMeshTranspose, SwapsTheParametersTwiceIsIdentity) {
  const BezierMesh m = bent_mesh({0, 0.3, 1}, {0, 0.5, 0.8, 1});
  BezierMesh t = m;
  t.transpose();
  EXPECT_EQ(t.us, m.vs);
  EXPECT_EQ(t.vs, m.us);
  ASSERT_TRUE(t.is_valid());
  for (auto [u, v] : sample_params()) expect_near(t.eval(v, u), m.eval(u, v), 1e-9);
  t.transpose();
  EXPECT_EQ(t, m);
  // A split along v: transpose, split along u, transpose back.
  t.transpose();
  ASSERT_TRUE(t.split_u(0.25));
  t.transpose();
  EXPECT_EQ(t.vs, (std::vector<double>{0, 0.25, 0.5, 0.8, 1}));
  for (auto [u, v] : sample_params()) expect_near(t.eval(u, v), m.eval(u, v), 1e-9);
}

TEST(BezierMeshParamAt, InvertsEvalByItsSearch) {
  const BezierMesh id = BezierMesh::identity({0, 0, 300, 150}, 1, 1);
  struct Case {
    Point target;
    double u, v;
  };
  for (const Case& c : {Case{{150, 75}, 0.5, 0.5}, Case{{1000, 1000}, 1, 1}, Case{{-50, 75}, 0, 0.5}}) {
    auto [u, v] = id.param_at(c.target);
    EXPECT_NEAR(u, c.u, 1e-9);
    EXPECT_NEAR(v, c.v, 1e-9);
  }
  const BezierMesh m = bent_mesh({0, 0.4, 1}, {0, 0.5, 1});
  for (auto [u0, v0] : {std::pair{0.3, 0.7}, std::pair{0.91, 0.05}, std::pair{0.4, 0.5}}) {
    auto [u, v] = m.param_at(m.eval(u0, v0));
    EXPECT_NEAR(u, u0, 1e-7);
    EXPECT_NEAR(v, v0, 1e-7);
  }
  auto [u, v] = id.param_at({kNaN, 0});  // stays inside the unit square
  EXPECT_EQ(u, 0.5);
  EXPECT_EQ(v, 0.5);
}

TEST(BezierMeshValidity, KnotsCountsAndFiniteness) {
  auto with = [](std::vector<double> us, std::vector<double> vs) { return bent_mesh(std::move(us), std::move(vs)); };
  BezierMesh short_points = with({0, 1}, {0, 1});
  short_points.us = {0, 0.5, 1};  // 16 points where 7 x 4 = 28 are needed
  BezierMesh inf_point = with({0, 1}, {0, 1});
  inf_point.points[5].y = kInf;
  BezierMesh nan_point = with({0, 1}, {0, 1});
  nan_point.points[15].x = kNaN;
  BezierMesh nan_knot = with({0, 0.5, 1}, {0, 1});
  nan_knot.us[1] = kNaN;
  struct Case {
    const char* name;
    BezierMesh mesh;
    bool valid;
  };
  const Case cases[] = {
      {"two knots", with({0, 1}, {0, 1}), true},
      {"inner knots", with({0, 0.2, 0.7, 1}, {0, 0.5, 1}), true},
      {"repeated knot", with({0, 0.5, 0.5, 1}, {0, 1}), false},
      {"last knot above 1", with({0, 1.0000001}, {0, 1}), false},
      {"first knot not 0", with({0, 1}, {0.1, 1}), false},
      {"decreasing", with({0, 0.7, 0.2, 1}, {0, 1}), false},
      {"one knot", BezierMesh{{0}, {0, 1}, std::vector<Point>(4)}, false},
      {"empty", BezierMesh{}, false},
      {"too few points", short_points, false},
      {"infinite coordinate", inf_point, false},
      {"NaN coordinate", nan_point, false},
      {"NaN knot", nan_knot, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.mesh.is_valid(), c.valid) << c.name;
}

// Damaged meshes, as a broken file could carry them: every operation stays
// inside the lists, edits are refused and nothing is changed.
TEST(BezierMeshValidity, DamagedMeshesAreNeverIndexedBlindly) {
  BezierMesh few = BezierMesh::identity({0, 0, 10, 10}, 2, 2);
  few.points.resize(10);
  BezierMesh one_knot = BezierMesh::identity({0, 0, 10, 10}, 1, 1);
  one_knot.us = {0};
  BezierMesh unsorted = BezierMesh::identity({0, 0, 10, 10}, 3, 1);
  std::swap(unsorted.us[1], unsorted.us[2]);
  BezierMesh nan = BezierMesh::identity({0, 0, 10, 10}, 2, 2);
  nan.points[0].x = kNaN;
  BezierMesh many_knots = BezierMesh::identity({0, 0, 10, 10}, 1, 1);
  many_knots.us.assign(50, 0.5);
  struct Case {
    const char* name;
    BezierMesh mesh;
    bool broken_grid;  // eval cannot locate a cell: (NaN, NaN)
  };
  const Case cases[] = {{"too few points", few, true},     {"one knot", one_knot, true},
                        {"unsorted knots", unsorted, true}, {"NaN coordinate", nan, false},
                        {"knots without points", many_knots, true}, {"empty", BezierMesh{}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BezierMesh& d = c.mesh;
    const Point p = d.eval(0.5, 0.5);
    if (c.broken_grid) {
      EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.y));
    }
    EXPECT_EQ(d.param_at({5, 5}), (std::pair{0.5, 0.5}));
    BezierMesh m = d;
    EXPECT_FALSE(m.split_u(0.3));
    EXPECT_FALSE(m.remove_split_u(1));
    m.transpose();
    EXPECT_EQ(m.us, d.us);
    EXPECT_EQ(m.vs, d.vs);
    EXPECT_EQ(m.points.size(), d.points.size());
  }
}

TEST(BezierMeshMapPoints, KeepsKnotsAndMapsInOrder) {
  const BezierMesh m = bent_mesh({0, 0.5, 1}, {0, 1});
  const BezierMesh moved = m.map_points([](Point p) { return Point{p.x + 1, -p.y}; });
  EXPECT_EQ(moved.us, m.us);
  EXPECT_EQ(moved.vs, m.vs);
  ASSERT_EQ(moved.points.size(), m.points.size());
  for (std::size_t i = 0; i < m.points.size(); ++i) EXPECT_EQ(moved.points[i], (Point{m.points[i].x + 1, -m.points[i].y}));
}

std::string sixteen_pairs() {
  std::string s;
  for (int i = 0; i < 16; ++i) s += (i ? "," : "") + std::string("[") + std::to_string(i % 4) + "," + std::to_string(i / 4) + "]";
  return s;
}

TEST(BezierMeshJson, ObjectAndArrayForms) {
  const std::string pairs = sixteen_pairs();
  auto keyed = base::json::read_text<BezierMesh>(R"({"us":[0,1],"vs":[0,1],"extra":1,"points":[)" + pairs + "]}");
  ASSERT_TRUE(keyed.has_value()) << keyed.error().message;
  EXPECT_EQ(keyed->points.size(), 16u);
  EXPECT_EQ(keyed->points[6], (Point{2, 1}));
  EXPECT_TRUE(keyed->is_valid());
  auto positional = base::json::read_text<BezierMesh>("[[0,1],[0,1],[" + pairs + "]]");
  ASSERT_TRUE(positional.has_value()) << positional.error().message;
  EXPECT_EQ(*positional, *keyed);
  // Reading does not check validity.
  auto short_mesh = base::json::read_text<BezierMesh>(R"({"us":[0],"vs":[],"points":[[1,2]]})");
  ASSERT_TRUE(short_mesh.has_value());
  EXPECT_FALSE(short_mesh->is_valid());

  const BezierMesh m = bent_mesh({0, 0.5, 1}, {0, 1});
  const auto text = base::json::to_json_text(m);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with(R"({"us":[0.0,0.5,1.0],"vs":[0.0,1.0],"points":[[)")) << *text;
  EXPECT_EQ(base::json::read_text<BezierMesh>(*text), m);
  BezierMesh bad = m;
  bad.points[3].y = kNaN;
  EXPECT_EQ(base::json::find_non_finite(bad)->path, "points[3][1]");
}

TEST(BezierMeshJson, Refusals) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"us":[0,1],"vs":[0,1]})", "missing field `points`"},
      {R"({"us":[0,1],"vs":[0,1],"points":[{"x":0,"y":0}]})", "invalid type: map, expected a tuple of size 2"},
      {R"({"us":[0,1],"vs":[0,1],"points":[[0]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"us":[0,1],"vs":[0,1],"points":[[0,1,2]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"us":[0,1],"vs":[0,1],"points":[[0,"1"]]})", R"(invalid type: string "1", expected f64)"},
      {R"({"us":[0,1],"vs":[0,1],"points":{}})", "invalid type: map, expected a sequence"},
      {R"({"us":"0","vs":[0,1],"points":[]})", R"(invalid type: string "0", expected a sequence)"},
      {R"([[0,1],[0,1]])", "invalid length 2, expected struct BezierMesh with 3 elements"},
  };
  for (const auto& c : cases) {
    auto r = base::json::read_text<BezierMesh>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace quorvantis::geom::warp
