// The Layer menu module on small documents built in code: the table and its
// availability, blending options, global light, layer-style commands, the
// mask commands, matting, single-layer export and Reveal in Finder.

#include <cmath>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/layer_menu.h"

namespace qv_engine::layer_menu_cases {
namespace {

namespace lm = layer_menu_cmds;
using doc::LayerId;
using Rgba = raster::Rgba;

doc::Layer block(std::string name, geom::Rect r, Rgba px = {0.5f, 0.5f, 0.5f, 1.0f}) {
  doc::Layer l = doc::Layer::raster(std::move(name), kRgba8);
  if (!r.is_empty()) std::get<raster::Surface>(l.content).fill_rect(r, px);
  return l;
}

doc::Document doc_of(std::vector<doc::Layer> layers, color::ColorMode mode = color::ColorMode::Rgb,
                     std::uint32_t w = 64, std::uint32_t h = 32) {
  doc::Document d = doc::Document::create("doc", w, h, mode, color::SampleType::U8);
  d.layers = std::move(layers);
  return d;
}

// A session with `d` open and its topmost layer active.
Session open(doc::Document d) {
  Session s;
  const std::optional<LayerId> top = d.layers.empty() ? std::nullopt : std::optional(d.layers.back().id);
  s.add_document(std::move(d), std::nullopt);
  if (top) {
    EXPECT_TRUE(s.select_layer(*top));
  }
  return s;
}

const doc::Document& doc_in(const Session& s) { return *s.active_state()->document(); }
const doc::Layer& top(const Session& s) { return doc_in(s).layers.back(); }
const raster::Surface& pixels_of(const doc::Layer& l) { return std::get<raster::Surface>(l.content); }
std::string last_label(const Session& s) { return s.active_state()->history.current_label; }

Reply exec(Session& s, std::string_view id, json params = json::object()) { return s.execute(id, params); }
std::string error_of(Session& s, std::string_view id, json params = json::object()) {
  auto r = exec(s, id, params);
  EXPECT_FALSE(r) << id;
  return r ? std::string() : r.error().message();
}
json run(Session& s, std::string_view id, json params = json::object()) {
  auto r = exec(s, id, params);
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().message());
  return r ? *r : json();
}

Rgba pixel(const raster::Surface& s, std::int32_t x, std::int32_t y) { return s.rgba(x, y); }

doc::Layer smart(std::string name, doc::SmartSource source) {
  doc::SmartObject so;
  so.source = std::move(source);
  return doc::Layer::create(std::move(name), std::move(so));
}

doc::effects::Effect drop_shadow(float distance = 4.0f, float size = 2.0f) {
  doc::effects::Shadow sh;
  sh.common = {true, color::blend::BlendMode::Multiply, 0.75f};
  sh.color = doc::effects::Color{};
  sh.angle = 120.0f;
  sh.use_global_light = true;
  sh.distance = distance;
  sh.size = size;
  return doc::effects::Effect{std::in_place_index<doc::effects::kDropShadow>, sh};
}

doc::effects::Effect color_overlay(bool enabled = true) {
  doc::effects::ColorOverlay o;
  o.common = {enabled, color::blend::BlendMode::Normal, 0.5f};
  return doc::effects::Effect{std::in_place_index<doc::effects::kColorOverlay>, o};
}

doc::effects::Effect outside_stroke() {
  doc::effects::StrokeFx st;
  st.common = {true, color::blend::BlendMode::Normal, 1.0f};
  st.size = 2.0f;
  st.position = doc::effects::StrokePosition::Outside;
  return doc::effects::Effect{std::in_place_index<doc::effects::kStroke>, st};
}

// ---- the table ----

TEST(LayerMenuTable, RowsAndAvailability) {
  const auto rows = lm::specs();
  ASSERT_EQ(rows.size(), 28u);
  for (const CommandSpec& r : rows) {
    EXPECT_FALSE(r.shortcut) << r.id;
    EXPECT_EQ(r.recordable, r.id != "layer.layerContentOptions") << r.id;
    EXPECT_NE(commands::find(r.id), nullptr) << r.id;
  }
  EXPECT_EQ(rows[21].id, "layer.layerStyle.blendingOptions");
  EXPECT_EQ(rows[27].title, "Export As\u2026");

  Session none;
  for (const CommandSpec& r : rows) {
    const auto reason = none.disabled_reason_with(r.id, json::object());
    ASSERT_TRUE(reason) << r.id;
    if (r.enabled != rows[3].enabled) {
      EXPECT_EQ(*reason, "no document open") << r.id;
    }
  }

  doc::Document d = doc_of({});
  Session empty = open(std::move(d));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto reason = empty.disabled_reason_with(rows[i].id, json::object());
    if (i == 22) {
      EXPECT_FALSE(reason);
    } else if (rows[i].enabled != rows[3].enabled) {
      ASSERT_TRUE(reason) << rows[i].id;
      EXPECT_EQ(*reason, "no active layer") << rows[i].id;
    }
  }
}

