#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quorvantis/base/debug.h"
#include "quorvantis/doc/fill.h"
#include "records_util.h"

namespace quorvantis::doc {
namespace {

using namespace qv_records;
using color::Color;
using color::ColorMode;

constexpr std::string_view kMinimalGradient =
    R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": "Linear", "reverse": false}})";

GradientFill sample_gradient() {
  GradientFill g;
  g.stops = {{0.0f, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}, {1.0f, Color{ColorMode::Cmyk, {0, 0.5f, 0, 0.25f}, 0.5f}}};
  g.angle = 45.0f;
  g.scale = 1.5f;
  g.style = GradientStyle::Reflected;
  g.reverse = true;
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.25f}};
  g.midpoints = {0.3f};
  g.offset = {0.1f, -0.2f};
  g.dither = true;
  g.align = false;
  return g;
}

TEST(Fill, DefaultsOfMissingKeys) {
  auto g = parse_read<Fill>(kMinimalGradient);
  ASSERT_TRUE(g.has_value()) << g.error().message;
  EXPECT_EQ(*g, Fill{GradientFill{}});
  EXPECT_TRUE(std::get<GradientFill>(*g).align);

  auto p = parse_read<Fill>(R"({"Pattern": {"name": "Dots", "scale": 1, "zzz": [1, {}]}})");
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(*p, (Fill{PatternFill{"Dots", 1.0f, "", 0.0f, true, {0.0f, 0.0f}}}));
}

TEST(Fill, ReadingFailures) {
  struct Case {
    std::string_view text;
    std::string_view message;
    Context ctx = Context::Direct;
  };
  const Case cases[] = {
      {R"({"Pattern": {"name": "Dots"}})", "missing field `scale`"},
      {R"("Solid")", "invalid type: unit variant, expected newtype variant"},
      {R"("Gradient")", "invalid type: unit variant, expected struct variant"},
      {R"({"solid": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}})",
       "unknown variant `solid`, expected one of `Solid`, `Gradient`, `Pattern`"},
      {R"({"Solid": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}, "Pattern": {}})",
       "invalid value: map, expected map with a single key"},
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": "linear", "reverse": false}})",
       "unknown variant `linear`, expected one of `Linear`, `Radial`, `Angle`, `Reflected`, `Diamond`"},
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": null, "reverse": false}})",
       "invalid type: unit value, expected string or map"},
      {R"({"Gradient": {"stops": [], "angle": "0", "scale": 1, "style": "Linear", "reverse": false}})",
       R"(invalid type: string "0", expected f32)"},
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": "Linear", "reverse": false,
           "opacity_stops": [[0, null]]}})",
       "invalid type: unit value, expected f32"},
      {R"({"Gradient": {"stops": [[0]], "angle": 0, "scale": 1, "style": "Linear", "reverse": false}})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"Gradient": [[], 0, 1, "Linear", false, [], [], [0, 0], false, true]})",
       "invalid type: sequence, expected struct variant"},
      {R"({"Gradient": [[], 0, 1, "Linear"]})", "invalid length 4, expected struct variant Fill::Gradient with 10 elements",
       Context::Buffered},
      {R"({"Pattern": ["a", 1, "", 0, true, [0, 0], 7]})", "invalid length 7, expected 6 elements in sequence",
       Context::Buffered},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Fill>(c.text, c.ctx), c.message) << c.text;
  EXPECT_EQ(read_error<Fill>(R"({"Gradient": [[], 0, 1, "Reflected", false, [], [], [0, 0], false, true]})",
                             Context::Buffered),
            "<read>");
  EXPECT_EQ(read_error<Fill>(R"({"Pattern": ["Dots", 2]})", Context::Buffered), "<read>");
}

