#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quorvantis/base/debug.h"
#include "quorvantis/doc/vector.h"
#include "records_util.h"

namespace quorvantis::doc::vector {
namespace {

using namespace qv_records;

Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

Path two_subpaths() {
  Knot k{{10, 20}, {5, 20}, {15, 25}, true};
  return Path{{Subpath{true, {corner(0, 0), k, corner(30, 0)}, PathOp::Combine},
               Subpath{false, {corner(-1, 2)}, PathOp::Join}},
              FillRule::EvenOdd,
              true};
}

TEST(PathJson, Defaults) {
  auto p = parse_read<Path>(R"({"subpaths": [{"closed": true, "knots": [
      {"anchor": {"x": 1, "y": 2}, "in_ctrl": [1, 2], "out_ctrl": {"x": 1.5, "y": 2, "w": 0}}]}], "extra": [1]})");
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(p->fill_rule, FillRule::NonZero);
  EXPECT_FALSE(p->inverted);
  EXPECT_EQ(p->subpaths[0].op, PathOp::Combine);
  EXPECT_EQ(p->subpaths[0].knots[0], (Knot{{1, 2}, {1, 2}, {1.5, 2}, false}));
  EXPECT_EQ(*parse_read<Path>(R"({"subpaths": []})"), Path{});
  EXPECT_EQ(*parse_read<Path>(R"([[], "EvenOdd"])"), (Path{{}, FillRule::EvenOdd, false}));
  EXPECT_EQ(parse_read<Path>(R"({"subpaths": [{"closed": false, "knots": [], "op": {"Join": null}}]})")->subpaths[0].op,
            PathOp::Join);
  EXPECT_TRUE(parse_read<Path>(R"({"subpaths": [], "inverted": true, "inverted": false})")->inverted == false);
}

TEST(PathJson, ReadingFailures) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"subpaths": [{"knots": []}]})", "missing field `closed`"},
      {R"({"inverted": true})", "missing field `subpaths`"},
      {R"({"subpaths": [{"closed": true, "knots": [{"anchor": [0, 0], "in_ctrl": [0, 0]}]}]})",
       "missing field `out_ctrl`"},
      {R"({"subpaths": [{"closed": false, "knots": [], "op": "combine"}]})",
       "unknown variant `combine`, expected one of `Combine`, `Subtract`, `Intersect`, `Exclude`, `Join`"},
      {R"({"subpaths": [], "fill_rule": "evenOdd"})", "unknown variant `evenOdd`, expected `NonZero` or `EvenOdd`"},
      {R"({"subpaths": [{"closed": false, "knots": [], "op": ["Join"]}]})",
       "invalid type: sequence, expected string or map"},
      {R"({"subpaths": [{"closed": false, "knots": [], "op": {"Join": 1}}]})",
       "invalid type: integer `1`, expected unit"},
      {R"({"subpaths": [{"closed": false, "knots": [], "op": {}}]})",
       "invalid value: map, expected map with a single key"},
      {R"({"subpaths": [{"closed": null, "knots": []}]})", "invalid type: null, expected a boolean"},
      {R"({"subpaths": [{"closed": 1, "knots": []}]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"subpaths": {}})", "invalid type: map, expected a sequence"},
      {R"({"subpaths": [7]})", "invalid type: integer `7`, expected struct Subpath"},
      {R"({"subpaths": [{"closed": true, "knots": [[[0], [0, 0], [0, 0]]]}]})",
       "invalid length 1, expected struct Point with 2 elements"},
      {R"({"subpaths": [{"closed": true, "knots": [[[0, 0], [0, 0]]]}]})",
       "invalid length 2, expected struct Knot with 4 elements"},
      {R"("path")", R"(invalid type: string "path", expected struct Path)"},
      {R"(null)", "invalid type: null, expected struct Path"},
      {R"([])", "invalid length 0, expected struct Path with 3 elements"},
      {R"([[], "EvenOdd", false, 1])", "invalid length 4, expected fewer elements in array"},
      {R"([[[]]])", "invalid length 0, expected struct Subpath with 3 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Path>(c.text), c.message) << c.text;
}

TEST(PathJson, WritesEveryKeyAndRoundTrips) {
  EXPECT_EQ(compact(Path{}), R"({"subpaths":[],"fill_rule":"NonZero","inverted":false})");
  EXPECT_EQ(compact(Subpath{false, {corner(1, 2)}, PathOp::Exclude}),
            R"({"closed":false,"knots":[{"anchor":{"x":1.0,"y":2.0},"in_ctrl":{"x":1.0,"y":2.0},)"
            R"("out_ctrl":{"x":1.0,"y":2.0},"smooth":false}],"op":"Exclude"})");
  expect_round_trip(two_subpaths());
  Path p = two_subpaths();
  p.subpaths[0].knots[1].anchor.x = 0.1 + 0.2;  // every double survives
  expect_round_trip(p);
}

TEST(PathJson, NonFiniteCoordinatesAreRefusedWithTheirPath) {
  Path p = two_subpaths();
  p.subpaths[0].knots[2].in_ctrl.y = std::numeric_limits<double>::infinity();
  auto text = base::json::to_json_text(p);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().path, "subpaths[0].knots[2].in_ctrl.y");
}