TEST(LayerMenuTable, EnabledTestsByLayer) {
  struct Case {
    const char* what;
    doc::Layer layer;
    const char* id;
    std::optional<std::string> reason;  // none: available
  };
  doc::Layer only_disabled = block("fx", {0, 0, 4, 4});
  only_disabled.effects.items = {color_overlay(false)};
  doc::Layer switched_off = block("fx", {0, 0, 4, 4});
  switched_off.effects.items = {color_overlay(true)};
  switched_off.effects.enabled = false;
  doc::Layer masked = block("m", {0, 0, 4, 4});
  masked.mask = doc::LayerMask::reveal_all();
  doc::Layer grp = doc::Layer::create("g", doc::GroupContent{});
  doc::Layer text = doc::Layer::create("t", doc::TextLayer{});
  doc::Layer embedded = smart("e", doc::EmbeddedSource{});
  doc::Layer linked = smart("k", doc::LinkedSource{"/tmp/a.psd"});
  doc::Layer adj = doc::Layer::create("a", doc::adjust::Adjustment{});
  const std::vector<Case> cases{
      {"only disabled effects", only_disabled, "layer.layerStyle.createLayer", "the layer has no layer effects"},
      {"only disabled effects", only_disabled, "layer.layerStyle.scaleEffects", "the layer has no layer effects"},
      {"effects switch off", switched_off, "layer.layerStyle.createLayer", std::nullopt},
      {"effects switch off", switched_off, "layer.layerStyle.scaleEffects", std::nullopt},
      {"group", grp, "layer.layerContentOptions", "Group layers have no content options"},
      {"pixels", block("p", {}), "layer.layerContentOptions", "Pixel layers have no content options"},
      {"text", text, "layer.layerContentOptions", std::nullopt},
      {"embedded", embedded, "layer.smartObjects.revealInFinder", "the active layer is not a linked smart object"},
      {"pixels", block("p", {}), "layer.smartObjects.revealInFinder", "the active layer is not a linked smart object"},
      {"linked", linked, "layer.smartObjects.revealInFinder", std::nullopt},
      {"no mask", block("p", {}), "layer.layerMask.apply", "the layer has no layer mask"},
      {"masked", masked, "layer.layerMask.apply", std::nullopt},
      {"adjustment", adj, "layer.layerMask.apply", "active layer is an Adjustment layer, not a pixel layer"},
      {"text", text, "layer.matting.defringe", "active layer is a Type layer, not a pixel layer"},
      {"no selection", block("p", {}), "layer.layerMask.hideSelection", "no selection"},
      {"embedded", embedded, "layer.smartObjects.stackMode.median", "this command is not part of this build yet"},
      {"pixels", block("p", {}), "layer.maskAllObjects", "this command is not part of this build yet"},
  };
  for (const Case& c : cases) {
    Session s = open(doc_of({c.layer}));
    const auto reason = s.disabled_reason_with(c.id, json::object());
    EXPECT_EQ(reason, c.reason) << c.what << " / " << c.id;
  }
}

// ---- blending options ----

struct BlendCase {
  const char* what;
  color::ColorMode mode;
  json params;
  std::string error;  // empty: succeeds
  std::function<void(const doc::Layer&)> check;
};

