#include "quorvantis/doc/adjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json.h"

namespace quorvantis::doc::adjust {
namespace {

namespace json = base::json;
using base::debug_text;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::shared_ptr<const std::vector<float>> table(std::vector<float> values) {
  return std::make_shared<const std::vector<float>>(std::move(values));
}

// One record of every kind, with values other than the initial ones.
std::vector<Adjustment> samples() {
  std::array<HueRange, 6> ranges = standard_hue_ranges();
  ranges[2] = {12.0f, -30.0f, 5.5f, {70.0f, 100.0f, 140.0f, 170.0f}};
  return {
      BrightnessContrast{12.5f, -30.0f, true},
      Levels{{0.1f, 0.9f, 1.2f, 0.0f, 1.0f},
             {{{0.0f, 1.0f, 0.5f, 0.0f, 1.0f}, {0.2f, 0.8f, 1.0f, 0.1f, 0.9f}, {0.0f, 1.0f, 2.0f, 1.0f, 0.0f}}},
             ToneSpace::Cmyk,
             {0.05f, 0.95f, 0.8f, 0.1f, 0.9f}},
      Curves{{{0.0f, 0.0f}, {0.5f, 0.6f}, {1.0f, 1.0f}}, {{{}, {{0.2f, 0.1f}}, {}}}, ToneSpace::Lab, {}},
      Exposure{1.5f, -0.1f, 0.8f},
      Vibrance{20.0f, -40.0f},
      HueSaturation{10.0f, 20.0f, -5.0f, true, ranges},
      ColorBalance{{1.0f, 2.0f, 3.0f}, {-4.0f, -5.0f, -6.0f}, {7.0f, 8.0f, 9.0f}, false},
      BlackWhite{{10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f}, std::array{0.9f, 0.8f, 0.7f}},
      PhotoFilter{{0.1f, 0.2f, 0.3f}, 0.75f, false},
      ChannelMixer{{{{0.5f, 0.25f, 0.25f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.1f}, {-2.0f, 0.0f, 2.0f, 0.0f}}}, true},
      ColorLookup{"look", table({0.0f, 0.25f, 1.0f, 0.5f, 0.75f, 0.125f}), 1, true, false},
      Invert{},
      Posterize{7},
      Threshold{0.3f},
      GradientMap{{{0.0f, {0.1f, 0.2f, 0.3f}}, {0.6f, {1.0f, 0.5f, 0.0f}}}, true, true},
      SelectiveColor{false, {{{1, 2, 3, 4}, {5, 6, 7, 8}, {}, {}, {}, {}, {}, {-100, 0, 100, 0}, {}}}},
      Unsupported{"blwh", {0, 1, 255, 128}},
  };
}

// The array form of a kind's fields: {"Kind": [values in field order]}.
std::string array_form(const Adjustment& a) {
  json::Writer w;
  base::visit_indexed(a, [&]<std::size_t I>(const auto& alt) {
    using A = std::decay_t<decltype(alt)>;
    constexpr base::Alt info = base::alt_of<Adjustment, I>();
    if constexpr (info.kind == base::AltKind::Unit) {
      w.string(info.name);
    } else {
      w.begin_object();
      w.key(info.name);
      w.begin_array();
      base::for_each_field<A>([&](const auto& f) { json::write(w, alt.*(f.member)); });
      w.end_array();
      w.end_object();
    }
  });
  return w.take();
}

std::string read_error(std::string_view text) {
  auto r = json::read_text<Adjustment>(text);
  return r ? "<read>" : r.error().message;
}

Adjustment read_ok(std::string_view text) {
  auto r = json::read_text<Adjustment>(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : Adjustment{};
}

TEST(AdjustJson, EveryKindRoundTripsInBothForms) {
  for (const Adjustment& a : samples()) {
    for (auto style : {json::Writer::Style::Compact, json::Writer::Style::Pretty}) {
      auto text = json::to_json_text(a, style);
      ASSERT_TRUE(text.has_value());
      auto back = json::read_text<Adjustment>(*text);
      ASSERT_TRUE(back.has_value()) << *text << ": " << back.error().message;
      EXPECT_TRUE(*back == a) << *text;
    }
    std::string positional = array_form(a);
    EXPECT_TRUE(read_ok(positional) == a) << positional;
  }
}

TEST(AdjustJson, WrittenFormIsCanonical) {
  const Curves curves{{{0.0f, 0.0f}, {0.5f, 0.6f}, {1.0f, 1.0f}}, {}, ToneSpace::Rgb, {}};
  EXPECT_EQ(*json::to_json_text(Adjustment{curves}),
            R"({"Curves":{"master":[{"input":0.0,"output":0.0},{"input":0.5,"output":0.6},{"input":1.0,"output":1.0}],)"
            R"("per_channel":[[],[],[]],"space":"Rgb","black":[]}})");
  EXPECT_EQ(*json::to_json_text(Adjustment{Invert{}}), R"("Invert")");
  EXPECT_EQ(*json::to_json_text(Adjustment{BlackWhite{}}),
            R"({"BlackWhite":{"weights":[40.0,60.0,40.0,60.0,20.0,80.0],"tint":null}})");
  EXPECT_EQ(*json::to_json_text(Adjustment{ColorLookup{}}),
            R"({"ColorLookup":{"name":"","lut":null,"size":0,"tetrahedral":false,"dither":false}})");
  EXPECT_EQ(*json::to_json_text(Adjustment{Unsupported{"x\"y", {0, 255}}}),
            R"({"Unsupported":{"psd_key":"x\"y","raw":[0,255]}})");
  // Skipped keys disappear and array forms become objects.
  Adjustment t = read_ok(R"({"Threshold": {"comment": [1, {"a": null}], "level": 1}})");
  EXPECT_EQ(*json::to_json_text(t), R"({"Threshold":{"level":1.0}})");
  Adjustment c = read_ok(R"({"Curves": {"master": [[0.25, 0.3]], "per_channel": [[], [], []]}})");
  EXPECT_EQ(*json::to_json_text(c),
            R"({"Curves":{"master":[{"input":0.25,"output":0.3}],"per_channel":[[],[],[]],"space":"Rgb","black":[]}})");
}

TEST(AdjustJson, AbsentKeysTakeTheirDefaults) {
  const std::string identity = R"({"in_black": 0, "in_white": 1, "gamma": 1, "out_black": 0, "out_white": 1})";
  const std::string per3 = "[" + identity + "," + identity + "," + identity + "]";
  Levels expected_levels{};
  expected_levels.master.gamma = 2.0f;
  Adjustment levels = read_ok(R"({"Levels": {"master": {"in_black": 0, "in_white": 1, "gamma": 2, "out_black": 0,)"
                              R"( "out_white": 1}, "per_channel": )" + per3 + "}}");
  EXPECT_TRUE(levels == Adjustment{expected_levels});
  EXPECT_TRUE(read_ok(R"({"Levels": [)" + identity + "," + per3 + "]}") == Adjustment{Levels{}});

  Adjustment curves = read_ok(R"({"Curves": {"master": [], "per_channel": [[], [], []]}})");
  EXPECT_TRUE((curves == Adjustment{Curves{{}, {}, ToneSpace::Rgb, {}}}));

  HueSaturation hs = std::get<HueSaturation>(
      read_ok(R"({"HueSaturation": {"hue": 1, "saturation": 2, "lightness": 3, "colorize": false}})"));
  EXPECT_EQ(hs.ranges, standard_hue_ranges());

  for (const char* text : {R"({"ColorLookup": {"name": "n", "size": 0}})",
                           R"({"ColorLookup": {"name": "n", "size": 0, "lut": null}})",
                           R"({"ColorLookup": ["n", null, 0]})"}) {
    ColorLookup cl = std::get<ColorLookup>(read_ok(text));
    EXPECT_EQ(cl.lut, nullptr) << text;
    EXPECT_FALSE(cl.tetrahedral || cl.dither) << text;
  }
  for (const char* text : {R"({"BlackWhite": {"weights": [1, 2, 3, 4, 5, 6]}})",
                           R"({"BlackWhite": {"weights": [1, 2, 3, 4, 5, 6], "tint": null}})"})
    EXPECT_FALSE(std::get<BlackWhite>(read_ok(text)).tint.has_value()) << text;
  EXPECT_FALSE(std::get<GradientMap>(read_ok(R"({"GradientMap": {"stops": [], "reverse": true}})")).dither);

  for (const char* text : {R"("Invert")", R"({"Invert": null})", R"({"Invert": {}})"})
    EXPECT_TRUE(read_ok(text) == Adjustment{Invert{}}) << text;
  for (const char* text : {R"("Lab")", R"({"Lab": null})", R"({"Lab": {}})"})
    EXPECT_EQ(std::get<Levels>(read_ok(R"({"Levels": [)" + identity + "," + per3 + "," + text + "]}")).space,
              ToneSpace::Lab)
        << text;
}

TEST(AdjustJson, ReadingMessages) {
  const std::string ch = R"({"in_black": 0, "in_white": 1, "gamma": 1, "out_black": 0, "out_white": 1})";
  const std::string per3 = "[" + ch + "," + ch + "," + ch + "]";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"5", "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Invert": null, "Posterize": {"levels": 2}})", "invalid value: map, expected map with a single key"},
      {R"({"levels": {}})",
       "unknown variant `levels`, expected one of `BrightnessContrast`, `Levels`, `Curves`, `Exposure`, `Vibrance`, "
       "`HueSaturation`, `ColorBalance`, `BlackWhite`, `PhotoFilter`, `ChannelMixer`, `ColorLookup`, `Invert`, "
       "`Posterize`, `Threshold`, `GradientMap`, `SelectiveColor`, `Unsupported`"},
      {R"("Levels")", "invalid type: unit variant, expected struct variant"},
      {R"({"Levels": 5})", "invalid type: integer `5`, expected struct variant"},
      {R"({"Levels": null})", "invalid type: null, expected struct variant"},
      {R"({"Invert": 5})", "invalid type: integer `5`, expected unit"},
      {R"({"Invert": {"a": 1}})", "invalid type: map, expected unit"},
      {R"({"Threshold": {}})", "missing field `level`"},
      {R"({"Exposure": {"gamma": 1}})", "missing field `exposure`"},
      {R"({"Levels": [)" + ch + "]}", "invalid length 1, expected struct variant Adjustment::Levels with 4 elements"},
      {R"({"Posterize": []})", "invalid length 0, expected struct variant Adjustment::Posterize with 1 element"},
      {R"({"Threshold": []})", "invalid length 0, expected struct variant Adjustment::Threshold with 1 element"},
      {R"({"BlackWhite": [[1, 2, 3, 4, 5, 6]]})",
       "invalid length 1, expected struct variant Adjustment::BlackWhite with 2 elements"},
      {R"({"Threshold": [0.5, 1]})", "invalid length 2, expected 1 element in sequence"},
      {R"({"Vibrance": [1, 2, 3]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"HueSaturation": {"hue": 0, "saturation": 0, "lightness": 0, "colorize": false, "ranges": [)" + std::string(
           R"([0, 0, 0, [0, 1, 2, 3]], [0, 0, 0, [0, 1, 2, 3]], [0, 0, 0, [0, 1, 2, 3]], [0, 0, 0, [0, 1, 2, 3]], )"
           R"([0, 0, 0, [0, 1, 2, 3]]]}})"),
       "invalid length 5, expected an array of length 6"},
      {R"({"BlackWhite": {"weights": [1, 2, 3, 4, 5, 6, 7]}})", "invalid length 7, expected 6 elements in sequence"},
      {R"({"ColorBalance": {"shadows": 5, "midtones": [0, 0, 0], "highlights": [0, 0, 0], "preserve_luminosity": true}})",
       "invalid type: integer `5`, expected an array of length 3"},
      {R"({"ChannelMixer": {"matrix": [[1, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]], "monochrome": false}})",
       "invalid length 3, expected an array of length 4"},
      {R"({"SelectiveColor": {"relative": true, "adjustments": []}})", "invalid length 0, expected an array of length 9"},
      {R"({"Levels": {"master": [0, 1, 1], "per_channel": )" + per3 + "}}",
       "invalid length 3, expected struct LevelsChannel with 5 elements"},
      {R"({"Levels": {"master": [0, 1, 1, 0, 1, 9], "per_channel": )" + per3 + "}}",
       "invalid length 6, expected 5 elements in sequence"},
      {R"({"Levels": {"master": "x", "per_channel": )" + per3 + "}}",
       R"(invalid type: string "x", expected struct LevelsChannel)"},
      {R"({"Levels": {"master": {"in_black": 0, "in_white": 1, "gamma": 1, "out_black": 0}, "per_channel": )" + per3 +
           "}}",
       "missing field `out_white`"},
      {R"({"Levels": {"master": )" + ch + R"(, "per_channel": )" + per3 + R"(, "space": "rgb"}})",
       "unknown variant `rgb`, expected one of `Rgb`, `Cmyk`, `Lab`"},
      {R"({"HueSaturation": {"hue": 0, "saturation": 0, "lightness": 0, "colorize": false, "ranges": [)"
       R"([0, 0, 0, [0, 1, 2, 3]], [0, 0, 0, [0, 1, 2, 3]], [0, 0, 0], [0, 0, 0, [0, 1, 2, 3]], [0, 0, 0, [0, 1, 2, 3]], )"
       R"([0, 0, 0, [0, 1, 2, 3]]]}})",
       "invalid length 3, expected struct HueRange with 4 elements"},
      {R"({"Curves": {"master": [[0.5]], "per_channel": [[], [], []]}})",
       "invalid length 1, expected struct CurvePoint with 2 elements"},
      {R"({"Curves": {"master": [[0, 0, 0]], "per_channel": [[], [], []]}})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"Curves": {"master": [true], "per_channel": [[], [], []]}})",
       "invalid type: boolean `true`, expected struct CurvePoint"},
      {R"({"Curves": {"master": {}, "per_channel": [[], [], []]}})", "invalid type: map, expected a sequence"},
      {R"({"GradientMap": {"stops": [5], "reverse": false}})", "invalid type: integer `5`, expected a tuple of size 2"},
      {R"({"GradientMap": {"stops": [[0.5]], "reverse": false}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"GradientMap": {"stops": [[0.5, [1, 1, 1], 2]], "reverse": false}})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"Exposure": {"exposure": "1", "offset": 0, "gamma": 1}})", R"(invalid type: string "1", expected f32)"},
      {R"({"Exposure": {"exposure": 0, "offset": null, "gamma": 1}})", "invalid type: null, expected f32"},
      {R"({"Posterize": {"levels": 2.5}})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"Posterize": {"levels": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"Posterize": {"levels": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"Unsupported": {"psd_key": "k", "raw": [1, 256]}})", "invalid value: integer `256`, expected u8"},
      {R"({"Unsupported": {"psd_key": "k", "raw": [1, "2"]}})", R"(invalid type: string "2", expected u8)"},
      {R"({"Unsupported": {"psd_key": 5, "raw": []}})", "invalid type: integer `5`, expected a string"},
      {R"({"BrightnessContrast": {"brightness": 0, "contrast": 0, "legacy": 1}})",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(AdjustJson, CurveListReadAlone) {
  using Points = std::vector<CurvePoint>;
  auto ok = json::read_text<Points>(R"([[0.25, 0.3], {"output": 1, "input": 0.5}])");
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(*ok, (Points{{0.25f, 0.3f}, {0.5f, 1.0f}}));
  auto bad = json::read_text<Points>("[[0, 0, 0]]");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "invalid length 3, expected fewer elements in array");
}

