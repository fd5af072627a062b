#include "quorvantis/doc/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json.h"

namespace quorvantis::doc::effects {
namespace {

namespace json = base::json;
using base::debug_text;
using json::Context;
using json::Value;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const Color kRed{color::ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
const Color kCyan{color::ColorMode::Cmyk, {1.0f, 0.0f, 0.0f, 0.25f}, 0.5f};

FxCommon common(float opacity = 0.75f) { return {true, BlendMode::Multiply, opacity}; }

Gradient gradient() {
  return {{{0.0f, kRed}, {0.6f, kCyan}}, {{0.0f, 1.0f}, {1.0f, 0.25f}}, GradientStyle::Diamond, 45.0f, 1.5f, true,
          false, {0.1f, -0.2f}};
}

CustomContour cone() { return {"Cone", {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}}}; }

Shadow shadow() {
  return {common(), kRed, 120.0f, true, 5.0f, 0.1f, 7.0f, cone(), true, 0.05f, true};
}

Glow glow(FxPaint paint) {
  return {common(0.5f), std::move(paint), GlowTechnique::Precise, 0.2f, 9.0f, LinearContour{}, false, 0.5f, 0.1f,
          0.0f, GlowSource::Edge};
}

Bevel bevel(bool with_parts) {
  Bevel b{true,         BevelStyle::PillowEmboss, BevelTechnique::ChiselSoft, 1.5f,     false, 6.0f, 1.0f, 30.0f,
          45.0f,        false,                    cone(),                     common(), kRed,  common(0.3f),
          kCyan,        std::nullopt,             std::nullopt};
  if (with_parts) {
    b.contour = BevelContour{LinearContour{}, 0.5f, true};
    b.texture = BevelTexture{"Bubbles", "p1", 1.25f, -0.5f, true, false, {3.0f, 4.0f}};
  }
  return b;
}

// A style holding every kind, every paint and both contour variants.
Effects rich_style() {
  Effects fx;
  fx.items = {
      Effect{std::in_place_index<kDropShadow>, shadow()},
      Effect{std::in_place_index<kInnerShadow>, Shadow{common(0.1f), kCyan, -30.0f, false, 0.0f, 0.0f, 2.0f,
                                                      LinearContour{}, false, 0.0f, false}},
      Effect{std::in_place_index<kOuterGlow>, glow(gradient())},
      Effect{std::in_place_index<kInnerGlow>, glow(PatternPaint{"Bubbles", "p1", 0.5f})},
      Effect{std::in_place_index<kStroke>, StrokeFx{common(), 3.0f, StrokePosition::Center, kRed}},
      Effect{std::in_place_index<kColorOverlay>, ColorOverlay{common(), kCyan}},
      Effect{std::in_place_index<kGradientOverlay>, GradientOverlay{common(), gradient(), true}},
      Effect{std::in_place_index<kPatternOverlay>,
             PatternOverlay{common(), "Dots \"2\"", "p2", 2.0f, 15.0f, false, {1.0f, -1.0f}}},
      Effect{std::in_place_index<kSatin>, Satin{common(), kRed, 19.0f, 11.0f, 14.0f, cone(), true, true}},
      Effect{std::in_place_index<kBevelEmboss>, bevel(true)},
      Effect{std::in_place_index<kBevelEmboss>, bevel(false)},
  };
  fx.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 255});
  fx.reference = std::pair{10.5, -3.0};
  return fx;
}

Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value{};
}

Value tree_of(const auto& record) { return parse(*json::to_json_text(record)); }

// A record's object turned into its array form, in field order.
template <base::Record T>
Value as_array(const Value& object) {
  Value out = Value::array();
  base::for_each_field<T>([&](const auto& f) {
    if (object.contains(f.name)) out.push_back(object.at(std::string(f.name)));
  });
  return out;
}

template <class T>
std::string error_of(const Value& v, Context ctx = Context::Direct) {
  auto r = json::read<T>(v, ctx);
  return r ? std::string("<read>") : r.error().message;
}

template <class T>
T read_ok(const Value& v, Context ctx = Context::Direct) {
  auto r = json::read<T>(v, ctx);
  EXPECT_TRUE(r.has_value()) << v.dump() << ": " << (r ? "" : r.error().message);
  return r ? *r : T{};
}

// ---------------------------------------------------------------------------
// Round trips

