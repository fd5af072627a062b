#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numbers>
#include <ranges>
#include <string>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::geom {
namespace {

using base::json::read_text;

template <class T>
std::string error_of(std::string_view text) {
  auto r = read_text<T>(text);
  return r ? std::string("<read>") : r.error().message;
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(RectUnion, EmptyOperandsAndBoundingBox) {
  struct Case {
    Rect a, b, expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, {0, 0, 0, 0}, {10, 20, 30, 40}},
      {{9, 9, 2, 2}, {5, 5, 5, 9}, {5, 5, 5, 9}},  // both empty: the second, unnormalised
      {{0, 0, 10, 10}, {5, -5, 20, 3}, {0, -5, 20, 10}},
      {{0, 0, 10, 10}, {-50, 3, 50, 3}, {0, 0, 10, 10}},  // y0 == y1 is empty
      {{kMin, kMin, 0, 0}, {0, 0, kMax, kMax}, {kMin, kMin, kMax, kMax}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.a.union_(c.b), c.expected) << base::debug_text(c.a) << " | " << base::debug_text(c.b);
}

TEST(Rect, EmptinessIsNeverNormalised) {
  for (Rect r : {Rect{5, 5, 5, 9}, Rect{9, 9, 2, 2}, Rect{0, 0, 10, 0}, Rect{}}) {
    EXPECT_TRUE(r.is_empty());
    EXPECT_EQ(r.width() * r.height(), 0);
  }
  EXPECT_EQ((Rect{0, 0, 10, 10}.intersect(Rect{20, 20, 30, 30})), Rect{});
  EXPECT_EQ((Rect{0, 0, 10, 10}.intersect(Rect{5, -5, 20, 3})), (Rect{5, 0, 10, 3}));
  EXPECT_EQ((Rect{kMin, kMin, kMax, kMax}.width()), std::int64_t{kMax} - kMin);
  EXPECT_EQ((Rect{kMax - 1, 0, kMax, 1}.offset(5, -3)), (Rect{kMax, -3, kMax, -2}));
}

TEST(Rect, ContainsRectTreatsEveryEmptyRectangleAlike) {
  const Rect r{0, 0, 10, 10};
  EXPECT_TRUE(r.contains_rect({2, 2, 5, 5}));
  EXPECT_FALSE(r.contains_rect({2, 2, 11, 5}));
  EXPECT_TRUE(r.contains_rect({100, 100, 100, 100}));
  EXPECT_TRUE(r.contains_rect({9, 9, 2, 2}));
  EXPECT_FALSE((Rect{5, 5, 5, 5}.contains_rect({5, 5, 5, 5})));
}

TEST(TileCoord, ArithmeticShiftForNegativePixels) {
  struct Case {
    std::int32_t pixel, tile;
  };
  const Case cases[] = {{-1, -1}, {0, 0}, {255, 0}, {256, 1}, {-256, -1}, {-257, -2}, {kMin, -(1 << 23)}, {kMax, (1 << 23) - 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(TileCoord::of_pixel(c.pixel, 0).tx, c.tile) << c.pixel;
    EXPECT_EQ(TileCoord::of_pixel(0, c.pixel).ty, c.tile) << c.pixel;
  }
  EXPECT_EQ(Rect::of_tile({-1, 2}), (Rect{-256, 512, 0, 768}));
  EXPECT_EQ(Rect::of_tile({(1 << 23) - 1, 0}).x1, kMax);  // saturates instead of overflowing
}

TEST(TileCoord, OrdersByColumnThenRow) {
  std::vector<TileCoord> v{{1, -10}, {0, 2}, {-1, 5}, {0, -3}};
  std::ranges::sort(v);
  EXPECT_EQ(v, (std::vector<TileCoord>{{-1, 5}, {0, -3}, {0, 2}, {1, -10}}));
  EXPECT_NE(TileCoordHash{}({1, 2}), TileCoordHash{}({2, 1}));
}

TEST(RectTiles, RowByRowFromTheTopEachRowFromTheLeft) {
  const Rect r{-1, 255, 257, 513};  // columns -1..1, rows 0..2
  std::vector<TileCoord> got;
  for (TileCoord t : r.tiles()) got.push_back(t);
  std::vector<TileCoord> expected;
  for (int ty = 0; ty <= 2; ++ty)
    for (int tx = -1; tx <= 1; ++tx) expected.push_back({tx, ty});
  EXPECT_EQ(got, expected);
  EXPECT_EQ(r.tiles().count(), 9u);

  static_assert(std::ranges::input_range<TileRange>);
  EXPECT_EQ(std::ranges::distance(Rect{0, 0, 256, 1}.tiles()), 1);
  EXPECT_EQ(std::ranges::distance(Rect{0, 0, 257, 1}.tiles()), 2);
  for (Rect empty : {Rect{5, 5, 5, 9}, Rect{9, 9, 2, 2}}) {
    EXPECT_TRUE(empty.tiles().empty());
    EXPECT_EQ(std::ranges::distance(empty.tiles()), 0);
  }
  EXPECT_EQ(std::ranges::distance(Rect{kMax - 1, kMax - 1, kMax, kMax}.tiles()), 1);
}

TEST(Affine, ThenAppliesTheReceiverFirst) {
  const Affine t = Affine::translate(10, 0), s = Affine::scale(2, 2);
  EXPECT_EQ(t.then(s).apply({0, 0}), (Point{20, 0}));
  EXPECT_EQ(s.then(t).apply({0, 0}), (Point{10, 0}));
  const Affine a{{1, 2, 3, 4, 5, 6}}, b{{-2, 0.5, 7, 1, -3, 9}};
  const Point p{0.25, -3};
  const Point chained = b.apply(a.apply(p)), composed = a.then(b).apply(p);
  EXPECT_DOUBLE_EQ(composed.x, chained.x);
  EXPECT_DOUBLE_EQ(composed.y, chained.y);
  const Point turned = Affine::rotate(std::numbers::pi / 2).apply({1, 0});  // clockwise on screen: +x to +y
  EXPECT_NEAR(turned.x, 0, 1e-15);
  EXPECT_NEAR(turned.y, 1, 1e-15);
}

TEST(Affine, InverseAndTheSingularThreshold) {
  EXPECT_EQ(Affine({{2, 0, 0, 4, 6, 8}}).inverse(), Affine({{0.5, 0, 0, 0.25, -3, -2}}));
  const Affine m{{1.5, -0.5, 2, 3, 7, -11}};
  const auto inv = m.inverse();
  ASSERT_TRUE(inv.has_value());
  const Affine id = m.then(*inv);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(id.m[i], Affine::identity().m[i], 1e-12) << i;

  EXPECT_FALSE(Affine({{1, 2, 2, 4, 0, 0}}).inverse().has_value());
  EXPECT_FALSE(Affine({{1e-7, 0, 0, 1e-6, 0, 0}}).inverse().has_value());  // det 1e-13
  EXPECT_TRUE(Affine({{1e-12, 0, 0, 1, 0, 0}}).inverse().has_value());     // exactly 1e-12 is inverted
  const auto nan = Affine({{std::nan(""), 0, 0, 1, 0, 0}}).inverse();
  ASSERT_TRUE(nan.has_value());  // a NaN determinant passes the test and yields non-numbers
  EXPECT_TRUE(std::isnan(nan->m[0]));
}

TEST(PrintedForm, RectAndPoint) {
  EXPECT_EQ(base::debug_text(Rect{1, 2, 3, 4}), "Rect { x0: 1, y0: 2, x1: 3, y1: 4 }");
  EXPECT_EQ(base::debug_text(Rect{-5, 0, 0, -2}), "Rect { x0: -5, y0: 0, x1: 0, y1: -2 }");
  EXPECT_EQ(base::debug_text(Point{1, 2.5}), "Point { x: 1.0, y: 2.5 }");
  EXPECT_EQ(base::debug_text(Point{0.1, -1e20}), "Point { x: 0.1, y: -1e20 }");
}

TEST(Json, WritesObjectsAndRoundTrips) {
  EXPECT_EQ(*base::json::to_json_text(Rect{1, 2, 3, 4}), R"({"x0":1,"y0":2,"x1":3,"y1":4})");
  EXPECT_EQ(*base::json::to_json_text(Point{1, 2.5}), R"({"x":1.0,"y":2.5})");
  EXPECT_EQ(*base::json::to_json_text(Size{7, 4294967295u}), R"({"width":7,"height":4294967295})");
  EXPECT_EQ(*base::json::to_json_text(Affine{}), R"({"m":[1.0,0.0,0.0,1.0,0.0,0.0]})");

  auto round_trip = [](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    auto back = read_text<T>(*base::json::to_json_text(v));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, v);
  };
  round_trip(Rect{kMin, -1, 0, kMax});
  round_trip(Point{0.1, -3e-300});
  round_trip(Size{0, 4294967295u});
  round_trip(Affine{{0.1, 0.2, -0.3, 1e10, 5, -6}});
}

TEST(Json, ReadsObjectAndArrayForms) {
  EXPECT_EQ(read_text<Rect>(R"({"x0": 1, "y0": 2, "x1": 3, "y1": 4, "extra": true})"), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(read_text<Rect>("[1, 2, 3, 4]"), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(read_text<Point>("[1, 2.5]"), (Point{1, 2.5}));
  EXPECT_EQ(read_text<Point>(R"({"y": -2, "x": 1e3})"), (Point{1000, -2}));
  EXPECT_EQ(read_text<Size>("[0, 4294967295]"), (Size{0, 4294967295u}));
  EXPECT_EQ(read_text<Affine>(R"({"m": [1, 0, 0, 1, 0, 0]})"), Affine::identity());
  EXPECT_EQ(read_text<Affine>("[[2, 0, 0, 2, 0.5, 1]]"), (Affine{{2, 0, 0, 2, 0.5, 1}}));
}

TEST(Json, RefusesWrongShapesTypesAndRanges) {
  const struct {
    std::string got;
    const char* expected;
  } cases[] = {
      {error_of<Rect>("[1, 2, 3]"), "invalid length 3, expected struct Rect with 4 elements"},
      {error_of<Rect>("[1, 2, 3, 4, 5]"), "invalid length 5, expected fewer elements in array"},
      {error_of<Rect>(R"({"x0": 1, "y0": 2, "x1": 3})"), "missing field `y1`"},
      {error_of<Rect>(R"({"x0": 1.5, "y0": 2, "x1": 3, "y1": 4})"),
       "invalid type: floating point `1.5`, expected i32"},
      {error_of<Rect>(R"({"x0": 1e2, "y0": 2, "x1": 3, "y1": 4})"),
       "invalid type: floating point `100.0`, expected i32"},
      {error_of<Rect>("[2147483648, 0, 0, 0]"), "invalid value: integer `2147483648`, expected i32"},
      {error_of<Rect>("[-2147483649, 0, 0, 0]"), "invalid value: integer `-2147483649`, expected i32"},
      {error_of<Rect>(R"("Rect")"), R"(invalid type: string "Rect", expected struct Rect)"},
      {error_of<Size>(R"({"width": -1, "height": 5})"), "invalid value: integer `-1`, expected u32"},
      {error_of<Size>("[4294967296, 0]"), "invalid value: integer `4294967296`, expected u32"},
      {error_of<Point>(R"({"x": "1", "y": 2})"), R"(invalid type: string "1", expected f64)"},
      {error_of<Affine>(R"({"m": [1, 0, 0, 1, 0]})"), "invalid length 5, expected an array of length 6"},
      {error_of<Affine>(R"({"m": [1, 0, 0, 1, 0, 0, 0]})"),
       "invalid length 7, expected fewer elements in array"},
      {error_of<Affine>("[1, 0, 0, 1, 0, 0]"), "invalid type: integer `1`, expected an array of length 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace quorvantis::geom