TEST(AdjustJson, NonFiniteNumbersAreRefusedWithTheirPath) {
  Levels levels;
  levels.per_channel[1].gamma = kNaN;
  GradientMap map;
  map.stops[0].second[2] = -kInf;
  std::vector<float> lut(24, 0.5f);
  lut[17] = kNaN;
  ColorLookup cl{"", table(lut), 2, false, false};
  struct Case {
    Adjustment adjustment;
    const char* path;
  };
  const Case cases[] = {{levels, "Levels.per_channel[1].gamma"},
                        {map, "GradientMap.stops[0][1][2]"},
                        {cl, "ColorLookup.lut[17]"},
                        {HueSaturation{0, kInf, 0, false, standard_hue_ranges()}, "HueSaturation.saturation"}};
  for (const Case& c : cases) {
    auto text = json::to_json_text(c.adjustment, json::Writer::Style::Pretty);
    ASSERT_FALSE(text.has_value()) << c.path;
    EXPECT_EQ(text.error().path, c.path);
    EXPECT_EQ(json::find_non_finite(c.adjustment)->path, c.path);
  }
  // A number that overflows the float range reads as an infinity and is then refused.
  auto big = json::read_text<Adjustment>(R"({"Threshold": {"level": 1e39}})");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(json::to_json_text(*big).error().path, "Threshold.level");
}