TEST(EffectsJson, StyleRoundTripsThroughTheWriters) {
  const Effects fx = rich_style();
  for (auto style : {json::Writer::Style::Compact, json::Writer::Style::Pretty}) {
    auto text = json::to_json_text(fx, style);
    ASSERT_TRUE(text.has_value());
    auto back = json::read_text<Effects>(*text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_TRUE(*back == fx);
    EXPECT_EQ(debug_text(*back), debug_text(fx));
  }
  Effects plain;
  auto back = json::read_text<Effects>(R"({"items": [], "enabled": false})");
  ASSERT_TRUE(back.has_value()) << back.error().message;
  plain.enabled = false;
  EXPECT_TRUE(*back == plain);
  EXPECT_EQ(*json::to_json_text(plain), R"({"enabled":false,"items":[],"psd_raw":null,"reference":null})");
}

template <base::Record T>
void expect_array_form_reads(const T& record) {
  Value array = as_array<T>(tree_of(record));
  EXPECT_EQ(array.size(), base::json_field_count<T>());
  for (Context ctx : {Context::Direct, Context::Buffered})
    EXPECT_TRUE(read_ok<T>(array, ctx) == record) << array.dump();
}

TEST(EffectsJson, RecordsReadFromTheirArrayForm) {
  expect_array_form_reads(common());
  expect_array_form_reads(GlobalLight{100.0f, 25.0f});
  expect_array_form_reads(gradient());
  expect_array_form_reads(shadow());
  expect_array_form_reads(glow(PatternPaint{"a", "b", 1.0f}));
  expect_array_form_reads(StrokeFx{common(), 3.0f, StrokePosition::Inside, gradient()});
  expect_array_form_reads(Satin{common(), kRed, 1.0f, 2.0f, 3.0f, cone(), false, true});
  expect_array_form_reads(bevel(true));
  expect_array_form_reads(bevel(false).contour.value_or(BevelContour{cone(), 2.0f, true}));
  expect_array_form_reads(*bevel(true).texture);
  expect_array_form_reads(adjust::CurvePoint{0.25f, 0.3f});
}

// The payloads with named fields take the array form in buffered content only.
TEST(EffectsJson, StructVariantArraysAreBufferedOnly) {
  const Effects fx = rich_style();
  for (const Effect& e : fx.items) {
    base::visit_indexed(e, [&]<std::size_t I>(const auto& payload) {
      using P = std::decay_t<decltype(payload)>;
      if constexpr (base::alt_of<Effect, I>().kind == base::AltKind::Struct) {
        Value v{{std::string(base::alt_of<Effect, I>().name), as_array<P>(tree_of(payload))}};
        EXPECT_TRUE(read_ok<Effect>(v, Context::Buffered) == e) << v.dump();
        EXPECT_EQ(error_of<Effect>(v), "invalid type: sequence, expected struct variant");
      }
    });
  }
  Value pattern = parse(R"({"Pattern": ["Bubbles", "", 0.5]})");
  EXPECT_TRUE((read_ok<FxPaint>(pattern, Context::Buffered) == FxPaint{PatternPaint{"Bubbles", "", 0.5f}}));
  Value custom = parse(R"({"Custom": ["Cone", [[0, 0], [0.5, 1], {"input": 1, "output": 0}]]})");
  EXPECT_TRUE(read_ok<Contour>(custom, Context::Buffered) == Contour{cone()});
}

TEST(EffectsJson, ReaderDefaultsOfPatternOverlay) {
  const PatternOverlay expected{common(), "n", "i", 2.0f, 0.0f, true, {0.0f, 0.0f}};
  Value full = tree_of(expected);
  Value object = full;
  for (const char* k : {"angle", "link", "phase"}) object.erase(k);
  Effect read = read_ok<Effect>(Value{{"PatternOverlay", object}});
  EXPECT_TRUE((read == Effect{std::in_place_index<kPatternOverlay>, expected}));
  EXPECT_EQ(*json::to_json_text(read),
            R"({"PatternOverlay":{"common":{"enabled":true,"blend":"Multiply","opacity":0.75},"name":"n","id":"i",)"
            R"("scale":2.0,"angle":0.0,"link":true,"phase":[0.0,0.0]}})");
  Value short_array = as_array<PatternOverlay>(object);
  EXPECT_TRUE(read_ok<Effect>(Value{{"PatternOverlay", short_array}}, Context::Buffered) == read);
}

TEST(EffectsJson, OptionalBevelParts) {
  const Bevel none = bevel(false);
  Value object = tree_of(none);
  object.erase("contour");
  object.erase("texture");
  EXPECT_TRUE(read_ok<Bevel>(object) == none);
  object["contour"] = nullptr;
  object["texture"] = nullptr;
  EXPECT_TRUE(read_ok<Bevel>(object) == none);
  EXPECT_NE(json::to_json_text(none)->find(R"("contour":null,"texture":null})"), std::string::npos);

  const Bevel with = bevel(true);
  Value array = as_array<Bevel>(tree_of(with));
  Value first15 = array;
  first15.erase(16);
  first15.erase(15);
  EXPECT_TRUE(read_ok<Bevel>(first15) == none);
  Value first16 = array;
  first16.erase(16);
  Bevel contour_only = none;
  contour_only.contour = with.contour;
  EXPECT_TRUE(read_ok<Bevel>(first16) == contour_only);
  Value eighteen = array;
  eighteen.push_back(1);
  EXPECT_EQ(error_of<Bevel>(eighteen), "invalid length 18, expected fewer elements in array");
  EXPECT_EQ(error_of<Bevel>(eighteen, Context::Buffered), "invalid length 18, expected 17 elements in sequence");
}

TEST(EffectsJson, EnumerationsByName) {
  auto check = []<class E>(std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      E e = static_cast<E>(i);
      EXPECT_EQ(*json::to_json_text(e), "\"" + std::string(names[i]) + "\"");
      EXPECT_EQ(debug_text(e), names[i]);
      EXPECT_EQ(read_ok<E>(Value(std::string(names[i]))), e);
      EXPECT_EQ(read_ok<E>(Value{{std::string(names[i]), nullptr}}), e);
      Value empty_body{{std::string(names[i]), Value::object()}};
      EXPECT_EQ(read_ok<E>(empty_body, Context::Buffered), e);
      EXPECT_EQ(error_of<E>(empty_body), "invalid type: map, expected unit");
    }
  };
  check.operator()<GradientStyle>(kGradientStyleNames);
  check.operator()<GlowTechnique>(kGlowTechniqueNames);
  check.operator()<GlowSource>(kGlowSourceNames);
  check.operator()<StrokePosition>(kStrokePositionNames);
  check.operator()<BevelStyle>(kBevelStyleNames);
  check.operator()<BevelTechnique>(kBevelTechniqueNames);
  EXPECT_EQ(read_ok<FxCommon>(parse(R"({"enabled": true, "blend": {"Screen": {}}, "opacity": 1})"),
                              Context::Buffered)
                .blend,
            BlendMode::Screen);
  // "Center" is a value of two enumerations.
  EXPECT_EQ(static_cast<int>(read_ok<GlowSource>(Value("Center"))), 0);
  EXPECT_EQ(static_cast<int>(read_ok<StrokePosition>(Value("Center"))), 2);
}

// ---------------------------------------------------------------------------
// Reading messages

