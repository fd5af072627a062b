#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json.h"
#include "quorvantis/color/color.h"
#include "quorvantis/color/convert.h"

namespace quorvantis::color {
namespace {

namespace json = base::json;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The value read, or T{} after recording the reader's message.
template <class T>
T read_ok(std::string_view text) {
  auto r = json::read_text<T>(text);
  if (!r) {
    ADD_FAILURE() << text << ": " << r.error().message;
    return T{};
  }
  return *r;
}

template <class T>
std::string read_error(const char* text) {
  auto r = json::read_text<T>(text);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string("<read>") : r.error().message;
}

TEST(Color, DisplayFormOfEachMode) {
  struct Case {
    Color color;
    std::array<float, 3> rgb;
  };
  const Case cases[] = {
      {{ColorMode::Grayscale, {0.25f, 0.9f, 0.1f, 0.7f}, 1}, {0.25f, 0.25f, 0.25f}},
      {{ColorMode::Bitmap, {0.25f, 0, 0, 0}, 1}, {0.25f, 0.25f, 0.25f}},
      {{ColorMode::Duotone, {0.25f, 0, 0, 0}, 1}, {0.25f, 0.25f, 0.25f}},
      {{ColorMode::Indexed, {0.1f, 0.2f, 0.3f, 0.4f}, 1}, {0.1f, 0.2f, 0.3f}},
      {{ColorMode::Multichannel, {0.1f, 0.2f, 0.3f, 0.4f}, 1}, {0.1f, 0.2f, 0.3f}},
      // Channel values pass through unclamped.
      {{ColorMode::Rgb, {1.5f, -0.5f, 0.3f, 0}, 0}, {1.5f, -0.5f, 0.3f}},
      // No engine is installed, so CMYK takes the formula.
      {{ColorMode::Cmyk, {0, 0, 0, 0}, 1}, {1, 1, 1}},
      {{ColorMode::Cmyk, {0, 0, 0, 1}, 1}, {0, 0, 0}},
      {{ColorMode::Cmyk, {0.5f, 0.25f, 0, 0.5f}, 1}, {0.25f, 0.375f, 0.5f}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.color.to_rgb(), c.rgb) << base::debug_text(c.color);

  const Color lab_black{ColorMode::Lab, {0, 128.0f / 255.0f, 128.0f / 255.0f, 0}, 1};
  const Color lab_white{ColorMode::Lab, {1, 128.0f / 255.0f, 128.0f / 255.0f, 0}, 1};
  for (float v : lab_black.to_rgb()) EXPECT_NEAR(v, 0.0f, 1e-6f);
  for (float v : lab_white.to_rgb()) EXPECT_NEAR(v, 1.0f, 1e-6f);
  EXPECT_EQ(Color({ColorMode::Lab, {0.5f, 0.6f, 0.3f, 0}, 1}).to_rgb(), convert::lab_to_srgb(50.0f, 255.0f * 0.6f - 128.0f, 255.0f * 0.3f - 128.0f));
}

TEST(Color, EqualityIsNumeric) {
  const Color a{ColorMode::Rgb, {0.0f, 0.5f, 1.0f, 0.0f}, 1.0f};
  Color b = a;
  b.c[0] = -0.0f;
  EXPECT_EQ(a, b);
  b.mode = ColorMode::Multichannel;
  EXPECT_NE(a, b);
  Color n = a;
  n.c[3] = kNaN;  // a meaningless slot still takes part
  EXPECT_NE(n, n);
  n = a;
  n.alpha = kNaN;
  EXPECT_NE(n, n);
}

TEST(Color, PrintedForm) {
  EXPECT_EQ(base::debug_text(Color{ColorMode::Cmyk, {0.1f, 0, 1, 0.5f}, 1}),
            "Color { mode: Cmyk, c: [0.1, 0.0, 1.0, 0.5], alpha: 1.0 }");
}

TEST(ColorJson, RoundTripsInObjectAndArrayForm) {
  const Color c{ColorMode::Lab, {0.5f, 0.25f, 0.125f, 0.1f}, 0.75f};
  auto text = json::to_json_text(c);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"mode":"Lab","c":[0.5,0.25,0.125,0.1],"alpha":0.75})");
  EXPECT_EQ(json::read_text<Color>(*text), c);
  EXPECT_EQ(json::read_text<Color>(R"(["Lab", [0.5, 0.25, 0.125, 0.1], 0.75])"), c);
  EXPECT_EQ(json::read_text<Color>(R"({"alpha": 0.75, "note": "x", "c": [0.5, 0.25, 0.125, 0.1], "mode": {"Lab": null}})"), c);
  const Color whole{ColorMode::Rgb, {1, 0, 0, 0}, 1};
  EXPECT_EQ(json::read_text<Color>(R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1})"), whole);
}

TEST(ColorJson, RefusesOtherShapes) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"mode": "Rgb", "c": [1, 0, 0, 0]})", "missing field `alpha`"},
      {R"({"c": [1, 0, 0, 0], "alpha": 1})", "missing field `mode`"},
      {R"({"mode": "Rgb", "c": [1, 0, 0], "alpha": 1})", "invalid length 3, expected an array of length 4"},
      {R"({"mode": "Rgb", "c": [1, 0, 0, 0, 0], "alpha": 1})", "invalid length 5, expected fewer elements in array"},
      {R"({"mode": "Rgb", "c": [1, 0, "0", 0], "alpha": 1})", R"(invalid type: string "0", expected f32)"},
      {R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": null})", "invalid type: unit value, expected f32"},
      {R"({"mode": "rgb", "c": [1, 0, 0, 0], "alpha": 1})",
       "unknown variant `rgb`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, `Lab`, "
       "`Multichannel`, `Duotone`"},
      {R"(["Rgb", [1, 0, 0, 0]])", "invalid length 2, expected struct Color with 3 elements"},
      {R"(["Rgb", [1, 0, 0, 0], 1, 1])", "invalid length 4, expected fewer elements in array"},
      {R"([1, 0, 0, 1])", "invalid type: integer `1`, expected string or map"},
      {R"("#ff0000")", R"(invalid type: string "#ff0000", expected struct Color)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Color>(c.text), c.message) << c.text;
}