TEST(AdjustRecord, EqualityFollowsIeee) {
  Levels a, b;
  a.black.gamma = b.black.gamma = kNaN;
  EXPECT_FALSE(Adjustment{a} == Adjustment{b});
  EXPECT_FALSE(Adjustment{a} == Adjustment{a});
  Levels z, nz;
  nz.master.in_black = -0.0f;
  EXPECT_TRUE(Adjustment{z} == Adjustment{nz});
  EXPECT_TRUE(Adjustment{Invert{}} == Adjustment{Invert{}});
  EXPECT_FALSE((Adjustment{Exposure{0, 0, 0}} == Adjustment{Vibrance{0, 0}}));
  GradientMap g1, g2;
  g2.stops.pop_back();
  EXPECT_FALSE(g1 == g2);
}

TEST(AdjustRecord, LookupTablesAreSharedAndComparedByValue) {
  ColorLookup a{"n", table({1.0f, 2.0f, 3.0f}), 1, false, false};
  ColorLookup b{"n", table({1.0f, 2.0f, 3.0f}), 1, false, false};
  EXPECT_TRUE(a == b);
  ColorLookup none{"n", nullptr, 1, false, false};
  EXPECT_FALSE(a == none);
  EXPECT_FALSE(none == a);
  b.lut = table({1.0f, 2.0f, 3.5f});
  EXPECT_FALSE(a == b);
  Adjustment original{a};
  long before = a.lut.use_count();
  Adjustment copy = original;
  EXPECT_EQ(std::get<ColorLookup>(copy).lut.get(), a.lut.get());
  EXPECT_EQ(a.lut.use_count(), before + 1);
}