const char* kCommonText = R"({"enabled": true, "blend": "Normal", "opacity": 0.75})";
const char* kColorText = R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1})";

Value shadow_body() { return tree_of(shadow()); }
Value glow_body() { return tree_of(glow(kRed)); }
Value gradient_body() { return tree_of(gradient()); }
Value bevel_body() { return tree_of(bevel(true)); }

Value with(Value v, const char* key, Value x) {
  v[key] = std::move(x);
  return v;
}
Value without(Value v, std::initializer_list<const char*> keys) {
  for (const char* k : keys) v.erase(k);
  return v;
}
Value kind(const char* name, Value body) { return Value{{name, std::move(body)}}; }
Value first_n(const Value& array, std::size_t n) {
  Value out = Value::array();
  for (std::size_t i = 0; i < n && i < array.size(); ++i) out.push_back(array[i]);
  return out;
}

struct MessageCase {
  std::function<Value()> effect;  // read as one Effect
  Context ctx;
  std::string message;
};

TEST(EffectsJson, ReadingMessagesOfEffects) {
  const auto D = Context::Direct;
  const auto B = Context::Buffered;
  const std::string ten_kinds =
      "one of `DropShadow`, `InnerShadow`, `OuterGlow`, `InnerGlow`, `Stroke`, `ColorOverlay`, `GradientOverlay`, "
      "`PatternOverlay`, `Satin`, `BevelEmboss`";
  auto sh = [](Value body) { return kind("DropShadow", std::move(body)); };
  auto gl = [](Value body) { return kind("OuterGlow", std::move(body)); };
  auto go = [](Value g) {
    return kind("GradientOverlay", Value{{"common", parse(kCommonText)}, {"gradient", std::move(g)}, {"dither", false}});
  };
  auto bv = [](Value body) { return kind("BevelEmboss", std::move(body)); };
  auto tex = [](Value t) { return with(bevel_body(), "texture", std::move(t)); };
  auto bcon = [](Value c) { return with(bevel_body(), "contour", std::move(c)); };
  auto paint = [&](Value p) { return gl(with(glow_body(), "paint", std::move(p))); };
  auto contour = [&](Value c) { return sh(with(shadow_body(), "contour", std::move(c))); };
  const std::vector<MessageCase> cases = {
      // The effect envelope.
      {[] { return parse("{}"); }, D, "invalid value: map, expected map with a single key"},
      {[&] { return Value{{"Satin", tree_of(Satin{})}, {"Stroke", tree_of(StrokeFx{})}}; }, D,
       "invalid value: map, expected map with a single key"},
      {[] { return Value(5); }, D, "invalid type: integer `5`, expected string or map"},
      {[] { return Value("satin"); }, D, "unknown variant `satin`, expected " + ten_kinds},
      {[] { return Value("Satin"); }, D, "invalid type: unit variant, expected newtype variant"},
      {[] { return Value("DropShadow"); }, D, "invalid type: unit variant, expected newtype variant"},
      {[] { return Value("ColorOverlay"); }, D, "invalid type: unit variant, expected struct variant"},
      {[] { return kind("DropShadow", nullptr); }, D, "invalid type: null, expected struct Shadow"},
      {[] { return kind("ColorOverlay", 3); }, D, "invalid type: integer `3`, expected struct variant"},
      {[] { return kind("ColorOverlay", parse("[" + std::string(kCommonText) + "]")); }, B,
       "invalid length 1, expected struct variant Effect::ColorOverlay with 2 elements"},
      {[] { return kind("GradientOverlay", parse("[]")); }, B,
       "invalid length 0, expected struct variant Effect::GradientOverlay with 3 elements"},
      {[] { return kind("PatternOverlay", parse("[" + std::string(kCommonText) + R"(, "n", "i"])")); }, B,
       "invalid length 3, expected struct variant Effect::PatternOverlay with 7 elements"},
      {[] { return kind("PatternOverlay", parse(R"({"common": )" + std::string(kCommonText) + R"(, "name": "n", "id": "i"})")); },
       D, "missing field `scale`"},
      {[] { return kind("PatternOverlay", parse(R"({"id": "i", "scale": 1})")); }, D, "missing field `common`"},
      {[] { return kind("PatternOverlay", parse(R"({"common": )" + std::string(kCommonText) + R"(, "Name": "n", "id": "i", "scale": 1})")); },
       D, "missing field `name`"},
      // Shadows and glows.
      {[&] { return sh(Value::object()); }, D, "missing field `common`"},
      {[&] { return sh(without(shadow_body(), {"knocks_out"})); }, D, "missing field `knocks_out`"},
      {[&] { return sh(without(shadow_body(), {"noise", "color"})); }, D, "missing field `color`"},
      {[&] { return sh(with(without(shadow_body(), {"knocks_out"}), "knocksOut", true)); }, D,
       "missing field `knocks_out`"},
      {[&] { return sh(with(with(shadow_body(), "size", "x"), "anti_alias", "y")); }, D,
       R"(invalid type: string "y", expected a boolean)"},
      {[&] { return sh(with(shadow_body(), "use_global_light", 1)); }, D,
       "invalid type: integer `1`, expected a boolean"},
      {[&] { return sh(with(shadow_body(), "distance", "5")); }, D, R"(invalid type: string "5", expected f32)"},
      {[&] { return sh(Value(5)); }, D, "invalid type: integer `5`, expected struct Shadow"},
      {[&] { return sh(first_n(as_array<Shadow>(shadow_body()), 10)); }, D,
       "invalid length 10, expected struct Shadow with 11 elements"},
      {[&] { return sh(with(shadow_body(), "color", nullptr)); }, D, "invalid type: null, expected struct Color"},
      {[&] {
         Value a = as_array<Shadow>(shadow_body());
         a.push_back(0);
         return sh(a);
       },
       D, "invalid length 12, expected fewer elements in array"},
      {[&] {
         Value a = as_array<Shadow>(shadow_body());
         a.push_back(0);
         return sh(a);
       },
       B, "invalid length 12, expected 11 elements in sequence"},
      {[&] { return gl(first_n(as_array<Glow>(glow_body()), 10)); }, D,
       "invalid length 10, expected struct Glow with 11 elements"},
      {[&] { return gl(with(glow_body(), "technique", "softer")); }, D,
       "unknown variant `softer`, expected `Softer` or `Precise`"},
      {[&] { return gl(with(glow_body(), "source", parse(R"({"Edge": 1})"))); }, D,
       "invalid type: integer `1`, expected unit"},
      {[&] { return gl(with(glow_body(), "source", parse(R"({"Middle": 1})"))); }, D,
       "unknown variant `Middle`, expected `Center` or `Edge`"},
      {[&] { return gl(with(glow_body(), "technique", parse(R"({"Softer": null, "Precise": null})"))); }, D,
       "invalid value: map, expected map with a single key"},
      {[&] { return gl(with(glow_body(), "technique", Value::array({"Softer"}))); }, D,
       "invalid type: sequence, expected string or map"},
      // Paints.
      {[&] { return paint(Value{{"Color", parse(kColorText)}, {"Gradient", gradient_body()}}); }, D,
       "invalid value: map, expected map with a single key"},
      {[&] { return paint(Value("Pattern")); }, D, "invalid type: unit variant, expected struct variant"},
      {[&] { return paint(Value("Color")); }, D, "invalid type: unit variant, expected newtype variant"},
      {[&] { return paint(Value("color")); }, D, "unknown variant `color`, expected one of `Color`, `Gradient`, `Pattern`"},
      {[&] { return paint(parse(R"({"Pattern": {"name": "Bubbles", "scale": 1}})")); }, D, "missing field `id`"},
      {[&] { return paint(parse(R"({"Pattern": ["Bubbles", "", 0.5]})")); }, D,
       "invalid type: sequence, expected struct variant"},
      {[&] { return paint(parse(R"({"Pattern": ["Bubbles"]})")); }, B,
       "invalid length 1, expected struct variant FxPaint::Pattern with 3 elements"},
      {[&] { return paint(parse(R"({"Pattern": 2})")); }, B, "invalid type: integer `2`, expected struct variant"},
      {[&] { return paint(Value(nullptr)); }, D, "invalid type: null, expected string or map"},
      // Contours and curve points.
      {[&] { return contour(Value("Custom")); }, D, "invalid type: unit variant, expected struct variant"},
      {[&] { return contour(parse(R"({"Curve": null})")); }, D, "unknown variant `Curve`, expected `Linear` or `Custom`"},
      {[&] { return contour(parse(R"({"Linear": null, "Custom": {}})")); }, D,
       "invalid value: map, expected map with a single key"},
      {[&] { return contour(Value(5)); }, D, "invalid type: integer `5`, expected string or map"},
      {[&] { return contour(parse(R"({"Linear": 5})")); }, D, "invalid type: integer `5`, expected unit"},
      {[&] { return contour(parse(R"({"Linear": {}})")); }, D, "invalid type: map, expected unit"},
      {[&] { return contour(parse(R"({"Custom": {"name": "Cone"}})")); }, D, "missing field `points`"},
      {[&] { return contour(parse(R"({"Custom": ["Cone", []]})")); }, D, "invalid type: sequence, expected struct variant"},
      {[&] { return contour(parse(R"({"Custom": ["Cone"]})")); }, B,
       "invalid length 1, expected struct variant Contour::Custom with 2 elements"},
      {[&] { return contour(parse(R"({"Custom": ["Cone", [], 1]})")); }, B,
       "invalid length 3, expected 2 elements in sequence"},
      {[&] { return contour(parse(R"({"Custom": {"name": "C", "points": [[0.5]]}})")); }, D,
       "invalid length 1, expected struct CurvePoint with 2 elements"},
      {[&] { return contour(parse(R"({"Custom": {"name": "C", "points": [{"input": 0}]}})")); }, D,
       "missing field `output`"},
      {[&] { return contour(parse(R"({"Custom": {"name": "C", "points": {}}})")); }, D,
       "invalid type: map, expected a sequence"},
      // Gradients.
      {[&] { return go(Value::object()); }, D, "missing field `stops`"},
      {[&] { return go(without(gradient_body(), {"offset"})); }, D, "missing field `offset`"},
      {[&] { return go(Value(5)); }, D, "invalid type: integer `5`, expected struct Gradient"},
      {[&] { return go(first_n(as_array<Gradient>(gradient_body()), 7)); }, D,
       "invalid length 7, expected struct Gradient with 8 elements"},
      {[&] { return go(with(gradient_body(), "stops", parse(R"([{"position": 0, "color": {}}])"))); }, D,
       "invalid type: map, expected a tuple of size 2"},
      {[&] { return go(with(gradient_body(), "stops", parse("[[0.5]]"))); }, D,
       "invalid length 1, expected a tuple of size 2"},
      {[&] { return go(with(gradient_body(), "stops", parse("[[0.5, " + std::string(kColorText) + ", 1]]"))); }, D,
       "invalid length 3, expected fewer elements in array"},
      {[&] { return go(with(gradient_body(), "stops", 5)); }, D, "invalid type: integer `5`, expected a sequence"},
      {[&] { return go(with(gradient_body(), "offset", parse("[1, 2, 3]"))); }, B,
       "invalid length 3, expected 2 elements in sequence"},
      {[&] { return go(with(gradient_body(), "style", "radial")); }, D,
       "unknown variant `radial`, expected one of `Linear`, `Radial`, `Angle`, `Reflected`, `Diamond`"},
      {[&] { return go(with(gradient_body(), "style", parse(R"({"Radial": 1})"))); }, D,
       "invalid type: integer `1`, expected unit"},
      {[&] { return go(with(gradient_body(), "style", 2)); }, D, "invalid type: integer `2`, expected string or map"},
      {[&] { return go(with(gradient_body(), "style", nullptr)); }, D, "invalid type: null, expected string or map"},
      {[&] { return go(with(gradient_body(), "reverse", 0)); }, D, "invalid type: integer `0`, expected a boolean"},
      {[&] { return go(with(gradient_body(), "angle", true)); }, D, "invalid type: boolean `true`, expected f32"},
      // Common fields.
      {[&] { return sh(with(shadow_body(), "common", parse(R"({"opacity": "x", "enabled": 1, "blend": "Normal"})"))); },
       D, "invalid type: integer `1`, expected a boolean"},
      {[&] { return sh(with(shadow_body(), "common", parse(R"({"enabled": true, "blend": "Normal"})"))); }, D,
       "missing field `opacity`"},
      {[&] { return sh(with(shadow_body(), "common", parse(R"([true, "Multiply"])"))); }, D,
       "invalid length 2, expected struct FxCommon with 3 elements"},
      {[&] { return sh(with(shadow_body(), "common", parse(R"([true, "Multiply", 1, 2])"))); }, D,
       "invalid length 4, expected fewer elements in array"},
      {[&] { return sh(with(shadow_body(), "common", parse(R"([true, "Multiply", 1, 2])"))); }, B,
       "invalid length 4, expected 3 elements in sequence"},
      {[&] { return sh(with(shadow_body(), "common", parse(R"([true, {"Normal": 1}, 1])"))); }, B,
       "invalid type: integer `1`, expected unit"},
      // Stroke, satin and bevel.
      {[&] { return kind("Stroke", first_n(as_array<StrokeFx>(tree_of(StrokeFx{})), 3)); }, D,
       "invalid length 3, expected struct StrokeFx with 4 elements"},
      {[&] { return kind("Stroke", with(tree_of(StrokeFx{}), "position", "Middle")); }, D,
       "unknown variant `Middle`, expected one of `Outside`, `Inside`, `Center`"},
      {[&] { return kind("Satin", first_n(as_array<Satin>(tree_of(Satin{})), 7)); }, D,
       "invalid length 7, expected struct Satin with 8 elements"},
      {[&] { return kind("Satin", without(tree_of(Satin{}), {"invert"})); }, D, "missing field `invert`"},
      {[&] { return kind("Satin", Value("x")); }, D, R"(invalid type: string "x", expected struct Satin)"},
      {[&] { return bv(first_n(as_array<Bevel>(bevel_body()), 14)); }, D,
       "invalid length 14, expected struct Bevel with 17 elements"},
      {[&] { return bv(without(bevel_body(), {"shadow_color"})); }, D, "missing field `shadow_color`"},
      {[&] { return bv(with(bevel_body(), "style", "emboss")); }, D,
       "unknown variant `emboss`, expected one of `OuterBevel`, `InnerBevel`, `Emboss`, `PillowEmboss`, "
       "`StrokeEmboss`"},
      {[&] { return bv(with(bevel_body(), "style", "")); }, D,
       "unknown variant ``, expected one of `OuterBevel`, `InnerBevel`, `Emboss`, `PillowEmboss`, `StrokeEmboss`"},
      {[&] { return bv(with(bevel_body(), "technique", "Soft")); }, D,
       "unknown variant `Soft`, expected one of `Smooth`, `ChiselHard`, `ChiselSoft`"},
      {[&] { return bv(with(bevel_body(), "style", parse(R"({"Emboss": {}})"))); }, D,
       "invalid type: map, expected unit"},
      {[&] { return bv(bcon(parse(R"({"range": 50, "anti_alias": false})"))); }, D, "missing field `contour`"},
      {[&] { return bv(bcon(parse(R"({"contour": "Linear", "anti_alias": true})"))); }, D, "missing field `range`"},
      {[&] { return bv(bcon(Value::object())); }, D, "missing field `contour`"},
      {[&] { return bv(bcon(parse(R"({"contour": "Linear", "range": "50", "anti_alias": false})"))); }, D,
       R"(invalid type: string "50", expected f32)"},
      {[&] { return bv(bcon(parse(R"({"contour": "Linear", "range": "50"})"))); }, D,
       R"(invalid type: string "50", expected f32)"},
      {[&] { return bv(bcon(parse(R"({"contour": "Linear", "range": 50, "anti_alias": 1})"))); }, D,
       "invalid type: integer `1`, expected a boolean"},
      {[&] { return bv(bcon(parse(R"(["Linear", 50])"))); }, D,
       "invalid length 2, expected struct BevelContour with 3 elements"},
      {[&] { return bv(bcon(parse(R"(["Linear", 50, false, 1])"))); }, D,
       "invalid length 4, expected fewer elements in array"},
      {[&] { return bv(bcon(parse(R"(["Linear", 50, false, 1])"))); }, B,
       "invalid length 4, expected 3 elements in sequence"},
      {[&] { return bv(bcon(Value(true))); }, D, "invalid type: boolean `true`, expected struct BevelContour"},
      {[&] { return bv(tex(Value("Bubbles"))); }, D, R"(invalid type: string "Bubbles", expected struct BevelTexture)"},
      {[&] { return bv(tex(without(tree_of(*bevel(true).texture), {"phase"}))); }, D, "missing field `phase`"},
      {[&] { return bv(tex(with(tree_of(*bevel(true).texture), "phase", parse("[0]")))); }, D,
       "invalid length 1, expected a tuple of size 2"},
      {[&] { return bv(tex(with(tree_of(*bevel(true).texture), "phase", parse("[1, 2, 3]")))); }, D,
       "invalid length 3, expected fewer elements in array"},
      {[&] { return bv(tex(with(tree_of(*bevel(true).texture), "phase", 0))); }, D,
       "invalid type: integer `0`, expected a tuple of size 2"},
      {[&] { return bv(tex(with(tree_of(*bevel(true).texture), "id", 7))); }, D,
       "invalid type: integer `7`, expected a string"},
      {[&] { return bv(tex(first_n(as_array<BevelTexture>(tree_of(*bevel(true).texture)), 6))); }, D,
       "invalid length 6, expected struct BevelTexture with 7 elements"},
  };
  for (const MessageCase& c : cases) {
    Value v = c.effect();
    EXPECT_EQ(error_of<Effect>(v, c.ctx), c.message) << v.dump();
  }
}