TEST(BlendingOptions, ParsingAndMessages) {
  using doc::blend_if::BlendRange;
  const BlendRange def{};
  const auto range = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return BlendRange{{a, b}, {c, d}};
  };
  const std::string pre = "invalid parameters for `layer.layerStyle.blendingOptions`: ";
  const std::string range_msg =
      "expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in increasing order (got ";
  const std::vector<BlendCase> cases{
      {"opacity over 100", color::ColorMode::Rgb, {{"opacity", 150}}, "", [](const doc::Layer& l) { EXPECT_EQ(l.opacity, 1.0f); }},
      {"opacity below 0", color::ColorMode::Rgb, {{"opacity", -5}, {"fillOpacity", 40}}, "",
       [](const doc::Layer& l) { EXPECT_EQ(l.opacity, 0.0f); EXPECT_FLOAT_EQ(l.fill_opacity, 0.4f); }},
      {"opacity as text", color::ColorMode::Rgb, {{"opacity", "50"}}, "", [](const doc::Layer& l) { EXPECT_EQ(l.opacity, 1.0f); }},
      {"blend by name", color::ColorMode::Rgb, {{"blend", "MULTIPLY"}}, "",
       [](const doc::Layer& l) { EXPECT_EQ(l.blend, color::blend::BlendMode::Multiply); }},
      {"unknown blend", color::ColorMode::Rgb, {{"blend", "sparkle"}}, pre + "unknown blend mode `sparkle`", nullptr},
      {"pass through on pixels", color::ColorMode::Rgb, {{"blend", "passThrough"}}, "Pass Through is for groups", nullptr},
      {"reset", color::ColorMode::Rgb, {{"blendIf", nullptr}}, "", [](const doc::Layer& l) { EXPECT_TRUE(l.blend_if.ranges.empty()); }},
      {"rgb gray is the composite", color::ColorMode::Rgb, {{"blendIf", {{"thisLayer", {20, 200}}}}}, "",
       [=](const doc::Layer& l) {
         ASSERT_EQ(l.blend_if.ranges.size(), 1u);
         EXPECT_EQ(l.blend_if.ranges[0][0], range(20, 20, 200, 200));
         EXPECT_EQ(l.blend_if.ranges[0][1], def);
       }},
      {"grayscale gray is channel 1", color::ColorMode::Grayscale, {{"blendIf", {{"thisLayer", {20, 200}}}}}, "",
       [=](const doc::Layer& l) {
         ASSERT_EQ(l.blend_if.ranges.size(), 2u);
         EXPECT_EQ(l.blend_if.ranges[0][0], def);
         EXPECT_EQ(l.blend_if.ranges[1][0], range(20, 20, 200, 200));
       }},
      {"named channel in capitals", color::ColorMode::Rgb,
       {{"blendIf", json::array({{{"channel", "RED"}, {"underlying", {0, 10, 240, 255}}}})}}, "",
       [=](const doc::Layer& l) {
         ASSERT_EQ(l.blend_if.ranges.size(), 2u);
         EXPECT_EQ(l.blend_if.ranges[1][1], range(0, 10, 240, 255));
       }},
      {"red in cmyk", color::ColorMode::Cmyk, {{"blendIf", {{"channel", "RED"}, {"thisLayer", {0, 255}}}}},
       pre + "blendIf: unknown channel \"RED\" for a Cmyk document", nullptr},
      {"index 4 in rgb", color::ColorMode::Rgb, {{"blendIf", {{"channel", 4}}}}, pre + "blendIf: unknown channel 4 for a Rgb document", nullptr},
      {"index 4 in cmyk is black", color::ColorMode::Cmyk, {{"blendIf", {{"channel", 4}, {"thisLayer", {1, 255}}}}}, "",
       [=](const doc::Layer& l) { ASSERT_EQ(l.blend_if.ranges.size(), 5u); EXPECT_EQ(l.blend_if.ranges[4][0], range(1, 1, 255, 255)); }},
      {"negative index is gray", color::ColorMode::Rgb, {{"blendIf", {{"channel", -1}, {"thisLayer", {3, 255}}}}}, "",
       [=](const doc::Layer& l) { ASSERT_EQ(l.blend_if.ranges.size(), 1u); }},
      {"half rounds away", color::ColorMode::Rgb, {{"blendIf", {{"thisLayer", {10.5, 200}}}}}, "",
       [=](const doc::Layer& l) { EXPECT_EQ(l.blend_if.ranges.at(0)[0], range(11, 11, 200, 200)); }},
      {"decreasing", color::ColorMode::Rgb, {{"blendIf", {{"thisLayer", {10, 5, 200, 255}}}}},
       pre + "blendIf.thisLayer: " + range_msg + "[10,5,200,255])", nullptr},
      {"over 255", color::ColorMode::Rgb, {{"blendIf", {{"underlying", {0, 256}}}}}, pre + "blendIf.underlying: " + range_msg + "[0,256])", nullptr},
      {"empty list", color::ColorMode::Rgb, {{"blendIf", {{"thisLayer", json::array()}}}}, pre + "blendIf.thisLayer: " + range_msg + "[])", nullptr},
      {"one value", color::ColorMode::Rgb, {{"blendIf", {{"thisLayer", {5}}}}}, pre + "blendIf.thisLayer: " + range_msg + "[5])", nullptr},
      {"not an object", color::ColorMode::Rgb, {{"blendIf", 3}}, pre + "blendIf: expected an object, a list of objects or null", nullptr},
      {"channels", color::ColorMode::Rgb, {{"channels", {true, false}}}, "", [](const doc::Layer& l) { EXPECT_EQ(l.excluded_channels, 2u); }},
      {"too many channels", color::ColorMode::Rgb, {{"channels", {true, true, true, true}}},
       pre + "channels: a Rgb document has 3 colour channel(s), got 4", nullptr},
      {"channel not bool", color::ColorMode::Rgb, {{"channels", {true, 1}}}, pre + "channels[1]: expected true or false (got 1)", nullptr},
      {"channels not a list", color::ColorMode::Rgb, {{"channels", "rgb"}},
       pre + "channels: expected a list of true/false per colour channel (got \"rgb\")", nullptr},
      {"knockout in capitals", color::ColorMode::Rgb, {{"knockout", "DEEP"}}, "",
       [](const doc::Layer& l) { EXPECT_EQ(l.advanced.knockout, doc::advanced::Knockout::Deep); }},
      {"knockout empty", color::ColorMode::Rgb, {{"knockout", ""}}, pre + "knockout: expected none, shallow or deep (got ``)", nullptr},
      {"knockout number", color::ColorMode::Rgb, {{"knockout", 2}}, pre + "knockout: expected \"none\", \"shallow\" or \"deep\" (got 2)", nullptr},
      {"flags", color::ColorMode::Rgb, {{"blendInteriorEffectsAsGroup", true}, {"transparencyShapesLayer", false}}, "",
       [](const doc::Layer& l) { EXPECT_TRUE(l.advanced.blend_interior); EXPECT_FALSE(l.advanced.transparency_shapes); }},
      {"flag not bool", color::ColorMode::Rgb, {{"layerMaskHidesEffects", "yes"}}, pre + "layerMaskHidesEffects: expected true or false (got \"yes\")", nullptr},
  };
  for (const BlendCase& c : cases) {
    doc::Layer l = block("L", {0, 0, 4, 4});
    Session s = open(doc_of({std::move(l)}, c.mode));
    auto r = exec(s, "layer.layerStyle.blendingOptions", c.params);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().message(), c.error) << c.what;
      EXPECT_EQ(last_label(s), "Open") << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what << ": " << r.error().message();
    EXPECT_EQ(last_label(s), "Blending Options") << c.what;
    c.check(top(s));
  }
}