TEST(AdjustRecord, DiagnosticText) {
  EXPECT_EQ(debug_text(Adjustment{Threshold{0.5f}}), "Threshold { level: 0.5 }");
  EXPECT_EQ(debug_text(Adjustment{Invert{}}), "Invert");
  EXPECT_EQ(debug_text(Adjustment{BlackWhite{}}),
            "BlackWhite { weights: [40.0, 60.0, 40.0, 60.0, 20.0, 80.0], tint: None }");
  EXPECT_EQ(debug_text(Adjustment{ColorLookup{"a\"b", table({1.0f, 1e-5f}), 2, true, false}}),
            R"(ColorLookup { name: "a\"b", lut: Some([1.0, 1e-5]), size: 2, tetrahedral: true, dither: false })");
  EXPECT_EQ(debug_text(Adjustment{Curves{{{0.0f, 1.0f}}, {}, ToneSpace::Cmyk, {}}}),
            "Curves { master: [CurvePoint { input: 0.0, output: 1.0 }], per_channel: [[], [], []], space: Cmyk, "
            "black: [] }");
  EXPECT_EQ(debug_text(Adjustment{GradientMap{{{0.5f, {1.0f, 0.0f, kNaN}}}, false, true}}),
            "GradientMap { stops: [(0.5, [1.0, 0.0, NaN])], reverse: false, dither: true }");
}

