// The command form of a path.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quorvantis/doc/path_params.h"

namespace quorvantis::doc::vector {
namespace {

using json = nlohmann::json;

TEST(PathParams, ReadsKnotsControlsAndOptions) {
  const auto p = path_from_params(json::parse(R"({
      "subpaths": [
        {"knots": [[0, 0, 9], {"anchor": {"x": 10, "y": 0}}, {"anchor": [5, 5], "inCtrl": {"x": 4, "y": 5}, "out": "bad",
                                                  "out_ctrl": [6, 5], "smooth": true}]},
        {"knots": [], "closed": false, "op": "XOR"}],
      "fill_rule": "Even-Odd", "inverted": true})"));
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->subpaths.size(), 2u);
  const Subpath& first = p->subpaths[0];
  EXPECT_TRUE(first.closed);
  EXPECT_EQ(first.op, PathOp::Combine);
  EXPECT_EQ(first.knots[0], (Knot{{0, 0}, {0, 0}, {0, 0}, false}));
  EXPECT_EQ(first.knots[1], (Knot{{10, 0}, {10, 0}, {10, 0}, false}));
  // The first key that reads as a point wins; one that does not is passed over.
  EXPECT_EQ(first.knots[2], (Knot{{5, 5}, {4, 5}, {6, 5}, true}));
  EXPECT_FALSE(p->subpaths[1].closed);
  EXPECT_EQ(p->subpaths[1].op, PathOp::Exclude);
  EXPECT_EQ(p->fill_rule, FillRule::EvenOdd);
  EXPECT_TRUE(p->inverted);

  const auto plain = path_from_params(json::parse(R"({"subpaths": [], "fillRule": "nonzero", "inverted": 1})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, Path{});
}

TEST(PathParams, NamesTheFirstFault) {
  struct Case {
    const char* params;
    const char* message;
  };
  const Case cases[] = {
      {R"([])", "path needs `subpaths`"},
      {R"({"subpaths": {}})", "path needs `subpaths`"},
      {R"({"subpaths": [{"knots": []}, {"knots": 3}]})", "subpath 1 needs `knots`"},
      {R"({"subpaths": [{"knots": [[0, 0], [1]]}]})", "knot 0.1: expected [x, y]"},
      {R"({"subpaths": [{"knots": [{"in": [0, 0]}]}]})", "knot 0.0: missing anchor"},
      {R"({"subpaths": [{"knots": [7]}]})", "knot 0.0: missing anchor"},
      {R"({"subpaths": [{"knots": [], "op": "or"}]})", "subpath 0: unknown op `or`"},
  };
  for (const Case& c : cases) {
    const auto p = path_from_params(json::parse(c.params));
    ASSERT_FALSE(p) << c.params;
    EXPECT_EQ(p.error(), c.message) << c.params;
  }
}

TEST(PathParams, OpNamesAndPoints) {
  const std::pair<const char*, std::optional<PathOp>> ops[] = {
      {"Add", PathOp::Combine},      {"union", PathOp::Combine},   {"MINUS", PathOp::Subtract},
      {"intersect", PathOp::Intersect}, {"xor", PathOp::Exclude}, {"Join", PathOp::Join},
      {"", std::nullopt},            {"combined", std::nullopt},
  };
  for (const auto& [text, op] : ops) EXPECT_EQ(path_op_named(text), op) << text;
  EXPECT_EQ(point_param(json::parse(R"({"x": 1.5, "y": -2})")), (geom::Point{1.5, -2}));
  EXPECT_EQ(point_param(json::parse(R"({"x": 1})")), std::nullopt);
  EXPECT_EQ(point_param(json::parse(R"(["1", 2])")), std::nullopt);
}

}  // namespace
}  // namespace quorvantis::doc::vector