TEST(EffectsJson, ReadingMessagesOfListsAndGlobalLight) {
  std::string good = *json::to_json_text(Effect{std::in_place_index<kSatin>, Satin{}});
  EXPECT_EQ(error_of<std::vector<Effect>>(parse("[" + good + R"(, {"Satin": 1}, )" + good + "]")),
            "invalid type: integer `1`, expected struct Satin");
  EXPECT_EQ(error_of<Effects>(parse(R"({"enabled": true, "items": {}})")), "invalid type: map, expected a sequence");
  EXPECT_EQ(error_of<Effects>(parse(R"({"items": []})")), "missing field `enabled`");
  EXPECT_EQ(error_of<Effects>(parse("null")), "invalid type: null, expected struct Effects");

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[120]", "invalid length 1, expected struct GlobalLight with 2 elements"},
      {"[]", "invalid length 0, expected struct GlobalLight with 2 elements"},
      {"[120, 30, 0]", "invalid length 3, expected fewer elements in array"},
      {R"({"angle": 120})", "missing field `altitude`"},
      {"{}", "missing field `angle`"},
      {R"({"angle": true, "altitude": 30})", "invalid type: boolean `true`, expected f32"},
      {"null", "invalid type: null, expected struct GlobalLight"},
      {R"("x")", R"(invalid type: string "x", expected struct GlobalLight)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<GlobalLight>(parse(c.text)), c.message) << c.text;
  for (const char* text : {R"({"angle": 120, "altitude": 30})", "[120, 30]",
                           R"({"altitude": 30, "angle": 120, "extra": [1]})",
                           R"({"angle": 1, "angle": 120, "altitude": 30})"})
    EXPECT_EQ(read_ok<GlobalLight>(parse(text)), (GlobalLight{120.0f, 30.0f})) << text;
}

TEST(EffectsJson, UnknownKeysAndNumberForms) {
  Value body = with(with(shadow_body(), "comment", parse(R"({"a": [1, null]})")), "angle", 120);
  body["size"] = 5;
  Shadow s = std::get<kDropShadow>(read_ok<Effect>(kind("DropShadow", body)));
  EXPECT_EQ(s.angle, 120.0f);
  EXPECT_EQ(s.size, 5.0f);
  EXPECT_EQ(json::to_json_text(s)->find("comment"), std::string::npos);
  Value stroke = with(tree_of(StrokeFx{}), "opacity", 0.5);
  EXPECT_TRUE(read_ok<StrokeFx>(stroke) == StrokeFx{});
  // Keys in reverse order read the same record.
  Value reversed = parse(R"({"offset": [0.1, -0.2], "align": false, "reverse": true, "scale": 1.5, "angle": 45,)"
                         R"( "style": "Diamond", "opacity_stops": [[0, 1], [1, 0.25]], "stops": )" +
                         tree_of(gradient().stops).dump() + "}");
  EXPECT_TRUE(read_ok<Gradient>(reversed) == gradient());
  Value big = with(shadow_body(), "size", parse("1e39"));
  EXPECT_EQ(read_ok<Shadow>(big).size, kInf);
}

// ---------------------------------------------------------------------------
// Writing

TEST(EffectsJson, WrittenForms) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {*json::to_json_text(common(0.1f)), R"({"enabled":true,"blend":"Multiply","opacity":0.1})"},
      {*json::to_json_text(Contour{LinearContour{}}), R"("Linear")"},
      {*json::to_json_text(Contour{CustomContour{"c", {}}}), R"({"Custom":{"name":"c","points":[]}})"},
      {*json::to_json_text(FxPaint{PatternPaint{"n", "i", 0.0f}}), R"({"Pattern":{"name":"n","id":"i","scale":0.0}})"},
      {*json::to_json_text(StrokeFx{common(), 3.0f, StrokePosition::Center, PatternPaint{}}),
       R"({"common":{"enabled":true,"blend":"Multiply","opacity":0.75},"size":3.0,"position":"Center",)"
       R"("paint":{"Pattern":{"name":"","id":"","scale":0.0}}})"},
      {*json::to_json_text(BevelTexture{"b", "p", 1.0f, 2.0f, false, true, {3.0f, 4.0f}}),
       R"({"name":"b","id":"p","scale":1.0,"depth":2.0,"invert":false,"link":true,"phase":[3.0,4.0]})"},
      {*json::to_json_text(Effect{std::in_place_index<kColorOverlay>, ColorOverlay{common(), kRed}}),
       R"({"ColorOverlay":{"common":{"enabled":true,"blend":"Multiply","opacity":0.75},)"
       R"("color":{"mode":"Rgb","c":[1.0,0.0,0.0,0.0],"alpha":1.0}}})"},
      {*json::to_json_text(GlobalLight{}, json::Writer::Style::Pretty), "{\n  \"angle\": 120.0,\n  \"altitude\": 30.0\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
  std::string bevel_text = *json::to_json_text(Effect{std::in_place_index<kBevelEmboss>, bevel(false)});
  EXPECT_TRUE(bevel_text.starts_with(R"({"BevelEmboss":{"enabled":true,"style":"PillowEmboss","technique":"ChiselSoft",)"));
  EXPECT_TRUE(bevel_text.ends_with(R"("contour":null,"texture":null}})"));
}

// A style preset as a file holds its effect list; a number JSON cannot hold
// must stop the write with the number's path rather than leave null behind.
struct Preset {
  std::string name;
  std::vector<Effect> effects;
  static constexpr std::string_view type_name = "Preset";
  static constexpr auto fields() { return std::tuple{base::field("name", &Preset::name), base::field("effects", &Preset::effects)}; }
};

TEST(EffectsJson, NonFiniteNumbersStopTheWrite) {
  Shadow wide = shadow();
  wide.size = kInf;
  Preset preset{"Soft", {Effect{std::in_place_index<kSatin>, Satin{}}, Effect{std::in_place_index<kDropShadow>, wide}}};
  auto text = json::to_json_text(preset, json::Writer::Style::Pretty);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().path, "effects[1].DropShadow.size");

  Effects fx = rich_style();
  struct Case {
    std::function<void(Effects&)> spoil;
    const char* path;
  };
  const Case cases[] = {
      {[](Effects& e) { std::get<kDropShadow>(e.items[0]).common.opacity = kNaN; }, "items[0].DropShadow.common.opacity"},
      {[](Effects& e) { std::get<kOuterGlow>(e.items[2]).paint = [] { Gradient g = gradient(); g.offset.second = kInf; return g; }(); },
       "items[2].OuterGlow.paint.Gradient.offset[1]"},
      {[](Effects& e) { std::get<kGradientOverlay>(e.items[6]).gradient.stops[1].first = kNaN; },
       "items[6].GradientOverlay.gradient.stops[1][0]"},
      {[](Effects& e) { std::get<kGradientOverlay>(e.items[6]).gradient.stops[0].second.c[3] = -kInf; },
       "items[6].GradientOverlay.gradient.stops[0][1].c[3]"},
      {[](Effects& e) { std::get<kGradientOverlay>(e.items[6]).gradient.scale = kInf; },
       "items[6].GradientOverlay.gradient.scale"},
      {[](Effects& e) { std::get<CustomContour>(std::get<kDropShadow>(e.items[0]).contour).points[1].output = kNaN; },
       "items[0].DropShadow.contour.Custom.points[1].output"},
      {[](Effects& e) { std::get<kBevelEmboss>(e.items[9]).texture->phase.first = kNaN; },
       "items[9].BevelEmboss.texture.phase[0]"},
      {[](Effects& e) { e.reference->second = kNaN; }, "reference[1]"},
  };
  for (const Case& c : cases) {
    Effects spoiled = fx;
    c.spoil(spoiled);
    auto r = json::to_json_text(spoiled);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().path, c.path);
    EXPECT_EQ(json::find_non_finite(spoiled)->path, c.path);
  }
  // Read from JSON, an overflowing number is an infinity, refused on writing.
  auto overflowed = json::read<Effect>(kind("BevelEmboss", with(bevel_body(), "depth", parse("1e39"))));
  ASSERT_TRUE(overflowed.has_value());
  EXPECT_EQ(json::to_json_text(*overflowed).error().path, "BevelEmboss.depth");
}