TEST(BlendingOptions, DefaultPairsFallOffTheEnd) {
  Session s = open(doc_of({block("L", {0, 0, 4, 4})}));
  run(s, "layer.layerStyle.blendingOptions", {{"blendIf", json::array({{{"channel", 1}, {"thisLayer", {5, 250}}},
                                                                      {{"channel", 3}, {"underlying", {9, 255}}}})}});
  ASSERT_EQ(top(s).blend_if.ranges.size(), 4u);
  run(s, "layer.layerStyle.blendingOptions", {{"blendIf", {{"channel", 3}, {"underlying", {0, 255}}}}});
  EXPECT_EQ(top(s).blend_if.ranges.size(), 2u);
  // A group takes Pass Through.
  Session g = open(doc_of({doc::Layer::create("g", doc::GroupContent{})}));
  run(g, "layer.layerStyle.blendingOptions", {{"blend", "pass through"}});
  EXPECT_EQ(top(g).blend, color::blend::BlendMode::PassThrough);
}

TEST(LayerContentOptions, EditorKeys) {
  doc::adjust::Adjustment levels{std::in_place_index<1>};
  Session s = open(doc_of({doc::Layer::create("lv", levels)}));
  EXPECT_EQ(run(s, "layer.layerContentOptions")["edit"], "adjustment:levels");
  EXPECT_EQ(last_label(s), "Open");
  Session k = open(doc_of({smart("k", doc::LinkedSource{"/x"})}));
  EXPECT_EQ(lm::content_options(k)->at("edit"), "smartObject");
  Session p = open(doc_of({block("p", {})}));
  EXPECT_EQ(lm::content_options(p).error().message(), "Pixel layers have no content options");
}

// ---- global light and effects ----

TEST(GlobalLight, NormalisesAndClamps) {
  struct Case {
    json params;
    float angle, altitude;
  };
  const std::vector<Case> cases{{{{"angle", 180}}, -180, 30},    {{{"angle", -180}}, -180, 30},
                                {{{"angle", 725}}, 5, 30},       {{{"angle", 540}}, -180, 30},
                                {{{"angle", 200}}, -160, 30},    {{{"altitude", 120}}, 120, 90},
                                {{{"altitude", -3}}, 120, 0},    {json::object(), 120, 30},
                                {{{"angle", "north"}}, 120, 30}};
  for (const Case& c : cases) {
    Session s = open(doc_of({}));
    const json reply = run(s, "layer.layerStyle.globalLight", c.params);
    EXPECT_EQ(reply["angle"].get<float>(), c.angle) << c.params.dump();
    EXPECT_EQ(reply["altitude"].get<float>(), c.altitude) << c.params.dump();
    EXPECT_EQ(doc_in(s).global_light.angle, c.angle);
    EXPECT_EQ(last_label(s), "Global Light");
  }
}

TEST(ScaleEffects, ClampsScalesDisabledAndDropsRawBlock) {
  struct Case {
    json scale;
    float factor;
  };
  for (const Case& c : std::vector<Case>{{0, 0.01f}, {5000, 10.0f}, {100, 1.0f}, {"big", 1.0f}, {50, 0.5f}}) {
    doc::Layer l = block("L", {0, 0, 4, 4});
    l.effects.items = {drop_shadow(4, 2), color_overlay(false), outside_stroke()};
    std::get<doc::effects::kDropShadow>(l.effects.items[0]).common.enabled = false;
    l.effects.psd_raw = doc::SharedBytes(std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1}));
    doc::Layer other = block("other", {});
    other.effects.items = {color_overlay()};
    const LayerId target = l.id;
    Session s = open(doc_of({std::move(l), std::move(other)}));
    run(s, "layer.layerStyle.scaleEffects", {{"scale", c.scale}, {"layer", target.value}});
    const doc::Layer& out = *doc_in(s).layer(target);
    const auto& sh = std::get<doc::effects::kDropShadow>(out.effects.items[0]);
    EXPECT_FLOAT_EQ(sh.distance, 4 * c.factor) << c.scale.dump();
    EXPECT_FLOAT_EQ(sh.size, 2 * c.factor);
    EXPECT_FLOAT_EQ(std::get<doc::effects::kStroke>(out.effects.items[2]).size, 2 * c.factor);
    EXPECT_FALSE(out.effects.psd_raw);
    EXPECT_EQ(last_label(s), "Scale Effects");
  }
}