TEST(Fill, WritesEveryKeyInOrderAndRoundTrips) {
  EXPECT_EQ(compact(Fill{GradientFill{}}),
            R"({"Gradient":{"stops":[],"angle":0.0,"scale":1.0,"style":"Linear","reverse":false,"opacity_stops":[],)"
            R"("midpoints":[],"offset":[0.0,0.0],"dither":false,"align":true}})");
  EXPECT_EQ(compact(Fill{PatternFill{"Dots", 1.0f, "", 0.0f, true, {0.0f, 0.0f}}}),
            R"({"Pattern":{"name":"Dots","scale":1.0,"id":"","angle":0.0,"link":true,"phase":[0.0,0.0]}})");
  EXPECT_EQ(compact(Fill{Color{}}), R"({"Solid":{"mode":"Rgb","c":[0.0,0.0,0.0,0.0],"alpha":1.0}})");
  for (const Fill& f : {Fill{Color{ColorMode::Lab, {0.5f, 0.1f, 0.9f, 0}, 0.75f}}, Fill{sample_gradient()},
                        Fill{PatternFill{"$$$/x=Bubbles\"", 0.5f, "77dd2000", 30.0f, false, {3.0f, -4.0f}}}})
    expect_round_trip(f);
}

TEST(Fill, PrintedForm) {
  EXPECT_EQ(base::debug_text(Fill{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}),
            "Solid(Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 })");
  GradientFill g;
  g.stops = {{0.5f, Color{}}};
  g.opacity_stops = {{0.0f, 1.0f}};
  EXPECT_EQ(base::debug_text(Fill{g}),
            "Gradient { stops: [(0.5, Color { mode: Rgb, c: [0.0, 0.0, 0.0, 0.0], alpha: 1.0 })], angle: 0.0, "
            "scale: 1.0, style: Linear, reverse: false, opacity_stops: [(0.0, 1.0)], midpoints: [], offset: (0.0, "
            "0.0), dither: false, align: true }");
  EXPECT_EQ(base::debug_text(Fill{PatternFill{"a\"b", 1.0f, "", 0.0f, true, {0.0f, 0.0f}}}),
            R"(Pattern { name: "a\"b", scale: 1.0, id: "", angle: 0.0, link: true, phase: (0.0, 0.0) })");
  GradientFill h = g;
  h.stops[0].second.alpha = 0.5f;
  EXPECT_NE(base::debug_text(Fill{g}), base::debug_text(Fill{h}));
}

TEST(Fill, EqualityIsIeeeFieldByField) {
  GradientFill g = sample_gradient();
  EXPECT_NE(Fill{Color{}}, Fill{GradientFill{}});
  GradientFill swapped = g;
  std::swap(swapped.stops[0], swapped.stops[1]);
  EXPECT_NE(Fill{g}, Fill{swapped});
  GradientFill more = g;
  more.midpoints.push_back(0.5f);
  EXPECT_NE(Fill{g}, Fill{more});
  GradientFill nan = g;
  nan.angle = std::nanf("");
  Fill nan_fill{nan};
  EXPECT_NE(nan_fill, nan_fill);
  PatternFill p{"Dots", 1.0f, "", 0.0f, true, {0.0f, 0.0f}};
  PatternFill q = p;
  q.phase.first = -0.0f;
  EXPECT_EQ(Fill{p}, Fill{q});
  q.name = "dots";
  EXPECT_NE(Fill{p}, Fill{q});
}

TEST(Fill, NonFiniteNumbersAreRefusedWithTheirPath) {
  GradientFill g = sample_gradient();
  g.stops.push_back({std::numeric_limits<float>::infinity(), Color{}});
  g.angle = std::nanf("");
  auto found = base::json::find_non_finite(Fill{g});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, "Gradient.stops[2][0]");
  g.stops.pop_back();
  auto text = base::json::to_json_text(Fill{g});
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().path, "Gradient.angle");
  EXPECT_EQ(base::json::find_non_finite(Fill{Color{ColorMode::Rgb, {0, std::nanf(""), 0, 0}, 1}})->path, "Solid.c[1]");
}

}  // namespace
}  // namespace quorvantis::doc