// ---------------------------------------------------------------------------
// Equality, copies and the diagnostic text

// Copies of a value that each differ from it in one leaf field.
template <class T>
std::vector<T> mutations(const T& v) {
  using namespace base::detail;
  std::vector<T> out;
  if constexpr (std::is_same_v<T, bool>) {
    out.push_back(!v);
  } else if constexpr (std::is_floating_point_v<T>) {
    out.push_back(std::nextafter(v, std::numeric_limits<T>::infinity()));
  } else if constexpr (std::is_integral_v<T>) {
    out.push_back(static_cast<T>(v + 1));
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.push_back(v + "x");
  } else if constexpr (base::NamedEnum<T>) {
    out.push_back(static_cast<T>((static_cast<std::size_t>(v) + 1) % enum_names(v).size()));
  } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
    for (std::size_t i = 0; i < v.size(); ++i)
      for (const auto& m : mutations(v[i])) {
        T copy = v;
        copy[i] = m;
        out.push_back(copy);
      }
    if constexpr (is_vector<T>::value)
      if (!v.empty()) out.push_back(T(v.begin(), v.end() - 1));
  } else if constexpr (is_pair<T>::value) {
    for (const auto& m : mutations(v.first)) out.push_back(T{m, v.second});
    for (const auto& m : mutations(v.second)) out.push_back(T{v.first, m});
  } else if constexpr (is_optional<T>::value) {
    if (v) {
      out.push_back(std::nullopt);
      for (const auto& m : mutations(*v)) out.push_back(m);
    }
  } else if constexpr (is_shared<T>::value) {
    if (v) {
      out.push_back(nullptr);
      for (const auto& m : mutations(*v)) out.push_back(std::make_shared<const std::vector<std::uint8_t>>(m));
    }
  } else if constexpr (base::DataEnum<T>) {
    base::visit_indexed(v, [&]<std::size_t I>(const auto& alt) {
      if constexpr (base::alt_of<T, I>().kind == base::AltKind::Unit)
        out.emplace_back(std::in_place_index<(I + 1) % std::variant_size_v<T>>);
      for (const auto& m : mutations(alt)) out.emplace_back(std::in_place_index<I>, m);
    });
  } else if constexpr (base::Record<T>) {
    base::for_each_field<T>([&](const auto& f) {
      for (const auto& m : mutations(v.*(f.member))) {
        T copy = v;
        copy.*(f.member) = m;
        out.push_back(copy);
      }
    });
  }
  return out;
}