TEST(CreateLayers, OrderNamesAndSameLook) {
  doc::Layer src = block("Title", {16, 8, 40, 20}, {0.2f, 0.6f, 0.9f, 1.0f});
  src.effects.items = {drop_shadow(3, 0), color_overlay(), outside_stroke()};
  doc::Document d = doc_of({block("bg", {0, 0, 64, 32}, {1, 1, 1, 1}), std::move(src)});
  auto before = compose::flatten(d);
  ASSERT_TRUE(before);
  Session s = open(std::move(d));
  EXPECT_EQ(run(s, "layer.layerStyle.createLayer")["layers"], 3);
  EXPECT_EQ(last_label(s), "Create Layers");
  std::vector<std::string> names;
  for (const doc::Layer& l : doc_in(s).layers) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"bg", "Title's Drop Shadow", "Title's Stroke", "Title", "Title's Color Overlay"}));
  EXPECT_TRUE(doc_in(s).layers[3].effects.items.empty());
  EXPECT_TRUE(doc_in(s).layers[4].clipped);
  EXPECT_FALSE(doc_in(s).layers[1].clipped);
  EXPECT_EQ(doc_in(s).layers[1].blend, color::blend::BlendMode::Multiply);
  EXPECT_FLOAT_EQ(doc_in(s).layers[1].opacity, 0.75f);
  auto after = compose::flatten(doc_in(s));
  ASSERT_TRUE(after);
  float worst = 0;
  for (std::size_t i = 0; i < before->pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(before->pixels[i][c] - after->pixels[i][c]));
  EXPECT_LE(worst, 2.0f / 255.0f);

  doc::Layer off = block("off", {0, 0, 4, 4});
  off.effects.items = {color_overlay()};
  off.effects.enabled = false;
  Session o = open(doc_of({std::move(off)}));
  EXPECT_EQ(error_of(o, "layer.layerStyle.createLayer"), "the layer has no layer effects");
}

// ---- layer masks ----

TEST(LayerMasks, Apply) {
  // Mask disabled: alpha kept, mask gone.
  doc::Layer a = block("a", {0, 0, 2, 1});
  a.mask = doc::LayerMask::hide_all();
  a.mask->enabled = false;
  Session s = open(doc_of({std::move(a)}));
  run(s, "layer.layerMask.apply");
  EXPECT_FALSE(top(s).mask);
  EXPECT_EQ(pixel(pixels_of(top(s)), 1, 0)[3], 1.0f);
  EXPECT_EQ(last_label(s), "Apply Layer Mask");
  // Density 0.5 over a hiding value: alpha halves.
  doc::Layer b = block("b", {0, 0, 2, 1});
  b.mask = doc::LayerMask::hide_all();
  b.mask->density = 0.5f;
  Session t = open(doc_of({std::move(b)}));
  run(t, "layer.layerMask.apply");
  EXPECT_NEAR(pixel(pixels_of(top(t)), 0, 0)[3], 0.5f, 1.0f / 255);
  // Empty layer: the mask goes, a step is recorded.
  doc::Layer c = block("c", {});
  c.mask = doc::LayerMask::reveal_all();
  Session u = open(doc_of({std::move(c)}));
  run(u, "layer.layerMask.apply");
  EXPECT_FALSE(top(u).mask);
  EXPECT_EQ(last_label(u), "Apply Layer Mask");
  // Locked layer: refused with the mask kept.
  doc::Layer d = block("d", {0, 0, 2, 1});
  d.mask = doc::LayerMask::reveal_all();
  d.locks.pixels = true;
  Session v = open(doc_of({std::move(d)}));
  EXPECT_EQ(error_of(v, "layer.layerMask.apply"), "Could not complete your request because the layer \"d\" is locked");
  EXPECT_TRUE(top(v).mask);
  // An explicit layer while the active one fails the enabled test.
  doc::Layer e = block("e", {0, 0, 2, 1});
  e.mask = doc::LayerMask::reveal_all();
  const LayerId masked = e.id;
  Session w = open(doc_of({std::move(e), block("plain", {})}));
  EXPECT_EQ(error_of(w, "layer.layerMask.apply", {{"layer", masked.value}}),
            "command `layer.layerMask.apply` is not available right now: the layer has no layer mask");
}