TEST(PathGeometry, ControlBounds) {
  EXPECT_FALSE(Path{}.control_bounds().has_value());
  EXPECT_FALSE((Path{{Subpath{true, {}, PathOp::Combine}, Subpath{}}, FillRule::NonZero, false}.control_bounds()));
  Path one{{Subpath{false, {Knot{{5, 5}, {-100, 6}, {7, 300}, false}}, PathOp::Combine}}, FillRule::NonZero, false};
  EXPECT_EQ(one.control_bounds(), (Box{-100, 5, 7, 300}));
  EXPECT_EQ(two_subpaths().control_bounds(), (Box{-1, 0, 30, 25}));
  Path nan = one;
  nan.subpaths[0].knots[0].anchor.x = std::nan("");
  EXPECT_EQ(nan.control_bounds(), (Box{-100, 5, 7, 300}));
  Path all_nan{{Subpath{false, {corner(std::nan(""), 1)}, PathOp::Combine}}, FillRule::NonZero, false};
  auto b = all_nan.control_bounds();
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(std::isnan((*b)[0]) && std::isnan((*b)[2]));
  EXPECT_EQ((*b)[1], 1.0);
}

TEST(PathGeometry, Segments) {
  Knot a{{0, 0}, {-1, 0}, {1, 0}, false};
  Knot b{{10, 0}, {9, 0}, {11, 0}, false};
  EXPECT_TRUE((Subpath{true, {a}, PathOp::Combine}.segments().empty()));
  EXPECT_TRUE((Subpath{false, {}, PathOp::Combine}.segments().empty()));
  auto open = Subpath{false, {a, b}, PathOp::Combine}.segments();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0], (Segment{Point{0, 0}, Point{1, 0}, Point{9, 0}, Point{10, 0}}));
  auto closed = Subpath{true, {a, b}, PathOp::Combine}.segments();
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[1], (Segment{Point{10, 0}, Point{11, 0}, Point{-1, 0}, Point{0, 0}}));
}

TEST(PathGeometry, Transform) {
  Path p = two_subpaths();
  EXPECT_EQ(p.transform(geom::Affine::identity()), p);
  Path moved = p.transform(geom::Affine::translate(3, -4));
  EXPECT_EQ(moved.subpaths[0].knots[1], (Knot{{13, 16}, {8, 16}, {18, 21}, true}));
  EXPECT_EQ(moved.fill_rule, p.fill_rule);
  EXPECT_EQ(moved.inverted, p.inverted);
  EXPECT_EQ(moved.subpaths[1].op, PathOp::Join);
  Path mirrored = p.transform(geom::Affine::scale(-1, 1));
  EXPECT_EQ(mirrored.subpaths[0].knots[2].anchor, (Point{-30, 0}));  // knot order kept
}

TEST(PathPrintedForm, NamesEveryField) {
  Path p{{Subpath{true, {corner(1, 2)}, PathOp::Join}}, FillRule::EvenOdd, false};
  EXPECT_EQ(base::debug_text(p),
            "Path { subpaths: [Subpath { closed: true, knots: [Knot { anchor: Point { x: 1.0, y: 2.0 }, in_ctrl: "
            "Point { x: 1.0, y: 2.0 }, out_ctrl: Point { x: 1.0, y: 2.0 }, smooth: false }], op: Join }], "
            "fill_rule: EvenOdd, inverted: false }");
  EXPECT_EQ(base::debug_text(std::optional<VectorMask>{}), "None");
}

TEST(VectorMaskAndClippingPath, Json) {
  constexpr std::string_view mask =
      R"({"path": {"subpaths": []}, "enabled": true, "linked": false, "density": 1, "feather": 2.5, "invert": true})";
  auto m = parse_read<VectorMask>(mask);
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_EQ(*m, (VectorMask{Path{}, true, false, 1.0f, 2.5f}));
  EXPECT_EQ(compact(*m),
            R"({"path":{"subpaths":[],"fill_rule":"NonZero","inverted":false},"enabled":true,"linked":false,)"
            R"("density":1.0,"feather":2.5})");
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"path": {"subpaths": []}, "enabled": true, "linked": false, "density": 1})", "missing field `feather`"},
      {R"({"path": {"subpaths": []}, "enabled": 1, "linked": false, "density": 1, "feather": 0})",
       "invalid type: integer `1`, expected a boolean"},
      {R"([{"subpaths": []}, true])", "invalid length 2, expected struct VectorMask with 5 elements"},
      {R"("mask")", R"(invalid type: string "mask", expected struct VectorMask)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<VectorMask>(c.text), c.message) << c.text;
  EXPECT_EQ(read_error<ClippingPath>(R"({"name": "Outline"})"), "missing field `flatness`");
  EXPECT_EQ(read_error<ClippingPath>(R"(["Outline", 1, 2])"), "invalid length 3, expected fewer elements in array");
  expect_round_trip(ClippingPath{"Outline \"1\"", 0.5f});
  expect_round_trip(std::optional<VectorMask>{});
  expect_round_trip(std::optional<VectorMask>{VectorMask{two_subpaths(), false, true, 0.25f, 3.0f}});
}

TEST(VectorMaskAndClippingPath, Equality) {
  VectorMask a{two_subpaths(), true, true, 1.0f, 0.0f};
  VectorMask b = a;
  b.linked = false;
  EXPECT_NE(a, b);
  VectorMask nan = a;
  nan.density = std::nanf("");
  VectorMask copy = nan;
  EXPECT_NE(nan, copy);
  NamedPath n{"Saved", two_subpaths(), std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2})};
  NamedPath m = n;
  m.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(n, m);
  m.psd_raw.reset();
  EXPECT_NE(n, m);
}

}  // namespace
}  // namespace quorvantis::doc::vector