TEST(EffectsRecord, AnyDifferenceShowsInEqualityAndText) {
  const Effects fx = rich_style();
  const std::string text = debug_text(fx);
  EXPECT_EQ(text, debug_text(Effects(fx)));
  std::vector<Effects> changed = mutations(fx);
  EXPECT_GT(changed.size(), 250u);  // the walk reaches the nested fields
  for (const Effects& c : changed) {
    EXPECT_FALSE(c == fx);
    EXPECT_NE(debug_text(c), text) << debug_text(c);
  }
}

TEST(EffectsRecord, EqualityFollowsIeee) {
  Gradient g = gradient();
  Gradient nan_angle = g;
  nan_angle.angle = kNaN;
  EXPECT_FALSE(nan_angle == nan_angle);
  Gradient zero = g, negative_zero = g;
  zero.angle = 0.0f;
  negative_zero.angle = -0.0f;
  EXPECT_TRUE(zero == negative_zero);
  Gradient swapped = g;
  std::swap(swapped.stops[0], swapped.stops[1]);
  EXPECT_FALSE(swapped == g);

  EXPECT_TRUE(Contour{LinearContour{}} == Contour{LinearContour{}});
  EXPECT_FALSE(Contour{CustomContour{}} == Contour{LinearContour{}});
  EXPECT_FALSE((Contour{CustomContour{"Cone", {}}} == Contour{CustomContour{"cone", {}}}));
  Gradient single{{{0.0f, kRed}}, {}, GradientStyle::Linear, 0, 1, false, false, {}};
  EXPECT_FALSE(FxPaint{kRed} == FxPaint{single});

  Bevel a = bevel(false), b = bevel(false);
  a.depth = b.depth = kNaN;
  EXPECT_FALSE(a == b);
  Bevel z = bevel(false), nz = bevel(false);
  z.size = 0.0f;
  nz.size = -0.0f;
  EXPECT_TRUE(z == nz);

  Effects fx = rich_style();
  Effects reordered = fx;
  std::swap(reordered.items[0], reordered.items[1]);
  EXPECT_FALSE(reordered == fx);
  Effects copy = fx;
  EXPECT_TRUE(copy == fx);
  EXPECT_EQ(copy.psd_raw.get(), fx.psd_raw.get());
  copy.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(*fx.psd_raw);
  EXPECT_TRUE(copy == fx);
  copy.reference->first = std::nan("");
  EXPECT_FALSE(copy == copy);
}