TEST(LayerMasks, FromTransparency) {
  doc::Layer l = block("l", {0, 0, 2, 1}, {0.25f, 0.5f, 0.75f, 0.5f});
  auto& px = std::get<raster::Surface>(l.content);
  px.fill_rect({60, 0, 70, 1}, std::array<float, 4>{1, 0, 0, 0.5f});  // partly outside the canvas
  l.mask = doc::LayerMask::reveal_all();                            // replaced, not combined
  Session s = open(doc_of({std::move(l)}));
  run(s, "layer.layerMask.fromTransparency");
  const doc::Layer& out = top(s);
  ASSERT_TRUE(out.mask);
  EXPECT_NEAR(out.mask->value(0, 0), 0.5f, 1.0f / 255);
  EXPECT_EQ(out.mask->value(10, 10), 0.0f);
  EXPECT_EQ(out.mask->value(66, 0), 0.0f);
  const Rgba p = pixel(pixels_of(out), 0, 0);
  EXPECT_EQ(p[3], 1.0f);
  EXPECT_NEAR(p[0], 0.25f, 1.0f / 255);
  EXPECT_NEAR(pixel(pixels_of(out), 66, 0)[3], 0.5f, 1.0f / 255);
  EXPECT_EQ(out.mask->surface.format(), (color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false}));
  EXPECT_EQ(last_label(s), "From Transparency");
}

TEST(LayerMasks, HideSelection) {
  const auto with_selection = [](doc::Document d) {
    raster::Surface sel = raster::Surface::create({color::ColorMode::Grayscale, color::SampleType::U8, false});
    const float one = 1.0f;
    sel.fill_rect({2, 2, 4, 4}, std::span(&one, 1));
    d.selection = sel;
    return d;
  };
  doc::Document d = doc::Document::with_background("doc", 16, 8, color::ColorMode::Rgb, color::SampleType::U8,
                                                   color::Color{});
  Session s = open(with_selection(std::move(d)));
  EXPECT_EQ(s.disabled_reason_with("layer.layerMask.hideSelection", json::object()), std::nullopt);
  run(s, "layer.layerMask.hideSelection");
  const doc::Layer& bg = top(s);
  EXPECT_EQ(bg.name, "Layer 0");
  EXPECT_FALSE(bg.locks.transparency);
  ASSERT_TRUE(bg.mask);
  EXPECT_EQ(bg.mask->value(2, 2), 0.0f);
  EXPECT_EQ(bg.mask->value(0, 0), 1.0f);
  EXPECT_EQ(bg.mask->value(-5, 100), 1.0f);
  EXPECT_FALSE(doc_in(s).selection);
  EXPECT_EQ(last_label(s), "Add Layer Mask");
  Session g = open(with_selection(doc_of({doc::Layer::create("g", doc::GroupContent{})})));
  run(g, "layer.layerMask.hideSelection");
  EXPECT_TRUE(top(g).mask);
}

// ---- matting ----

// Pixels of a width x height rectangle from a picture: '.' transparent,
// letters opaque colours.
std::vector<Rgba> picture(const std::vector<std::string>& rows) {
  std::vector<Rgba> out;
  for (const std::string& r : rows)
    for (char c : r) {
      if (c == '.') out.push_back({0, 0, 0, 0});
      else if (c == 'w') out.push_back({1, 1, 1, 1});
      else out.push_back({0, 0, 1, 1});
    }
  return out;
}