TEST(ColorJson, NonFiniteValuesAreNamedByPath) {
  Color c{ColorMode::Rgb, {0, 0, kNaN, 0}, 1};
  auto text = json::to_json_text(c);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().path, "c[2]");
  c.c[2] = 0;
  c.alpha = std::numeric_limits<float>::infinity();
  EXPECT_EQ(json::find_non_finite(c)->path, "alpha");
}

TEST(ColorStopsJson, ListOfPositionColourPairs) {
  const ColorStops stops{{0.0f, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}},
                         {1.0f, Color{ColorMode::Cmyk, {0, 0.5f, 0, 0.25f}, 1}}};
  auto text = json::to_json_text(stops);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            R"([[0.0,{"mode":"Rgb","c":[1.0,0.0,0.0,0.0],"alpha":1.0}],)"
            R"([1.0,{"mode":"Cmyk","c":[0.0,0.5,0.0,0.25],"alpha":1.0}]])");
  EXPECT_EQ(json::read_text<ColorStops>(*text), stops);
  EXPECT_EQ(json::read_text<ColorStops>("[]"), ColorStops{});

  EXPECT_EQ(read_error<ColorStops>(R"([[0.5]])"), "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(read_error<ColorStops>(R"([[0.5, {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}, 3]])"),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_error<ColorStops>(R"([{"position": 0.5}])"), "invalid type: map, expected a tuple of size 2");
  EXPECT_EQ(read_error<ColorStops>(R"({"stops": []})"), "invalid type: map, expected a sequence");

  ColorStops bad = stops;
  bad[1].second.c[3] = kNaN;
  EXPECT_EQ(json::find_non_finite(bad)->path, "[1][1].c[3]");
}

TEST(ColorAndNumberJson, NullOrAPair) {
  const OptionalColorAndNumber spot = ColorAndNumber{Color{ColorMode::Cmyk, {0, 1, 1, 0}, 1}, 0.5f};
  auto text = json::to_json_text(spot);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"([{"mode":"Cmyk","c":[0.0,1.0,1.0,0.0],"alpha":1.0},0.5])");
  EXPECT_EQ(read_ok<OptionalColorAndNumber>(*text), spot);
  EXPECT_EQ(*json::to_json_text(OptionalColorAndNumber{}), "null");
  EXPECT_EQ(read_ok<OptionalColorAndNumber>("null"), OptionalColorAndNumber{});

  EXPECT_EQ(read_error<OptionalColorAndNumber>(R"([{"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}])"),
            "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(read_error<OptionalColorAndNumber>(R"([{"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}, 1, 2])"),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_error<OptionalColorAndNumber>(R"([0.5, {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}])"),
            "invalid type: floating point `0.5`, expected struct Color");
  EXPECT_EQ(read_error<OptionalColorAndNumber>(R"(false)"), "invalid type: boolean `false`, expected a tuple of size 2");

  OptionalColorAndNumber bad = spot;
  bad->second = kNaN;
  EXPECT_EQ(json::find_non_finite(bad)->path, "[1]");
}

}  // namespace
}  // namespace quorvantis::color