TEST(EffectsRecord, StyleShowsEffectsOnlyWhenSwitchedOn) {
  Effects fx = rich_style();
  EXPECT_TRUE(fx.shows_effects());
  fx.enabled = false;
  EXPECT_FALSE(fx.shows_effects());
  fx.enabled = true;
  for (Effect& e : fx.items)
    std::visit(
        [](auto& k) {
          if constexpr (std::is_same_v<std::decay_t<decltype(k)>, Bevel>)
            k.enabled = false;
          else
            k.common.enabled = false;
        },
        e);
  EXPECT_FALSE(fx.shows_effects());
  std::get<kBevelEmboss>(fx.items.back()).enabled = true;
  EXPECT_TRUE(fx.shows_effects());
  EXPECT_FALSE(Effects{}.shows_effects());
}

TEST(EffectsRecord, DiagnosticText) {
  const std::string red = "Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 }";
  const std::string multiply = "FxCommon { enabled: true, blend: Multiply, opacity: 0.75 }";
  struct Case {
    std::string text;
    std::string expected;
  };
  PatternOverlay quoted{common(), "a\"b", "", 0.00001f, kNaN, true, {0.0f, -0.0f}};
  const Case cases[] = {
      {debug_text(FxCommon{true, BlendMode::Normal, 1.0f}), "FxCommon { enabled: true, blend: Normal, opacity: 1.0 }"},
      {debug_text(Contour{LinearContour{}}), "Linear"},
      {debug_text(Contour{CustomContour{"Cone", {}}}), R"(Custom { name: "Cone", points: [] })"},
      {debug_text(Effect{std::in_place_index<kStroke>, StrokeFx{common(), 3.0f, StrokePosition::Center, kRed}}),
       "Stroke(StrokeFx { common: " + multiply + ", size: 3.0, position: Center, paint: Color(" + red + ") })"},
      {debug_text(Effect{std::in_place_index<kGradientOverlay>,
                         GradientOverlay{common(), Gradient{{{0.5f, kRed}}, {{0.0f, 1.0f}}, GradientStyle::Angle, 90.0f,
                                                            1.0f, false, true, {0.25f, 0.0f}},
                                         false}}),
       "GradientOverlay { common: " + multiply + ", gradient: Gradient { stops: [(0.5, " + red +
           ")], opacity_stops: [(0.0, 1.0)], style: Angle, angle: 90.0, scale: 1.0, reverse: false, align: true, "
           "offset: (0.25, 0.0) }, dither: false }"},
      {debug_text(Effect{std::in_place_index<kPatternOverlay>, quoted}),
       "PatternOverlay { common: " + multiply +
           R"(, name: "a\"b", id: "", scale: 1e-5, angle: NaN, link: true, phase: (0.0, -0.0) })"},
      {debug_text(FxPaint{PatternPaint{"P", "i", 2.0f}}), R"(Pattern { name: "P", id: "i", scale: 2.0 })"},
      {debug_text(Effects{true, {}, std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{7, 200}),
                          std::pair{1.0, -2.5}}),
       "Effects { enabled: true, items: [], psd_raw: Some([7, 200]), reference: Some((1.0, -2.5)) }"},
      {debug_text(Effects{}), "Effects { enabled: true, items: [], psd_raw: None, reference: None }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
  EXPECT_TRUE(debug_text(bevel(false)).ends_with("contour: None, texture: None }"));
  EXPECT_TRUE(debug_text(Effect{std::in_place_index<kInnerGlow>, glow(kRed)}).ends_with("source: Edge })"));
  Shadow s1 = shadow(), s2 = shadow();
  s1.common.opacity = 0.75f;
  s2.common.opacity = 0.75000006f;
  EXPECT_NE(debug_text(s1), debug_text(s2));
}

}  // namespace
}  // namespace quorvantis::doc::effects