TEST(Matting, DefringeRings) {
  // 5 x 5 opaque blue with a white outer ring, inside a transparent frame.
  std::vector<Rgba> px = picture({".......", ".wwwww.", ".wbbbw.", ".wbbbw.", ".wbbbw.", ".wwwww.", "......."});
  lm::defringe(px, 7, 7, 1);
  EXPECT_EQ(px[1 * 7 + 1], (Rgba{0, 0, 1, 1})) << "ring takes the solid colour";
  EXPECT_EQ(px[3 * 7 + 3], (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(px[0], (Rgba{0, 0, 0, 0}));
  // Width 1: a pixel diagonal to the only transparent pixel is solid.
  std::vector<Rgba> diag = picture({".ww", "www", "www"});
  std::vector<Rgba> kept = diag;
  lm::defringe(diag, 3, 3, 1);
  EXPECT_EQ(diag[4], kept[4]);
  // Thinner than the radius everywhere: nothing solid, nothing changes.
  std::vector<Rgba> thin = picture({".....", ".wbw.", "....."});
  std::vector<Rgba> same = thin;
  lm::defringe(thin, 5, 3, 2);
  EXPECT_EQ(thin, same);
  // No transparent pixel: nothing changes.
  std::vector<Rgba> full = picture({"wb", "bw"});
  std::vector<Rgba> full_kept = full;
  lm::defringe(full, 2, 2, 1);
  EXPECT_EQ(full, full_kept);
}

TEST(Matting, DefringeCommand) {
  struct Case {
    json width;
    Rgba edge;  // the outer two rings afterwards
  };
  const Rgba blue{0, 0, 1, 1}, white{1, 1, 1, 1};
  // Width 1 recolours the outer ring from the white ring inside it; 3 spreads
  // the core outwards; 200 leaves no solid pixel on 16 pixels, so nothing moves.
  for (const Case& c : std::vector<Case>{{0, white}, {2.5, blue}, {500, white}, {"wide", white}}) {
    // Opaque content filling the canvas: two white rings round a blue core.
    doc::Layer l = block("l", {0, 0, 16, 16}, white);
    std::get<raster::Surface>(l.content).fill_rect({2, 2, 14, 14}, blue);
    Session s = open(doc_of({std::move(l)}, color::ColorMode::Rgb, 16, 16));
    run(s, "layer.matting.defringe", {{"width", c.width}, {"layer", 12345}});
    EXPECT_EQ(last_label(s), "Defringe");
    EXPECT_EQ(pixel(pixels_of(top(s)), 0, 0), c.edge) << c.width.dump();
    EXPECT_EQ(pixel(pixels_of(top(s)), 1, 8), c.edge) << c.width.dump();
  }
  // Without alpha every pixel reads opaque: nothing is transparent, nothing changes.
  doc::Layer opaque = doc::Layer::raster("o", {color::ColorMode::Rgb, color::SampleType::U8, false});
  std::get<raster::Surface>(opaque.content).fill_rect({0, 0, 8, 8}, std::array<float, 3>{1, 1, 1});
  std::get<raster::Surface>(opaque.content).fill_rect({2, 2, 6, 6}, std::array<float, 3>{0, 0, 1});
  Session o = open(doc_of({std::move(opaque)}, color::ColorMode::Rgb, 8, 8));
  run(o, "layer.matting.defringe", {{"width", 3}});
  EXPECT_EQ(pixel(pixels_of(top(o)), 0, 0), white);
}

TEST(Matting, RemoveMatte) {
  struct Case {
    lm::Matte matte;
    Rgba in, out;
  };
  const std::vector<Case> cases{
      {lm::Matte::Black, {0.25f, 0.25f, 0.25f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {lm::Matte::White, {0.75f, 0.75f, 0.75f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {lm::Matte::White, {0.2f, 0.2f, 0.2f, 0.5f}, {0, 0, 0, 0.5f}},
      {lm::Matte::Black, {0.25f, 0.25f, 0.25f, 1.0f}, {0.25f, 0.25f, 0.25f, 1.0f}},
      {lm::Matte::White, {0.25f, 0.25f, 0.25f, 0.0f}, {0.25f, 0.25f, 0.25f, 0.0f}},
  };
  for (const Case& c : cases) {
    Rgba p = c.in;
    lm::remove_matte(p, c.matte);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p[i], c.out[i]) << static_cast<int>(c.matte) << " " << c.in[0];
  }
  Session s = open(doc_of({block("l", {0, 0, 1, 1}, {0.25f, 0.25f, 0.25f, 0.5f})}));
  run(s, "layer.matting.removeBlackMatte", {{"layer", 999}});
  EXPECT_NEAR(pixel(pixels_of(top(s)), 0, 0)[0], 0.5f, 1.0f / 255);
  EXPECT_EQ(last_label(s), "Remove Black Matte");
}

TEST(Matting, ColorDecontaminate) {
  // Red interior, a half-transparent green edge column.
  const auto layer = [] {
    doc::Layer l = block("l", {0, 0, 10, 8}, {1, 0, 0, 1});
    std::get<raster::Surface>(l.content).fill_rect({10, 0, 11, 8}, std::array<float, 4>{0, 1, 0, 0.5f});
    return l;
  };
  Session s = open(doc_of({layer()}));
  run(s, "layer.matting.colorDecontaminate", {{"radius", 1}});
  const Rgba edge = pixel(pixels_of(top(s)), 10, 4);
  EXPECT_GT(edge[0], 0.9f);
  EXPECT_LT(edge[1], 0.1f);
  EXPECT_NEAR(edge[3], 0.5f, 1.0f / 255);
  EXPECT_EQ(pixel(pixels_of(top(s)), 5, 4), (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(last_label(s), "Color Decontaminate");
  Session z = open(doc_of({layer()}));
  run(z, "layer.matting.colorDecontaminate", {{"amount", 0}});
  EXPECT_NEAR(pixel(pixels_of(top(z)), 10, 4)[1], 1.0f, 1e-6f);
  EXPECT_EQ(last_label(z), "Color Decontaminate");
}

TEST(MaskAllObjects, CompositeSamplerSeesTheDocument) {
  // A half-transparent red layer over nothing: flattened over mid grey.
  doc::Document d = doc_of({block("r", {0, 0, 64, 32}, {1, 0, 0, 0.5f})}, color::ColorMode::Rgb, 64, 300);
  const lm::mask_all_objects::Composite sampler(d);
  const auto rgb = sampler.rgb({0, 0, 64, 300});
  ASSERT_EQ(rgb.pixels.size(), 64u * 300u);
  EXPECT_NEAR(rgb.pixels[0][0], 0.75f, 1.0f / 255);
  EXPECT_NEAR(rgb.pixels[0][1], 0.25f, 1.0f / 255);
  EXPECT_EQ(rgb.pixels[63 * 64][0], 0.5f) << "transparent: mid grey";
  // Bands of 22 output rows at step 3: the same as reducing the whole.
  const auto banded = sampler.rgb_scaled({0, 0, 64, 300}, 3);
  const auto whole = rgb.downsample(3);
  EXPECT_EQ(banded.width, 22u);
  EXPECT_EQ(banded.height, 100u);
  ASSERT_EQ(banded.pixels.size(), whole.pixels.size());
  for (std::size_t i = 0; i < whole.pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(banded.pixels[i][c], whole.pixels[i][c], 1e-6f) << i;
  EXPECT_EQ(sampler.rgb_scaled({5, 0, 2, 10}, 2).width, 0u);
}

// ---- export and reveal ----

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() / fmt::format("qv-layer-menu-{}", ::getpid());
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

TEST(LayerExport, TrimsAndWrites) {
  TempDir dir;
  doc::Layer l = block("Logo", {10, 5, 20, 25}, {1, 0, 0, 1});
  l.visible = false;
  l.blend = color::blend::BlendMode::Multiply;
  l.clipped = true;
  Session s = open(doc_of({block("bg", {0, 0, 64, 32}), std::move(l)}));
  const std::string png = (dir.path / "logo.PNG").string();
  json r = run(s, "layer.quickExportAsPng", {{"path", png}});
  EXPECT_EQ(r["width"], 10);
  EXPECT_EQ(r["height"], 20);
  EXPECT_EQ(r["path"], png);
  EXPECT_EQ(r["bytes"].get<std::uint64_t>(), std::filesystem::file_size(png));
  EXPECT_EQ(last_label(s), "Open");
  auto doc = lm::layer_document(doc_in(s), top(s).id);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->layers.size(), 1u);
  EXPECT_EQ(pixel(pixels_of(doc->layers[0]), 0, 0), (Rgba{1, 0, 0, 1}));

  const std::string jpg = (dir.path / "logo.jpg").string();
  EXPECT_EQ(error_of(s, "layer.quickExportAsPng", {{"path", jpg}}),
            "invalid parameters for `layer.quickExportAsPng`: Quick Export as PNG writes .png files");
  EXPECT_FALSE(std::filesystem::exists(jpg));
  EXPECT_EQ(run(s, "layer.exportAs", {{"path", jpg}, {"scale", 100.0005}})["width"], 10);
  EXPECT_TRUE(std::filesystem::exists(jpg));
  EXPECT_EQ(error_of(s, "layer.exportAs", json::object()), "invalid parameters for `layer.exportAs`: missing `path` (UIs ask for one)");
  EXPECT_EQ(error_of(s, "layer.exportAs", {{"path", jpg}, {"scale", 50}}), "unknown command `image.imageSize`");

  Session e = open(doc_of({block("empty", {70, 0, 80, 5})}));
  EXPECT_EQ(error_of(e, "layer.exportAs"), "the layer is empty");
}

TEST(LayerExport, ScaledWidth) {
  struct Case {
    std::uint32_t width;
    float scale;
    std::int64_t out;
  };
  for (const Case& c : std::vector<Case>{{301, 50, 151}, {301, 1, 3}, {20, 1, 1}, {10, 1000, 100}})
    EXPECT_EQ(lm::scaled_width(c.width, c.scale), c.out) << c.width << " at " << c.scale;
}

TEST(RevealInFinder, UriAndDryRun) {
  struct Case {
    std::string path, uri;
  };
  const std::vector<Case> cases{{"/tmp/-n.psd", "file:///tmp/-n.psd"},
                                {"/tmp/a b,%.psd", "file:///tmp/a%20b%2C%25.psd"},
                                {"/t/\xC3\xA9.psd", "file:///t/%C3%A9.psd"}};
  for (const Case& c : cases) EXPECT_EQ(lm::file_uri(c.path), c.uri);
  const std::string relative = lm::file_uri("-n.psd");
  EXPECT_TRUE(relative.starts_with("file:///")) << relative;
  EXPECT_TRUE(relative.ends_with("/-n.psd")) << relative;

  Session s = open(doc_of({smart("k", doc::LinkedSource{"/tmp/a b,%.psd"})}));
  const json r = run(s, "layer.smartObjects.revealInFinder", {{"dryRun", true}});
  EXPECT_EQ(r["program"], "/usr/bin/dbus-send");
  EXPECT_EQ(r["args"].back(), "string:");
  EXPECT_EQ(r["args"][5], "array:string:file:///tmp/a%20b%2C%25.psd");
  EXPECT_EQ(lm::start_detached({"/nonexistent/dbus-send", {}}).error(), "/nonexistent/dbus-send: No such file or directory");
}

}  // namespace
}  // namespace qv_engine::layer_menu_cases