TEST(AdjustRecord, DiagnosticTextChangesWithAnyField) {
  const std::vector<Adjustment> all = samples();
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(debug_text(all[i]), debug_text(all[j]));
  ColorLookup base{"n", table({0.25f, 0.5f, 0.75f}), 1, false, false};
  std::vector<ColorLookup> changed(4, base);
  changed[0].lut = table({0.25f, 0.5f, std::nextafter(0.75f, 1.0f)});
  changed[1].lut = nullptr;
  changed[2].size = 2;
  changed[3].dither = true;
  for (const ColorLookup& c : changed) EXPECT_NE(debug_text(Adjustment{c}), debug_text(Adjustment{base}));
  ColorLookup same = base;
  same.lut = table({0.25f, 0.5f, 0.75f});
  EXPECT_EQ(debug_text(Adjustment{same}), debug_text(Adjustment{base}));
}

TEST(AdjustRecord, CanonicalHueBounds) {
  using B = std::array<float, 4>;
  struct Case {
    B in;
    B out;
  };
  const Case cases[] = {
      {{-45, -15, 15, 45}, {-45, -15, 15, 45}},
      {{315, 345, 15, 45}, {-45, -15, 15, 45}},
      {{0, 30, 60, 90}, {0, 30, 60, 90}},
      {{300, 330, 360, 390}, {-60, -30, 0, 30}},
      {{90, 60, 30, 0}, {-270, 60, 89, 89}},
      {{kNaN, 0, 0, 0}, {-45, -15, 15, 45}},
      {{0, 0, 0, kInf}, {-45, -15, 15, 45}},
  };
  for (const Case& c : cases) EXPECT_EQ(HueRange::canonical_bounds(c.in), c.out) << c.in[0] << " " << c.in[1];
}

}  // namespace
}  // namespace quorvantis::doc::adjust
