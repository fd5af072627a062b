// The command table, the parameter-specification reader and the shared
// parameter readers.

#include <cmath>

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/param_notation.h"

namespace qv_engine {
namespace {

using namespace quorvantis::engine::filter_dialog;

TEST(Registry, FirstRowOfAnIdWins) {
  Registry r({row("a.first"), row("a.dup", true), row("a.dup", false)});
  ASSERT_EQ(r.specs.size(), 3u);
  ASSERT_NE(r.find("a.dup"), nullptr);
  EXPECT_TRUE(r.find("a.dup")->recordable);
  EXPECT_EQ(r.find(""), nullptr);
  EXPECT_EQ(r.find("A.first"), nullptr);
  EXPECT_EQ(Registry({}).find("a.first"), nullptr);
}

TEST(Registry, ProcessTableHoldsTheJobRows) {
  const CommandSpec* list = commands::find("jobs.list");
  const CommandSpec* cancel = commands::find("jobs.cancel");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(list->recordable);
  EXPECT_TRUE(list->menu.empty());
  EXPECT_EQ(cancel->params, R"({"job":u64? (default: every running job)})");
  EXPECT_EQ(commands::find("file.New"), nullptr);
  EXPECT_EQ(&commands::registry(), &commands::registry());
}

TEST(Registry, AdjustmentKinds) {
  EXPECT_EQ(commands::adjustment_kind(0), "brightnessContrast");
  EXPECT_EQ(commands::adjustment_kind(10), "colorLookup");
  EXPECT_EQ(commands::adjustment_kind(15), "selectiveColor");
  EXPECT_EQ(commands::adjustment_kind(16), "invert");
  EXPECT_EQ(commands::adjustment_kind(255), "invert");
}

std::vector<Param> params(std::initializer_list<Param> p) { return p; }

TEST(ParseSpec, Examples) {
  const struct {
    const char* text;
    std::vector<Param> expected;
  } cases[] = {
      {"{}", {}},
      {R"({"layer":id?})", {}},
      {R"({"layer":id?} (no layer: every selected layer))", {}},
      {R"({"x":i32,"y":i32,"width":u32,"height":u32,"mode":"replace|add|subtract|intersect"="replace","ellipse":bool=false,"antiAlias":bool=true,"feather":px=0})",
       params({{"x", Int{0}},
               {"y", Int{0}},
               {"width", Int{0}},
               {"height", Int{0}},
               {"mode", Choice{{"replace", "add", "subtract", "intersect"}}},
               {"ellipse", Bool{false}},
               {"antiAlias", Bool{true}},
               {"feather", Int{0}}})},
      {R"({"width":u32=1920,"name":str?,"depth":8|16|32=8,"n":int=-12,"big":int=99999999999999999999})",
       params({{"width", Int{1920}}, {"name", Int{0}}, {"depth", Int{8}}, {"n", Int{-12}}, {"big", Int{0}}})},
      {R"({"radius":0.1..1000=1,"spread":0..100,"size":0.5..5000 px?})",
       params({{"radius", Range{0.1f, 1000.0f, 1.0f}}, {"spread", Range{0.0f, 100.0f, 0.0f}},
               {"size", Range{0.5f, 100.0f, 0.5f}}})},
      {R"({"contents":"foreground|background|color|contentAware|pattern|history|black|gray|white"="color"})",
       params({{"contents",
                Choice{{"foreground", "background", "color", "contentAware", "pattern", "history", "black", "gray",
                        "white"}}}})},
      {R"({"color":"#rrggbb"=foreground})", params({{"color", Choice{{"#rrggbb"}}}})},
      {R"({"color":color=#ffffff,"flowerColor":color,"bad":color=#ffff})",
       params({{"color", Color{std::array<float, 4>{1, 1, 1, 1}}}, {"flowerColor", Color{}}, {"bad", Color{}}})},
      {R"({"kernel":int[25],"k2":int[+3],"odd":int[x]})",
       params({{"kernel", IntArray{25}}, {"k2", IntArray{3}}, {"odd", Int{0}}})},
      {R"({"dx":px=0,"dy":px=0,"copy":bool=false} → {layer, offset} (moves it, then, maybe, copies))",
       params({{"dx", Int{0}}, {"dy", Int{0}}, {"copy", Bool{false}}})},
      {"{duration?:30, fps?:30} → {timeline}", params({{"duration?", Int{0}}, {"fps?", Int{0}}})},
      {R"({"mode":"a,b|c","file":text,"source":doc,"red":json,"ref":layer id?=bottom,"pts":[[x,y],…],"v":bool?})",
       params({{"mode", Choice{{"a,b", "c"}}},
               {"file", Text{}},
               {"source", Doc{}},
               {"red", Json{}},
               {"ref", Json{}},
               {"pts", Json{}},
               {"v", Bool{false}}})},
      {R"({} + {"path":"work"|saved path name|{…path}? (the active path)})", params({{"} + {\"path", Choice{{"work"}}}})},
      {R"({"a":1,"a":2..3})", params({{"a", Int{0}}, {"a", Range{2.0f, 3.0f, 2.0f}}})},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_spec(c.text), c.expected) << c.text;
}

TEST(Params, LayerParam) {
  Session s = test_session();
  EXPECT_EQ(commands::layer_param(s, json()).error().message(), "no active layer");
  EXPECT_EQ(commands::layer_param(s, json::parse(R"({"layer":7})")).value(), doc::LayerId{7});
  s.add_document(document(2), std::nullopt);
  const doc::LayerId top = ids(*s.active_state()->document())[1];
  const struct {
    json params;
    doc::LayerId expected;
  } cases[] = {
      {json::parse(R"({"layer":7})"), doc::LayerId{7}},
      {json::parse(R"({"layer":7.0})"), top},
      {json::parse(R"({"layer":-1})"), top},
      {json::parse(R"({"layer":"7"})"), top},
      {json::parse(R"({"layer":null})"), top},
      {json(), top},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::layer_param(s, c.params).value(), c.expected) << c.params.dump();
}

TEST(Params, HexAndColours) {
  const commands::ColorParam orange{1.0f, 128.0f / 255.0f, 0.0f, 1.0f};
  for (const char* t : {"#FF8000", "ff8000", "##ff8000"}) EXPECT_EQ(commands::parse_hex(t), orange) << t;
  EXPECT_EQ(commands::parse_hex("#ff800080")->at(3), 128.0f / 255.0f);
  for (const char* t : {"#fff", "#ff8000 ", " #ff8000", "#gg8000", "#ff80é0"}) EXPECT_FALSE(commands::parse_hex(t)) << t;

  const commands::ColorParam fallback{0.1f, 0.2f, 0.3f, 0.4f};
  const struct {
    const char* params;
    commands::ColorParam expected;
  } cases[] = {
      {R"({"c":[1,0.5,0]})", {1.0f, 0.5f, 0.0f, 1.0f}},
      {R"({"c":[1,0.5,0,0.25,9]})", {1.0f, 0.5f, 0.0f, 0.25f}},
      {R"({"c":[1,"x",0]})", {1.0f, 0.0f, 0.0f, 1.0f}},
      {R"({"c":[2,-1,0]})", {2.0f, -1.0f, 0.0f, 1.0f}},
      {R"({"c":[1,0.5]})", fallback},
      {R"({"c":"foreground"})", fallback},
      {R"({"c":"#ff8000"})", orange},
      {R"({"c":3})", fallback},
      {R"({"d":[1,1,1]})", fallback},
      {"null", fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::color_param(json::parse(c.params), "c", fallback), c.expected) << c.params;
}

TEST(Params, Integers) {
  const struct {
    const char* value;
    std::optional<std::int64_t> expected;
  } ints[] = {{"2.5", 3}, {"-2.5", -3}, {"18446744073709551615", INT64_MAX}, {"\"5\"", std::nullopt}, {"-7", -7},
              {"1e300", INT64_MAX}};
  for (const auto& c : ints)
    EXPECT_EQ(commands::int_(json{{"margin", json::parse(c.value)}}, "margin"), c.expected) << c.value;
  EXPECT_EQ(commands::int_(json::object(), "margin"), std::nullopt);

  EXPECT_EQ(commands::int_i32("crop", json::parse(R"({"x":2147483647})"), "x").value(), 2147483647);
  EXPECT_EQ(commands::int_i32("crop", json::parse(R"({"x":"1"})"), "x").value(), std::nullopt);
  EXPECT_EQ(commands::int_i32("crop", json::parse(R"({"x":2147483648})"), "x").error().message(),
            "invalid parameters for `crop`: `x` = 2147483648 is outside the 32-bit coordinate range");
  EXPECT_EQ(commands::int_i32("crop", json::parse(R"({"x":2147483647.6})"), "x").error().message(),
            "invalid parameters for `crop`: `x` = 2147483648 is outside the 32-bit coordinate range");
  EXPECT_EQ(commands::int_i32("crop", json{{"x", std::nan("")}}, "x").value(), std::nullopt);

  EXPECT_EQ(commands::u32_id("comps.apply", "id", json::parse("4294967295")).value(), 4294967295u);
  for (const char* bad : {"4294967296", "-1", "3.0", "\"3\"", "null"})
    EXPECT_EQ(commands::u32_id("comps.apply", "id", json::parse(bad)).error().message(),
              std::string("invalid parameters for `comps.apply`: `id` = ") + bad + " is not a valid id (0..=4294967295)");
}

TEST(Params, BlendModes) {
  using color::blend::BlendMode;
  const struct {
    const char* text;
    std::optional<BlendMode> expected;
  } cases[] = {{"Color", BlendMode::Color},
               {"COLOR BURN", BlendMode::ColorBurn},
               {"multiply ", BlendMode::Multiply},
               {"Linear Dodge (Add)", BlendMode::LinearDodge},
               {"LINEAR_DODGE", BlendMode::LinearDodge},
               {"pass through", BlendMode::PassThrough},
               {"Multiplé", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(commands::blend_from_str(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace qv_engine
