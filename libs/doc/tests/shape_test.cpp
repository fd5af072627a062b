#include <gtest/gtest.h>

#include <cmath>

#include "quorvantis/base/debug.h"
#include "quorvantis/doc/shape.h"
#include "records_util.h"

namespace quorvantis::doc::vector {
namespace {

using namespace qv_records;

TEST(ShapeStroke, EmptyObjectIsTheDefaultStroke) {
  auto s = parse_read<ShapeStroke>("{}");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(*s, ShapeStroke{});
  EXPECT_EQ(s->width, 3.0f);
  EXPECT_EQ(s->paint, Fill{color::Color{}});
  EXPECT_EQ(s->miter_limit, 100.0f);
  EXPECT_EQ(compact(*s),
            R"({"width":3.0,"paint":{"Solid":{"mode":"Rgb","c":[0.0,0.0,0.0,0.0],"alpha":1.0}},"opacity":1.0,)"
            R"("align":"Center","cap":"Butt","join":"Miter","miter_limit":100.0,"dashes":[],"dash_offset":0.0})");
  EXPECT_EQ(*parse_read<ShapeStroke>("[1.5]"), (ShapeStroke{.width = 1.5f}));
  ShapeStroke dashed{2.0f, Fill{GradientFill{}}, 0.5f, StrokeAlign::Outside, LineCap::Square, LineJoin::Bevel,
                     4.0f, {3.0f, 1.0f}, 0.5f};
  expect_round_trip(dashed);
}

TEST(ShapeStroke, Enumerations) {
  EXPECT_EQ(parse_read<ShapeStroke>(R"({"align": {"Center": null}, "cap": {"Round": {}}, "join": "Round"})")->cap,
            LineCap::Round);
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"align": "center"})", "unknown variant `center`, expected one of `Inside`, `Center`, `Outside`"},
      {R"({"cap": "butt"})", "unknown variant `butt`, expected one of `Butt`, `Round`, `Square`"},
      {R"({"join": {"Miter": null, "Round": null}})", "invalid value: map, expected map with a single key"},
      {R"({"join": 2})", "invalid type: integer `2`, expected string or map"},
      {R"({"width": "3"})", R"(invalid type: string "3", expected f32)"},
      {R"(true)", "invalid type: boolean `true`, expected struct ShapeStroke"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<ShapeStroke>(c.text), c.message) << c.text;
}

TEST(LiveShape, WrittenWithItsKindFirst) {
  EXPECT_EQ(compact(LiveShape{LiveRect{{0, 0, 10, 5}, {1, 1, 1, 1}}}),
            R"({"kind":"rect","rect":[0.0,0.0,10.0,5.0],"radii":[1.0,1.0,1.0,1.0]})");
  EXPECT_EQ(compact(LiveShape{LiveLine{{0, 1}, {2, 3}, 4}}),
            R"({"kind":"line","from":[0.0,1.0],"to":[2.0,3.0],"weight":4.0})");
  for (const LiveShape& s : {LiveShape{LiveRect{{0, 0, 10, 5}, {1, 2, 3, 4}}}, LiveShape{LiveEllipse{{1, 2, 3, 4}}},
                             LiveShape{LivePolygon{{0, 0, 100, 100}, 5, 0.5}}, LiveShape{LiveLine{{0, 1}, {2, 3}, 4}}})
    expect_round_trip(s);
  EXPECT_EQ(base::debug_text(LiveShape{LivePolygon{{0, 0, 1, 1}, 6, 0.5}}),
            "Polygon { rect: [0.0, 0.0, 1.0, 1.0], sides: 6, star_ratio: 0.5 }");
}

TEST(LiveShape, Reading) {
  auto polygon = parse_read<LiveShape>(R"({"sides": 5, "kind": 2, "rect": [0, 0, 100, 100], "star_ratio": 0.5})");
  ASSERT_TRUE(polygon.has_value()) << polygon.error().message;
  EXPECT_EQ(*polygon, (LiveShape{LivePolygon{{0, 0, 100, 100}, 5, 0.5}}));
  EXPECT_EQ(*parse_read<LiveShape>(R"({"kind": "line", "from": [0, 0], "to": [1, 1], "weight": 2, "name": "x"})"),
            (LiveShape{LiveLine{{0, 0}, {1, 1}, 2.0}}));
  EXPECT_EQ(*parse_read<LiveShape>(R"(["ellipse", [1, 2, 3, 4]])"), (LiveShape{LiveEllipse{{1, 2, 3, 4}}}));
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"kind": "rect", "rect": [0, 0, 10, 10]})", "missing field `radii`"},
      {R"({"rect": [0, 0, 10, 10], "radii": [0, 0, 0, 0]})", "missing field `kind`"},
      {R"({"kind": "Rect", "rect": [0, 0, 10, 10]})",
       "unknown variant `Rect`, expected one of `rect`, `ellipse`, `polygon`, `line`"},
      {R"({"kind": 4, "rect": [0, 0, 10, 10]})", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"kind": true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"kind": 2, "rect": [0, 0, 1, 1], "sides": 5.0, "star_ratio": 0.5})",
       "invalid type: floating point `5.0`, expected u32"},
      {R"({"kind": 2, "rect": [0, 0, 1, 1], "sides": -1, "star_ratio": 0.5})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind": "ellipse", "rect": [0, 0, 1]})", "invalid length 3, expected an array of length 4"},
      {R"(["rect", [0, 0, 1, 1]])", "invalid length 1, expected struct variant LiveShape::Rect with 2 elements"},
      {R"(["ellipse"])", "invalid length 0, expected struct variant LiveShape::Ellipse with 1 element"},
      {R"(["ellipse", [0, 0, 1, 1], 3])", "invalid length 2, expected 1 element in sequence"},
      {R"([])", "missing field `kind`"},
      {R"("rect")", R"(invalid type: string "rect", expected internally tagged enum LiveShape)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<LiveShape>(c.text), c.message) << c.text;
}

TEST(ShapeLayer, CopiesShareTheBytesAndCompareTheRendering) {
  ShapeLayer a;
  a.path = Path{{Subpath{true, {Knot{{0, 0}, {0, 0}, {0, 0}, false}}, PathOp::Combine}}, FillRule::NonZero, false};
  a.fill = Fill{color::Color{}};
  a.stroke = ShapeStroke{};
  a.live = LiveShape{LiveEllipse{{0, 0, 4, 4}}};
  a.cache = raster::Surface::create(color::PixelFormat{color::ColorMode::Rgb, color::SampleType::U8, true});
  a.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  ShapeLayer b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.psd_raw.get(), b.psd_raw.get());
  const std::uint8_t* bytes = b.psd_raw->data();
  a = ShapeLayer{};
  EXPECT_EQ(b.psd_raw->data(), bytes);
  a = b;
  float red[4] = {1, 0, 0, 1};
  b.cache->write_pixel(0, 0, red);
  EXPECT_NE(a, b);
  ShapeLayer c = a;
  c.stroke->width = std::nanf("");
  ShapeLayer d = c;
  EXPECT_NE(c, d);
}

TEST(ShapeLayer, FieldJsonLeavesStoredPartsToTheManifest) {
  auto s = parse_read<ShapeLayer>("{}");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(*s, ShapeLayer{});
  EXPECT_EQ(compact(ShapeLayer{}),
            R"({"path":{"subpaths":[],"fill_rule":"NonZero","inverted":false},"fill":null,"stroke":null,"live":null})");
}

}  // namespace
}  // namespace quorvantis::doc::vector
