// Stamping, copying layers between documents, fill layers and the extra
// table: visibility, clean-up, rasterizing, Stroke, Clouds, Average,
// Equalize and the commands composed of other commands.

#include "quorvantis/engine/layer_extra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "engine_fixtures.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/color_convert.h"
#include "quorvantis/engine/selection.h"

namespace qv_engine {
namespace {

using color::ColorMode;
using color::SampleType;
using geom::Rect;

constexpr color::PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

void fill(raster::Surface& s, const Rect& r, std::array<float, 4> px) { s.fill_rect(r, px); }

raster::Surface rect_selection(const Rect& r, float v = 1.0f) {
  raster::Surface s = raster::Surface::create(kGray8);
  const float px[1] = {v};
  s.fill_rect(r, px);
  return s;
}

const doc::Document& current(const Session& s) { return *s.active_state()->document(); }

std::string message(const Reply& r) { return r ? std::string("ok") : r.error().message(); }

Session session_with(doc::Document d) {
  Session s;
  s.add_document(std::move(d), std::nullopt);
  return s;
}

// ---- stamping ----

TEST(Stamp, VisibleMatchesTheCompositorAndNamesTheNextLayer) {
  doc::Document d = document(3);
  fill(std::get<raster::Surface>(d.layers[0].content), Rect{0, 0, 300, 200}, {0.8f, 0.2f, 0.1f, 1.0f});
  fill(std::get<raster::Surface>(d.layers[1].content), Rect{100, 50, 400, 250}, {0.1f, 0.5f, 0.9f, 0.7f});
  d.layers[1].blend = color::blend::BlendMode::Multiply;
  d.layers[1].opacity = 0.6f;
  fill(std::get<raster::Surface>(d.layers[2].content), Rect{-50, 20, 60, 80}, {1.0f, 1.0f, 0.0f, 1.0f});
  const compose::Buffer expect = compose::flatten(d).value();
  Session s = session_with(d);
  s.select_layer(d.layers[1].id).value();
  const json r = s.execute("layer.stampVisible", json()).value();
  const doc::Document& out = current(s);
  ASSERT_EQ(out.layers.size(), 4u);
  EXPECT_EQ(out.layers[2].id.value, r["layer"].get<std::uint64_t>());
  EXPECT_EQ(out.layers[2].name, "Layer 1");
  EXPECT_EQ(s.active_state()->history.current_label, "Stamp Visible");
  EXPECT_EQ(s.active_state()->active, out.layers[2].id);
  const raster::Surface& stamped = *out.layers[2].surface();
  double worst = 0.0;
  for (std::int32_t y = 0; y < 256; y += 3)
    for (std::int32_t x = 0; x < 512; x += 3) {
      const raster::Rgba a = stamped.rgba(x, y);
      const auto& b = expect.row(y)[static_cast<std::size_t>(x)];
      for (int c = 0; c < 4; ++c) worst = std::max(worst, double(std::abs(a[c] - b[c])));
    }
  EXPECT_LE(worst, 1.0 / 255.0 + 1e-6);
  // A second stamp takes the next free number and holds the first.
  s.execute("layer.stampVisible", json()).value();
  EXPECT_EQ(current(s).layers[3].name, "Layer 2");
}

TEST(Stamp, VisibleRefusalsAndFormat) {
  doc::Document d = document(1);
  doc::GroupContent g;
  g.children.push_back(doc::Layer::raster("inner", kRgba8));
  d.layers[0].visible = false;
  doc::Layer group = doc::Layer::create("G", std::move(g));
  group.visible = false;
  d.layers.push_back(std::move(group));
  Session s = session_with(d);
  EXPECT_EQ(message(s.execute("layer.stampVisible", json())), "there are no visible layers to stamp");
  EXPECT_EQ(message(stamp_cmds::stamp_visible(s, json(3))),
            "invalid parameters for `layer.stampVisible`: expected an object");

  doc::Document indexed = doc::Document::create("i", 8, 8, ColorMode::Indexed, SampleType::U16);
  indexed.layers.push_back(doc::Layer::raster("L", indexed.layer_format()));
  Session t = session_with(indexed);
  t.execute("layer.stampVisible", json()).value();
  const color::PixelFormat f = current(t).layers.back().surface()->format();
  EXPECT_EQ(f, (color::PixelFormat{ColorMode::Rgb, SampleType::U16, true}));
}

TEST(Stamp, DownIntoTheLayerBelow) {
  doc::Document d = document(2);
  fill(std::get<raster::Surface>(d.layers[0].content), Rect{0, 0, 100, 100}, {1.0f, 1.0f, 1.0f, 1.0f});
  d.layers[0].visible = false;
  d.layers[0].opacity = 0.5f;
  d.layers[0].blend = color::blend::BlendMode::Multiply;
  d.layers[0].mask = doc::LayerMask::reveal_all();
  fill(d.layers[0].mask->surface, Rect{0, 0, 50, 100}, {0.0f, 0, 0, 0});
  fill(std::get<raster::Surface>(d.layers[1].content), Rect{40, 0, 60, 10}, {1.0f, 0.0f, 0.0f, 1.0f});
  const doc::LayerId below = d.layers[0].id, top = d.layers[1].id;
  Session s = session_with(d);
  s.select_layer(top).value();
  const json r = s.execute("layer.stampDown", json()).value();
  EXPECT_EQ(r["layer"], top.value);
  const doc::Document& out = current(s);
  const doc::Layer& merged = out.layers[0];
  EXPECT_EQ(merged.id, below);
  EXPECT_FALSE(merged.visible);
  EXPECT_EQ(merged.blend, color::blend::BlendMode::Multiply);
  EXPECT_EQ(merged.opacity, 1.0f);
  EXPECT_FALSE(merged.mask);
  EXPECT_EQ(out.layers[1].id, top);
  EXPECT_EQ(s.active_state()->history.current_label, "Stamp Down");
  // Masked half gone, the other half at half opacity, the red copy over it.
  EXPECT_NEAR(merged.surface()->rgba(10, 50)[3], 0.0f, 1e-6);
  EXPECT_NEAR(merged.surface()->rgba(70, 50)[3], 0.5f, 1.0f / 255);
  const raster::Rgba red = merged.surface()->rgba(45, 5);
  EXPECT_NEAR(red[0], 1.0f, 1e-6);
  EXPECT_NEAR(red[1], 0.0f, 1e-6);
}

TEST(Stamp, DownRefusals) {
  struct Case {
    const char* name;
    std::function<void(doc::Document&)> setup;
    const char* error;
  };
  const std::vector<Case> cases{
      {"lowest", [](doc::Document& d) { std::swap(d.layers[0], d.layers[1]); },
       "there is no layer below to stamp into"},
      {"not pixels", [](doc::Document& d) { d.layers[0].content = doc::Fill(color::Color{}); },
       "the layer below is not a pixel layer"},
      {"locked", [](doc::Document& d) { d.layers[0].locks.pixels = true; }, "the layer below is locked"},
      {"hidden", [](doc::Document& d) { d.layers[1].visible = false; }, "the layer is hidden"},
  };
  for (const Case& c : cases) {
    doc::Document d = document(2);
    const doc::LayerId active = d.layers[1].id;
    c.setup(d);
    Session s = session_with(d);
    s.select_layer(active).value();
    EXPECT_EQ(message(s.execute("layer.stampDown", json())), c.error) << c.name;
    EXPECT_EQ(s.active_state()->history.undo_states.size(), 0u) << c.name;
  }
  // The bottom of a group has nothing below it, whatever lies under the group.
  doc::Document d = document(1);
  doc::GroupContent g;
  g.children.push_back(doc::Layer::raster("child", kRgba8));
  const doc::LayerId child = g.children[0].id;
  d.layers.push_back(doc::Layer::create("G", std::move(g)));
  Session s = session_with(d);
  s.select_layer(child).value();
  EXPECT_EQ(message(s.execute("layer.stampDown", json())), "there is no layer below to stamp into");
}

TEST(Stamp, DownWithSeveralLayersMakesANewLayer) {
  doc::Document d = document(4);
  for (int i = 0; i < 4; ++i)
    fill(std::get<raster::Surface>(d.layers[i].content), Rect{i * 10, 0, i * 10 + 10, 10}, {0.5f, 0.5f, 0.5f, 1.0f});
  d.layers[3].visible = false;
  Session s = session_with(d);
  layer_multi_cmds::set_selection(s, {d.layers[1].id, d.layers[2].id, d.layers[3].id}, d.layers[3].id, std::nullopt)
      .value();
  const json r = s.execute("layer.stampDown", json()).value();
  const doc::Document& out = current(s);
  ASSERT_EQ(out.layers.size(), 5u);
  EXPECT_EQ(out.layers[4].name, "L3 (merged)");
  EXPECT_EQ(out.layers[4].id.value, r["layer"].get<std::uint64_t>());
  EXPECT_EQ(s.active_state()->history.current_label, "Stamp Layers");
  const raster::Surface& px = *out.layers[4].surface();
  EXPECT_EQ(px.rgba(5, 5)[3], 0.0f);    // L0 not selected
  EXPECT_GT(px.rgba(15, 5)[3], 0.99f);  // L1
  EXPECT_GT(px.rgba(25, 5)[3], 0.99f);  // L2
  EXPECT_EQ(px.rgba(35, 5)[3], 0.0f);   // L3 hidden
  EXPECT_EQ(s.active_state()->selected, std::vector<doc::LayerId>{out.layers[4].id});
}

// ---- copying to another document ----

struct TwoDocs {
  Session s;
  doc::LayerId copied;
};

TwoDocs two_docs(doc::Document dest, const Rect& content = Rect{0, 0, 100, 50}) {
  doc::Document src = document(1);
  fill(std::get<raster::Surface>(src.layers[0].content), content, {0.2f, 0.4f, 0.6f, 1.0f});
  TwoDocs t{Session(), src.layers[0].id};
  t.s.add_document(std::move(dest), std::nullopt);
  t.s.add_document(std::move(src), std::nullopt);
  return t;
}

TEST(CopyToDocument, OffsetsAndPlacement) {
  struct Case {
    json params;
    std::array<int, 2> offset;
  };
  const std::vector<Case> cases{
      {json{{"document", 0}}, {0, 0}},
      {json{{"document", 0}, {"center", true}, {"at", "bad"}}, {150, 125}},
      {json{{"document", 0}, {"at", {10, 10}}}, {-40, -15}},
      {json{{"document", 0}, {"offset", {2.5, -2.5}}}, {3, -3}},
  };
  for (const Case& c : cases) {
    TwoDocs t = two_docs(doc::Document::create("dest", 400, 300, ColorMode::Rgb, SampleType::U8));
    const json r = t.s.execute("layer.copyToDocument", c.params).value();
    EXPECT_EQ(r["offset"], json(c.offset)) << c.params;
    EXPECT_EQ(r["document"], 0);
    EXPECT_EQ(t.s.active, 0u);
    const doc::Document& out = current(t.s);
    ASSERT_EQ(out.layers.size(), 1u);
    EXPECT_EQ(out.layers[0].id.value, r["layers"][0].get<std::uint64_t>());
    EXPECT_NE(out.layers[0].id, t.copied);
    EXPECT_EQ(t.s.active_state()->history.current_label, "Duplicate Layer");
    EXPECT_EQ(out.layers[0].surface()->content_bounds(), (Rect{0, 0, 100, 50}.offset(c.offset[0], c.offset[1])));
    EXPECT_EQ(t.s.docs[1].history.undo_states.size(), 0u);
  }
}

TEST(CopyToDocument, Refusals) {
  const std::vector<std::pair<json, std::string>> cases{
      {json::object(), "invalid parameters for `layer.copyToDocument`: missing `document` (the destination's index)"},
      {json{{"document", 1.0}}, "invalid parameters for `layer.copyToDocument`: `document` must be a document index"},
      {json{{"document", -1}}, "invalid parameters for `layer.copyToDocument`: `document` must be a document index"},
      {json{{"document", 5}}, "invalid parameters for `layer.copyToDocument`: no document 5 (there are 2)"},
      {json{{"document", 1}},
       "invalid parameters for `layer.copyToDocument`: the destination is the source document (use layer.duplicate)"},
      {json{{"document", 0}, {"layers", json::array()}},
       "invalid parameters for `layer.copyToDocument`: no layers to copy"},
      {json{{"document", 0}, {"layers", {7, "x"}}},
       "invalid parameters for `layer.copyToDocument`: `layers` must be an array of layer ids"},
      {json{{"document", 0}, {"at", {1, 2, 3}}},
       "invalid parameters for `layer.copyToDocument`: `at` must be [x, y] (pixels)"},
      {json{{"document", 0}, {"at", {1e8, 0}}},
       "invalid parameters for `layer.copyToDocument`: `at` must be [x, y] (pixels)"},
  };
  for (const auto& [params, error] : cases) {
    TwoDocs t = two_docs(doc::Document::create("dest", 400, 300, ColorMode::Rgb, SampleType::U8));
    EXPECT_EQ(message(t.s.execute("layer.copyToDocument", params)), error) << params;
    EXPECT_EQ(t.s.active, 1u);
    EXPECT_TRUE(current(t.s).layers.size() == 1u);
  }
  TwoDocs idx = two_docs(doc::Document::create("dest", 40, 30, ColorMode::Duotone, SampleType::U8));
  EXPECT_EQ(message(idx.s.execute("layer.copyToDocument", json{{"document", 0}})),
            "layers can't be copied with a Duotone destination document");
}

TEST(CopyToDocument, OffsetsPastThe32BitRangeAreRefused) {
  TwoDocs t = two_docs(doc::Document::create("dest", 400, 300, ColorMode::Rgb, SampleType::U8),
                       Rect{2147483000, 0, 2147483100, 10});
  const Reply r = t.s.execute("layer.copyToDocument", json{{"document", 0}, {"offset", {9000000, 0}}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<EngineError::InvalidParams>()) << r.error().message();
  EXPECT_EQ(t.s.docs[0].document()->layers.size(), 0u);
}

TEST(CopyToDocument, ConvertsModeAndDepth) {
  // Into CMYK: the same as converting the copies with the document's profile.
  TwoDocs t = two_docs(doc::Document::create("cmyk", 400, 300, ColorMode::Cmyk, SampleType::U8));
  t.s.execute("layer.copyToDocument", json{{"document", 0}}).value();
  doc::Document expect = *t.s.docs[1].document();
  expect.layers[0].reassign_ids();
  const auto& settings = t.s.color.settings;
  const cms::Intent intent = cms::parse_intent(settings.intent).value_or(cms::Intent::RelativeColorimetric);
  color_cmds::convert_document(expect, *color_cmds::document_profile(*t.s.docs[0].document()), intent, settings.bpc)
      .value();
  const raster::Surface& got = *current(t.s).layers[0].surface();
  EXPECT_EQ(got.format().mode, ColorMode::Cmyk);
  std::vector<float> a(5), b(5);
  got.read_pixel(10, 10, a);
  expect.layers[0].surface()->read_pixel(10, 10, b);
  EXPECT_EQ(a, b);

  // Into 16 bits with the same profile: every surface, masks included.
  TwoDocs u = two_docs(doc::Document::create("16", 400, 300, ColorMode::Rgb, SampleType::U16));
  u.s.edit("mask",
           [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
             d.layers[0].mask = doc::LayerMask::reveal_all();
             return {};
           })
      .value();
  u.s.execute("layer.copyToDocument", json{{"document", 0}}).value();
  const doc::Layer& l = current(u.s).layers[0];
  EXPECT_EQ(l.surface()->format().sample, SampleType::U16);
  EXPECT_EQ(l.mask->surface.format().sample, SampleType::U16);
}

TEST(CopyToDocument, BackgroundBecomesAnOrdinaryLayer) {
  doc::Document src = doc::Document::with_background("src", 20, 20, ColorMode::Rgb, SampleType::U8,
                                                     color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc::Document dest = document(2);
  Session s;
  s.add_document(std::move(dest), std::nullopt);
  s.add_document(std::move(src), std::nullopt);
  s.execute("layer.copyToDocument", json{{"document", 0}}).value();
  const doc::Layer& copy = current(s).layers.back();
  EXPECT_EQ(copy.name, "Layer 1");
  EXPECT_EQ(copy.locks, doc::Locks{});
}

// ---- fill layers ----

TEST(FillLayers, ColoursNamesAndMasks) {
  const std::vector<std::pair<json, std::array<float, 4>>> cases{
      {json{{"color", "#ff0000"}}, {1, 0, 0, 1}},      {json{{"color", "##ff000080"}}, {1, 0, 0, 128.0f / 255}},
      {json{{"color", "red"}}, {0.1f, 0.2f, 0.3f, 1}}, {json{{"color", {1, 0}}}, {0.1f, 0.2f, 0.3f, 1}},
      {json{{"color", {1, 0, 0}}}, {1, 0, 0, 1}},      {json{{"color", {1, 0, 0, 0.5}}}, {1, 0, 0, 0.5f}},
  };
  for (const auto& [params, rgba] : cases) {
    Session s = session_with(document(1));
    s.tools.foreground = {0.1f, 0.2f, 0.3f, 1.0f};
    s.execute("layer.newFillLayer.solidColor", params).value();
    const doc::Layer& l = current(s).layers.back();
    const auto& c = std::get<color::Color>(std::get<doc::Fill>(l.content));
    EXPECT_EQ(c.mode, ColorMode::Rgb);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(c.c[k], rgba[k]) << params;
    EXPECT_FLOAT_EQ(c.alpha, rgba[3]) << params;
    EXPECT_FALSE(l.mask);
  }
  doc::Document d = document(1);
  d.selection = rect_selection(Rect{5, 5, 20, 20});
  Session s = session_with(d);
  s.execute("layer.newFillLayer.solidColor", json()).value();
  s.execute("layer.newFillLayer.solidColor", json()).value();
  EXPECT_EQ(current(s).layers[1].name, "Color Fill 1");
  EXPECT_EQ(current(s).layers[2].name, "Color Fill 2");
  ASSERT_TRUE(current(s).layers[2].mask);
  EXPECT_EQ(current(s).layers[2].mask->surface.content_bounds(), (Rect{5, 5, 20, 20}));
  EXPECT_EQ(s.active_state()->history.current_label, "New Color Fill Layer");
  EXPECT_EQ(message(s.execute("layer.newFillLayer.solidColor", json{{"path", "WORK"}})),
            "invalid parameters for `layer.newFillLayer.solidColor`: no work path");
}

TEST(FillLayers, GradientParameters) {
  const std::vector<std::pair<json, doc::GradientStyle>> styles{
      {json{{"style", "Diamond"}}, doc::GradientStyle::Diamond},
      {json{{"style", "conical"}}, doc::GradientStyle::Linear},
      {json{{"style", 3}}, doc::GradientStyle::Linear},
      {json{{"style", "radial"}}, doc::GradientStyle::Radial},
  };
  for (const auto& [params, style] : styles) {
    Session s = session_with(document(1));
    s.execute("layer.newFillLayer.gradient", params).value();
    const auto& g = std::get<doc::GradientFill>(std::get<doc::Fill>(current(s).layers.back().content));
    EXPECT_EQ(g.style, style) << params;
  }
  Session s = session_with(document(1));
  s.execute("layer.newFillLayer.gradient", json{{"angle", "45"}, {"reverse", 1}}).value();
  const doc::Layer& l = current(s).layers.back();
  const auto& g = std::get<doc::GradientFill>(std::get<doc::Fill>(l.content));
  EXPECT_EQ(l.name, "Gradient Fill 1");
  EXPECT_EQ(g.angle, 90.0f);
  EXPECT_FALSE(g.reverse);
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[0].second.c[0], 0.0f);  // foreground black
  EXPECT_EQ(g.stops[1].second.c[0], 1.0f);  // background white
  EXPECT_EQ(s.active_state()->history.current_label, "New Gradient Fill Layer");
}

// ---- visibility and clean-up ----

TEST(ShowOnly, RemembersTheFlagsFromBeforeTheFirstCall) {
  doc::Document d = document(3);
  d.layers[2].visible = false;
  const auto id = ids(d);
  Session s = session_with(d);
  const auto flags = [&] {
    std::vector<bool> v;
    for (const doc::Layer& l : current(s).layers) v.push_back(l.visible);
    return v;
  };
  EXPECT_EQ(s.execute("layer.showOnly", json{{"layer", id[0].value}}).value(), (json{{"shownAlone", true}}));
  EXPECT_EQ(flags(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(s.active_state()->history.current_label, "Show Only This Layer");
  s.execute("layer.showOnly", json{{"layer", id[1].value}}).value();
  EXPECT_EQ(flags(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(s.execute("layer.showOnly", json{{"layer", id[1].value}}).value(), (json{{"shownAlone", false}}));
  EXPECT_EQ(flags(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(s.active_state()->history.current_label, "Show Layers");
  // Already alone without a memory: everything becomes visible.
  s.execute("layer.hideLayers", json{{"layer", id[1].value}}).value();
  s.execute("layer.hideLayers", json{{"layer", id[0].value}}).value();
  s.execute("layer.showLayers", json{{"layer", id[2].value}}).value();
  EXPECT_EQ(s.active_state()->history.current_label, "Show Layer");
  EXPECT_EQ(s.execute("layer.showOnly", json{{"layer", id[2].value}}).value(), (json{{"shownAlone", false}}));
  EXPECT_EQ(flags(), (std::vector<bool>{true, true, true}));
}

TEST(ShowOnly, InsideAGroup) {
  doc::Document d = document(1);
  doc::GroupContent g;
  g.children.push_back(doc::Layer::raster("a", kRgba8));
  g.children.push_back(doc::Layer::raster("b", kRgba8));
  const doc::LayerId a = g.children[0].id;
  d.layers.push_back(doc::Layer::create("G", std::move(g)));
  d.layers[1].visible = false;
  Session s = session_with(d);
  s.execute("layer.showOnly", json{{"layer", a.value}}).value();
  const doc::Document& out = current(s);
  EXPECT_FALSE(out.layers[0].visible);
  EXPECT_TRUE(out.layers[1].visible);
  EXPECT_TRUE(out.layers[1].group()->children[0].visible);
  EXPECT_FALSE(out.layers[1].group()->children[1].visible);
  EXPECT_TRUE(extra_cmds::shown_alone(out.layers, {1, 0}));
  EXPECT_FALSE(extra_cmds::shown_alone(out.layers, {0}));
}

TEST(LayerCleanUp, EmptyLayersAndDeletion) {
  struct Case {
    const char* name;
    std::function<doc::Layer()> make;
    bool empty;
  };
  const std::vector<Case> cases{
      {"blank raster", [] { return doc::Layer::raster("r", kRgba8); }, true},
      {"raster with mask",
       [] {
         doc::Layer l = doc::Layer::raster("r", kRgba8);
         l.mask = doc::LayerMask::reveal_all();
         return l;
       },
       false},
      {"raster with a switched-off effect",
       [] {
         doc::Layer l = doc::Layer::raster("r", kRgba8);
         l.effects.items.emplace_back();
         l.effects.enabled = false;
         return l;
       },
       false},
      {"empty group", [] { return doc::Layer::create("g", doc::GroupContent{}); }, true},
      {"fill", [] { return doc::Layer::create("f", doc::Fill(color::Color{})); }, false},
  };
  for (const Case& c : cases) EXPECT_EQ(extra_cmds::is_empty_layer(c.make()), c.empty) << c.name;

  Session lone = session_with(document(1));
  EXPECT_EQ(message(lone.execute("file.scripts.deleteAllEmptyLayers", json())),
            "a document must keep at least one layer");

  doc::Document d = document(2);
  fill(std::get<raster::Surface>(d.layers[0].content), Rect{0, 0, 4, 4}, {1, 1, 1, 1});
  doc::GroupContent g;
  g.children.push_back(doc::Layer::raster("visible inside hidden", kRgba8));
  doc::Layer hidden_group = doc::Layer::create("G", std::move(g));
  hidden_group.visible = false;
  d.layers.push_back(std::move(hidden_group));
  Session s = session_with(d);
  EXPECT_EQ(s.execute("layer.delete.hiddenLayers", json()).value(), (json{{"deleted", 1}}));
  EXPECT_EQ(current(s).layers.size(), 2u);
  EXPECT_EQ(s.active_state()->active, current(s).layers.back().id);
  EXPECT_EQ(s.execute("layer.delete.hiddenLayers", json()).value(), (json{{"deleted", 0}}));
  EXPECT_EQ(s.active_state()->history.current_label, "Delete Hidden Layers");
  EXPECT_EQ(s.execute("file.scripts.deleteAllEmptyLayers", json()).value(), (json{{"deleted", 1}}));
  EXPECT_EQ(current(s).layers.size(), 1u);
}

TEST(LayerMask, ToggleLabelsFollowTheNewValue) {
  doc::Document d = document(1);
  d.layers[0].mask = doc::LayerMask::reveal_all();
  Session s = session_with(d);
  const std::vector<std::tuple<const char*, json, json, const char*>> steps{
      {"layer.layerMask.enabled", json::object(), json{{"enabled", false}}, "Disable Layer Mask"},
      {"layer.layerMask.enabled", json{{"enabled", "no"}}, json{{"enabled", true}}, "Enable Layer Mask"},
      {"layer.layerMask.enabled", json{{"enabled", true}}, json{{"enabled", true}}, "Enable Layer Mask"},
      {"layer.layerMask.linked", json::object(), json{{"linked", false}}, "Unlink Layer Mask"},
  };
  std::size_t undo = 0;
  for (const auto& [id, params, reply, label] : steps) {
    EXPECT_EQ(s.execute(id, params).value(), reply) << id << params;
    EXPECT_EQ(s.active_state()->history.current_label, label);
    EXPECT_EQ(s.active_state()->history.undo_states.size(), ++undo);
  }
  EXPECT_FALSE(current(s).layers[0].mask->linked);
  EXPECT_EQ(message(s.execute("layer.layerMask.enabled", json{{"layer", 999999}})), "the layer has no layer mask");
}

TEST(LayerGroups, UngroupAndBackground) {
  doc::Document d = doc::Document::with_background("d", 20, 20, ColorMode::Rgb, SampleType::U8,
                                                   color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc::GroupContent outer, inner;
  inner.children.push_back(doc::Layer::raster("a", kRgba8));
  inner.children.push_back(doc::Layer::raster("b", kRgba8));
  const doc::LayerId b = inner.children[1].id;
  outer.children.push_back(doc::Layer::create("inner", std::move(inner)));
  outer.children.push_back(doc::Layer::raster("above", kRgba8));
  const doc::LayerId inner_id = outer.children[0].id;
  d.layers.push_back(doc::Layer::create("outer", std::move(outer)));
  Session s = session_with(d);
  EXPECT_EQ(message(s.execute("layer.ungroupLayers", json())), "ok");  // the top-level group is active
  s.execute("edit.undo", json()).value();
  s.select_layer(inner_id).value();
  s.execute("layer.ungroupLayers", json()).value();
  const auto& kids = current(s).layers[1].group()->children;
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0].name, "a");
  EXPECT_EQ(kids[1].name, "b");
  EXPECT_EQ(kids[2].name, "above");
  EXPECT_EQ(s.active_state()->active, b);
  EXPECT_EQ(message(s.execute("layer.ungroupLayers", json())),
            "command `layer.ungroupLayers` is not available right now: the active layer is not a group");

  const doc::LayerId bg = current(s).layers[0].id;
  EXPECT_EQ(s.execute("layer.new.layerFromBackground", json()).value(), (json{{"layer", bg.value}}));
  EXPECT_EQ(current(s).layers[0].name, "Layer 0");
  EXPECT_EQ(s.active_state()->active, bg);
  EXPECT_EQ(message(s.execute("layer.new.layerFromBackground", json())),
            "command `layer.new.layerFromBackground` is not available right now: the document has no Background layer");
  doc::Layer fake = doc::Layer::raster("Background", kRgba8);
  EXPECT_FALSE(extra_cmds::is_background(fake));
  fake.locks.transparency = fake.locks.position = true;
  EXPECT_TRUE(extra_cmds::is_background(fake));
  fake.content = doc::GroupContent{};
  EXPECT_FALSE(extra_cmds::is_background(fake));
}

TEST(LayerStyles, CopyPasteAndAllEffects) {
  doc::Document d = document(2);
  d.layers[0].effects.items.emplace_back();
  d.layers[0].blend = color::blend::BlendMode::Screen;
  d.layers[0].fill_opacity = 0.25f;
  d.layers[1].opacity = 0.5f;
  Session s = session_with(d);
  EXPECT_EQ(message(s.execute("layer.layerStyle.pasteLayerStyle", json())),
            "command `layer.layerStyle.pasteLayerStyle` is not available right now: no layer style has been copied");
  s.execute("layer.layerStyle.copyLayerStyle", json{{"layer", d.layers[0].id.value}}).value();
  EXPECT_EQ(s.active_state()->history.undo_states.size(), 0u);
  s.execute("layer.layerStyle.pasteLayerStyle", json()).value();
  const doc::Layer& top = current(s).layers[1];
  EXPECT_EQ(top.effects.items.size(), 1u);
  EXPECT_EQ(top.blend, color::blend::BlendMode::Screen);
  EXPECT_EQ(top.fill_opacity, 0.25f);
  EXPECT_EQ(top.opacity, 0.5f);
  EXPECT_EQ(message(s.execute("layer.layerStyle.pasteLayerStyle", json{{"layer", 999999}})),
            "no such layer LayerId(999999)");
  s.execute("layer.layerStyle.hideAllEffects", json()).value();
  EXPECT_FALSE(current(s).layers[0].effects.enabled);
  EXPECT_FALSE(current(s).layers[1].effects.enabled);
  s.execute("layer.layerStyle.showAllEffects", json()).value();
  EXPECT_TRUE(current(s).layers[1].effects.enabled);
}

TEST(Reselect, RestoresTheLastSelection) {
  Session s = session_with(document(1));
  EXPECT_EQ(message(s.execute("select.reselect", json())),
            "command `select.reselect` is not available right now: there is no selection to restore");
  s.edit("Select", [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
     d.selection = rect_selection(Rect{1, 2, 30, 40});
     return {};
   }).value();
  EXPECT_FALSE(extra_cmds::reselect_target(s));
  s.edit("Deselect", [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
     d.selection.reset();
     return {};
   }).value();
  EXPECT_EQ(s.execute("select.reselect", json()).value(), (json{{"selected", true}}));
  EXPECT_EQ(current(s).selection->content_bounds(), (Rect{1, 2, 30, 40}));
  EXPECT_EQ(s.active_state()->history.current_label, "Reselect");
}

// ---- rasterize ----

TEST(Rasterize, FillLayersBecomePixelsAndKeepTheirProperties) {
  doc::Document d = doc::Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U16);
  doc::Layer f = doc::Layer::create("fill", doc::Fill(color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}));
  f.mask = doc::LayerMask::hide_all();
  f.opacity = 0.5f;
  d.layers.push_back(std::move(f));
  Session s = session_with(d);
  EXPECT_EQ(message(s.execute("layer.rasterize.smartObject", json())), "the layer is not a smart layer");
  EXPECT_EQ(message(s.execute("layer.rasterize.type", json())),
            "command `layer.rasterize.type` is not available right now: this command is not part of this build yet");
  const json r = s.execute("layer.rasterize.fillContent", json()).value();
  const doc::Layer& l = current(s).layers[0];
  EXPECT_EQ(r["layer"], l.id.value);
  ASSERT_EQ(l.kind(), doc::ContentKind::Raster);
  EXPECT_EQ(l.surface()->format().sample, SampleType::U16);
  EXPECT_EQ(l.surface()->content_bounds(), (Rect{0, 0, 40, 30}));
  const raster::Rgba px = l.surface()->rgba(39, 29);
  EXPECT_NEAR(px[0], 1.0f, 1e-4);
  EXPECT_NEAR(px[3], 1.0f, 1e-4);
  EXPECT_TRUE(l.mask);
  EXPECT_EQ(l.opacity, 0.5f);
  EXPECT_EQ(s.active_state()->history.current_label, "Rasterize Fill Content");
  EXPECT_EQ(message(s.execute("layer.rasterize.layer", json())), "the layer has nothing to rasterize");
}

TEST(Rasterize, AllLayersIsOneStepAndRollsBackOnFailure) {
  doc::Document d = document(1);
  d.layers.push_back(doc::Layer::create("f1", doc::Fill(color::Color{})));
  d.layers.push_back(doc::Layer::create("f2", doc::Fill(color::Color{})));
  Session s = session_with(d);
  EXPECT_EQ(s.execute("layer.rasterize.allLayers", json()).value(), (json{{"rasterized", 2}}));
  EXPECT_EQ(s.active_state()->history.undo_states.size(), 1u);
  s.undo();
  EXPECT_EQ(current(s).layers[2].kind(), doc::ContentKind::Fill);
  // A text layer above needs a command this build lacks: nothing stays done.
  s.edit("Add", [](doc::Document& doc, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
     doc.layers.push_back(doc::Layer::create("t", doc::TextLayer{}));
     return {};
   }).value();
  const std::size_t steps = s.active_state()->history.undo_states.size();
  EXPECT_EQ(message(s.execute("layer.rasterize.allLayers", json())), "unknown command `type.rasterize`");
  EXPECT_EQ(current(s).layers[1].kind(), doc::ContentKind::Fill);
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps);
}

// ---- Stroke ----

TEST(Stroke, BandsAroundARectangle) {
  struct Case {
    json params;
    std::int32_t first, last;  // the painted columns on row 50
  };
  // Selection x 20..60: inside, outside and centred bands of width 4.
  const std::vector<Case> cases{
      {json{{"width", 4}, {"location", "inside"}}, 20, 23},   {json{{"width", 4}, {"location", "outside"}}, 16, 19},
      {json{{"width", 4}, {"location", "middle"}}, 18, 21},   {json{{"width", 0}, {"location", "inside"}}, 20, 20},
      {json{{"width", -3}, {"location", "outside"}}, 19, 19},
  };
  for (const Case& c : cases) {
    doc::Document d = document(1);
    d.selection = rect_selection(Rect{20, 20, 60, 80});
    Session s = session_with(d);
    json p = c.params;
    p["color"] = {1, 0, 0};
    s.execute("edit.stroke", p).value();
    const raster::Surface& px = *current(s).layers[0].surface();
    std::int32_t first = -1, last = -1;
    for (std::int32_t x = 0; x < 50; ++x)
      if (px.rgba(x, 50)[3] > 0.5f) {
        if (first < 0) first = x;
        last = x;
      }
    EXPECT_EQ(first, c.first) << c.params;
    EXPECT_EQ(last, c.last) << c.params;
    EXPECT_EQ(s.active_state()->history.current_label, "Stroke");
  }
}

TEST(Stroke, ShapesReachingTheCanvasEdge) {
  // Select All, stroke inside: a border along the canvas edge.
  doc::Document d = document(1);
  d.selection = rect_selection(Rect{0, 0, 512, 256});
  Session s = session_with(d);
  s.execute("edit.stroke", json{{"width", 3}, {"location", "inside"}, {"color", {1, 0, 0}}}).value();
  const raster::Surface& px = *current(s).layers[0].surface();
  EXPECT_EQ(px.content_bounds(), (Rect{0, 0, 512, 256}));
  EXPECT_GT(px.rgba(2, 100)[3], 0.5f);
  EXPECT_GT(px.rgba(509, 100)[3], 0.5f);
  EXPECT_EQ(px.rgba(3, 100)[3], 0.0f);
  // An opaque canvas stroked outside: the band lies beyond the canvas.
  doc::Document opaque = document(1);
  fill(std::get<raster::Surface>(opaque.layers[0].content), Rect{0, 0, 512, 256}, {0, 0, 1, 1});
  Session t = session_with(opaque);
  t.execute("edit.stroke", json{{"width", 5}, {"location", "outside"}, {"color", {1, 0, 0}}}).value();
  EXPECT_EQ(*current(t).layers[0].surface(), *opaque.layers[0].surface());
}

TEST(Stroke, OpacityLocksAndRefusals) {
  doc::Document d = document(1);
  d.selection = rect_selection(Rect{20, 20, 60, 80});
  Session s = session_with(d);
  s.execute("edit.stroke", json{{"width", 400}, {"opacity", 50}, {"color", {1, 0, 0, 0.5}}, {"location", "inside"}})
      .value();
  EXPECT_NEAR(current(s).layers[0].surface()->rgba(40, 50)[3], 0.25f, 1.0f / 255);

  doc::Document locked = document(1);
  fill(std::get<raster::Surface>(locked.layers[0].content), Rect{0, 0, 30, 256}, {0, 0, 1, 1});
  locked.layers[0].locks.transparency = true;
  Session t = session_with(locked);
  t.execute("edit.stroke", json{{"width", 10}, {"color", {1, 0, 0}}}).value();
  const raster::Surface& px = *current(t).layers[0].surface();
  EXPECT_GT(px.rgba(28, 10)[0], 0.9f);  // inside the band, opaque before
  EXPECT_EQ(px.rgba(32, 10)[3], 0.0f);  // outside the layer's pixels
  EXPECT_EQ(message(extra_cmds::stroke(t, json{{"layer", 999999}})), "no such layer LayerId(999999)");
  doc::Document grouped = document(1);
  grouped.layers.push_back(doc::Layer::create("G", doc::GroupContent{}));
  Session g = session_with(grouped);
  EXPECT_EQ(message(extra_cmds::stroke(g, json())), "not a pixel layer");

  // An alpha channel as the target: the band goes there, the layer stays.
  doc::Document with_channel = document(1);
  with_channel.selection = rect_selection(Rect{20, 20, 60, 80});
  with_channel.channels.push_back(doc::AlphaChannel{});
  with_channel.channels.back().surface = raster::Surface::create(kGray8);
  Session c = session_with(with_channel);
  c.execute("edit.stroke",
            json{{"width", 4}, {"location", "inside"}, {"color", {1, 1, 1}}, {"target", {{"channel", 0}}}})
      .value();
  EXPECT_GT(current(c).channels[0].surface.rgba(21, 50)[0], 0.9f);
  EXPECT_TRUE(current(c).layers[0].surface()->content_bounds().is_empty());
}

// ---- Clouds ----

// The pattern written out once more, to hold the module to its formula.
float reference_cloud(std::uint32_t seed, float S, std::int32_t x, std::int32_t y) {
  const auto hash = [](std::uint32_t s, std::uint32_t i, std::uint32_t j) {
    std::uint32_t h = (i * 0x8da6b343u) ^ (s * 0xcb1ab31fu) ^ (j * 0xd8163841u);
    std::uint32_t a = h ^ (h >> 13);
    std::uint32_t b = a * 0x5bd1e995u;
    std::uint32_t r = (b & 0xffffffu) ^ (b >> 15);
    return float(r) / 16777215.0f;
  };
  float sum = 0, norm = 0, amp = 1, freq = 1 / S;
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint32_t s = seed + 7919u * k;
    const float px = freq * float(x), py = freq * float(y);
    const auto ix = std::int32_t(std::floor(px)), iy = std::int32_t(std::floor(py));
    const float fx = px - float(ix), fy = py - float(iy);
    const float wx = (3 - 2 * fx) * fx * fx, wy = (3 - 2 * fy) * fy * fy;
    const auto ui = std::uint32_t(ix), uj = std::uint32_t(iy);
    const float lower = hash(s, ui, uj) + wx * (hash(s, ui + 1, uj) - hash(s, ui, uj));
    const float upper = hash(s, ui, uj + 1) + wx * (hash(s, ui + 1, uj + 1) - hash(s, ui, uj + 1));
    sum += (lower + wy * (upper - lower)) * amp;
    norm += amp;
    amp *= 0.5f;
    freq *= 2;
  }
  return std::clamp((sum / norm - 0.5f) * 2.2f + 0.5f, 0.0f, 1.0f);
}

TEST(Clouds, EqualsTheFormula) {
  struct Case {
    std::uint32_t w, h;
    float scale;
    std::int32_t stride;  // every pixel of the small canvases, a grid of the large one
  };
  const std::vector<Case> cases{{40, 30, 16.0f, 1}, {1000, 600, 250.0f, 1}, {4000, 3000, 512.0f, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(extra_cmds::cloud_scale(c.w, c.h), c.scale);
    for (std::uint32_t seed : {0u, 7u}) {
      doc::Document d = doc::Document::create("c", c.w, c.h, ColorMode::Rgb, SampleType::F32);
      d.layers.push_back(doc::Layer::raster("L", d.layer_format()));
      Session s = session_with(d);
      s.execute("filter.render.clouds", json{{"seed", seed}}).value();
      const raster::Surface& px = *current(s).layers[0].surface();
      std::size_t wrong = 0;
      for (std::int32_t y = 0; y < std::int32_t(c.h); y += c.stride)
        for (std::int32_t x = 0; x < std::int32_t(c.w); x += c.stride) {
          const raster::Rgba p = px.rgba(x, y);
          if (p[0] != reference_cloud(seed, c.scale, x, y) || p[3] != 1.0f) ++wrong;
        }
      EXPECT_EQ(wrong, 0u) << c.w << "x" << c.h << " seed " << seed;
    }
  }
}

TEST(Clouds, SeedsDifferenceAndLocks) {
  const auto render = [](json params, std::array<float, 4> base, bool difference, bool lock = false) {
    doc::Document d = doc::Document::create("c", 40, 30, ColorMode::Rgb, SampleType::F32);
    d.layers.push_back(doc::Layer::raster("L", d.layer_format()));
    fill(std::get<raster::Surface>(d.layers[0].content), Rect{0, 0, 20, 30}, base);
    d.layers[0].locks.transparency = lock;
    Session s = session_with(d);
    s.execute(difference ? "filter.render.differenceClouds" : "filter.render.clouds", params).value();
    EXPECT_EQ(s.active_state()->history.current_label, difference ? "Difference Clouds" : "Clouds");
    return *current(s).layers[0].surface();
  };
  const raster::Surface zero = render(json::object(), {0, 0, 0, 1}, false);
  EXPECT_EQ(render(json{{"seed", 4294967296ull}}, {0, 0, 0, 1}, false), zero);
  EXPECT_EQ(render(json{{"seed", -5}}, {0, 0, 0, 1}, false), zero);
  EXPECT_FALSE(render(json{{"seed", 1}}, {0, 0, 0, 1}, false) == zero);
  const raster::Surface on_black = render(json::object(), {0, 0, 0, 1}, true);
  const raster::Surface on_white = render(json::object(), {1, 1, 1, 1}, true);
  const raster::Surface locked = render(json::object(), {0, 0, 0, 1}, false, true);
  for (std::int32_t x : {0, 7, 19}) {
    const float c = zero.rgba(x, 5)[0];
    EXPECT_FLOAT_EQ(on_black.rgba(x, 5)[0], c);
    EXPECT_FLOAT_EQ(on_white.rgba(x, 5)[0], 1.0f - c);
    EXPECT_EQ(on_white.rgba(x, 5)[3], 1.0f);
  }
  EXPECT_EQ(on_black.rgba(30, 5)[3], 0.0f);  // transparent stays so under Difference
  EXPECT_EQ(locked.rgba(30, 5)[3], 0.0f);
  EXPECT_EQ(locked.rgba(30, 5)[0], zero.rgba(30, 5)[0]);
}

// ---- Average and Equalize ----

TEST(Average, WeightsByAlphaAndCoverage) {
  doc::Document d = document(1);
  raster::Surface& px = std::get<raster::Surface>(d.layers[0].content);
  fill(px, Rect{0, 0, 10, 10}, {1, 0, 0, 1});
  fill(px, Rect{10, 0, 20, 10}, {0, 0, 1, 0.5f});
  d.selection = rect_selection(Rect{0, 0, 40, 10});
  Session s = session_with(d);
  s.execute("filter.blur.average", json()).value();
  const raster::Rgba p = current(s).layers[0].surface()->rgba(30, 5);
  EXPECT_NEAR(p[0], 2.0f / 3, 1.0f / 255);  // 100 red at 1, 100 blue at 0.5
  EXPECT_NEAR(p[2], 1.0f / 3, 1.0f / 255);
  EXPECT_NEAR(p[3], 150.0f / 400, 1.0f / 255);
  EXPECT_EQ(s.active_state()->history.current_label, "Average");

  // Nothing visible: unchanged, but a step all the same.
  Session t = session_with(document(1));
  t.execute("filter.blur.average", json()).value();
  EXPECT_TRUE(current(t).layers[0].surface()->content_bounds().is_empty());
  EXPECT_EQ(t.active_state()->history.undo_states.size(), 1u);

  // Half coverage keeps half the old colour.
  doc::Document f = document(1);
  fill(std::get<raster::Surface>(f.layers[0].content), Rect{0, 0, 10, 10}, {1, 1, 1, 1});
  fill(std::get<raster::Surface>(f.layers[0].content), Rect{10, 0, 20, 10}, {0, 0, 0, 1});
  f.selection = rect_selection(Rect{0, 0, 20, 10}, 0.5f);
  Session u = session_with(f);
  u.execute("filter.blur.average", json()).value();
  EXPECT_NEAR(current(u).layers[0].surface()->rgba(5, 5)[0], 0.75f, 1.0f / 255);
}

TEST(Equalize, Bins) {
  struct Case {
    const char* name;
    std::array<float, 4> a, b;
    std::array<float, 3> a_out, b_out;
  };
  const std::vector<Case> cases{
      {"flat gray", {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
      {"black and white", {0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0}, {1, 1, 1}},
      {"two bins in one colour", {0.2f, 0.2f, 0.8f, 1}, {0.2f, 0.2f, 0.8f, 1}, {0, 0, 1}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    doc::Document d = document(1);
    d.size = geom::Size{20, 10};
    fill(std::get<raster::Surface>(d.layers[0].content), Rect{0, 0, 10, 10}, c.a);
    fill(std::get<raster::Surface>(d.layers[0].content), Rect{10, 0, 20, 10}, c.b);
    Session s = session_with(d);
    s.execute("image.adjustments.equalize", json()).value();
    const raster::Surface& px = *current(s).layers[0].surface();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(px.rgba(5, 5)[k], c.a_out[k], 1.0f / 255) << c.name;
      EXPECT_NEAR(px.rgba(15, 5)[k], c.b_out[k], 1.0f / 255) << c.name;
    }
  }
  // Transparent pixels and pixels outside the selection stay out of the histogram.
  doc::Document d = document(1);
  d.size = geom::Size{30, 10};
  raster::Surface& px = std::get<raster::Surface>(d.layers[0].content);
  fill(px, Rect{0, 0, 10, 10}, {0.2f, 0.2f, 0.2f, 1});
  fill(px, Rect{10, 0, 20, 10}, {0.6f, 0.6f, 0.6f, 1});
  fill(px, Rect{20, 0, 30, 10}, {0.9f, 0.9f, 0.9f, 0});
  Session s = session_with(d);
  s.execute("image.adjustments.equalize", json()).value();
  EXPECT_NEAR(current(s).layers[0].surface()->rgba(5, 5)[0], 0.0f, 1e-6);
  EXPECT_NEAR(current(s).layers[0].surface()->rgba(15, 5)[0], 1.0f, 1e-6);
}

TEST(PixelCommands, RefuseLockedLayersAndShortMemory) {
  doc::Document d = document(1);
  d.layers[0].locks.pixels = true;
  Session s = session_with(d);
  for (const char* id : {"filter.render.clouds", "filter.blur.average", "image.adjustments.equalize"})
    EXPECT_EQ(message(s.execute(id, json())), "Could not complete your request because the layer \"L0\" is locked")
        << id;

  doc::Document huge = doc::Document::create("huge", 300000, 300000, ColorMode::Rgb, SampleType::U8);
  huge.layers.push_back(doc::Layer::raster("L", kRgba8));
  Session h = session_with(huge);
  const char* old = std::getenv("QUORVANTIS_RAM_MB");
  const std::string saved = old ? old : "";
  ::setenv("QUORVANTIS_RAM_MB", "64", 1);
  std::vector<std::string> errors;
  for (const char* id : {"edit.stroke", "filter.render.clouds", "filter.blur.average", "image.adjustments.equalize"})
    errors.push_back(message(h.execute(id, json())));
  if (old)
    ::setenv("QUORVANTIS_RAM_MB", saved.c_str(), 1);
  else
    ::unsetenv("QUORVANTIS_RAM_MB");
  for (const std::string& e : errors) EXPECT_NE(e.find("of memory but only"), std::string::npos) << e;
  EXPECT_EQ(h.active_state()->history.undo_states.size(), 0u);
}

// ---- the table and the composed commands ----

std::vector<std::pair<std::string, json>>& calls() {
  static std::vector<std::pair<std::string, json>> c;
  return c;
}

Reply record_transform(Session&, const json& p) {
  calls().emplace_back("edit.transform", p);
  return json{{"transformed", true}};
}
Reply record_crop(Session&, const json& p) {
  calls().emplace_back("image.crop", p);
  if (p.value("x", 0) == -99) return std::unexpected(failed("crop failed"));
  return json(nullptr);
}
// Pastes a 10 x 10 white square as a new active layer.
Reply fake_paste(Session& s, const json& p) {
  calls().emplace_back("edit.paste", p);
  doc::LayerId id;
  auto r =
      s.edit("Paste", [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
        doc::Layer l = doc::Layer::raster("Pasted", kRgba8);
        std::get<raster::Surface>(l.content).fill_rect(Rect{0, 0, 10, 10}, std::array<float, 4>{1, 1, 1, 1});
        id = d.insert_above(active, std::move(l));
        active = id;
        return {};
      });
  if (!r) return std::unexpected(r.error());
  return json{{"layer", id.value}};
}

const Registry& composing_registry() {
  static const Registry r([] {
    std::vector<CommandSpec> rows{
        CommandSpec{"edit.transform", "T", {}, "{}", &commands::always, &record_transform, std::nullopt, true},
        CommandSpec{"image.crop", "C", {}, "{}", &commands::always, &record_crop, std::nullopt, true},
        CommandSpec{"edit.paste", "P", {}, "{}", &commands::always, &fake_paste, std::nullopt, true},
    };
    for (const CommandSpec& built : commands::registry().specs) rows.push_back(built);
    return rows;
  }());
  return r;
}

TEST(ExtraTable, RowsAndEnabledTests) {
  const std::vector<CommandSpec> rows = extra_cmds::specs();
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_EQ(rows.front().id, "edit.stroke");
  EXPECT_EQ(rows[8].id, "select.reselect");
  EXPECT_EQ(rows.back().id, "filter.render.differenceClouds");
  const auto& all = commands::registry().specs;
  const auto at = std::find_if(all.begin(), all.end(), [](const CommandSpec& c) { return c.id == "edit.stroke"; });
  ASSERT_NE(at, all.end());
  EXPECT_EQ((at - 1)->id, "paint.gradient");

  Session none;
  for (const CommandSpec& c : rows) {
    const bool composed = c.id.starts_with("edit.transform.") || c.id.starts_with("edit.paste") ||
                          c.id == "image.revealAll" || c.id == "layer.rasterize.type";
    if (!composed) {
      EXPECT_EQ(c.enabled(none).error(), "no document open") << c.id;
    }
  }

  doc::Document d = document(1);
  d.layers.push_back(doc::Layer::create("adj", doc::adjust::Adjustment{}));
  Session s = session_with(d);
  EXPECT_EQ(extra_cmds::has_pixels(s).error(), "active layer is an Adjustment layer, not a pixel layer");
  EXPECT_EQ(extra_cmds::has_mask(s).error(), "the active layer has no layer mask");
  EXPECT_EQ(extra_cmds::has_clip_and_selection(s).error(), "the clipboard is empty");
  EXPECT_EQ(extra_cmds::has_background(s).error(), "the document has no Background layer");
  // Rows whose command is missing stay refused in the shipped table.
  for (const char* id : {"edit.transform.flipVertical", "edit.pasteSpecial.pasteInto", "image.revealAll"})
    EXPECT_EQ(s.disabled_reason_with(id, json()), "this command is not part of this build yet") << id;
}

TEST(TransformPresets, SendTheirMatrices) {
  doc::Document d = document(1);
  fill(std::get<raster::Surface>(d.layers[0].content), Rect{0, 0, 3, 2}, {1, 1, 1, 1});
  Session s = session_with(d);
  s.registry = &composing_registry();
  const std::uint64_t id = d.layers[0].id.value;
  const std::vector<std::pair<const char*, std::array<double, 6>>> cases{
      {"edit.transform.rotate180", {-1, 0, 0, -1, 3, 2}},   {"edit.transform.rotate90Cw", {0, 1, -1, 0, 3, -1}},
      {"edit.transform.rotate90Ccw", {0, -1, 1, 0, 1, 3}},  {"edit.transform.flipHorizontal", {-1, 0, 0, 1, 3, 0}},
      {"edit.transform.flipVertical", {1, 0, 0, -1, 0, 2}},
  };
  for (const auto& [cmd, m] : cases) {
    calls().clear();
    EXPECT_EQ(s.execute(cmd, json()).value(), (json{{"transformed", true}})) << cmd;
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].second, (json{{"layer", id}, {"matrix", m}, {"interpolation", "nearest"}})) << cmd;
  }
  Session empty = session_with(document(1));
  empty.registry = &composing_registry();
  EXPECT_EQ(message(empty.execute("edit.transform.flipHorizontal", json())), "nothing to transform");
}

TEST(RevealAll, CropsToEveryLayersPixels) {
  const auto with_layer = [](Rect r) {
    doc::Document d = document(1);
    fill(std::get<raster::Surface>(d.layers[0].content), r, {1, 1, 1, 1});
    d.layers[0].visible = false;
    return d;
  };
  Session inside = session_with(with_layer(Rect{0, 0, 10, 10}));
  inside.registry = &composing_registry();
  calls().clear();
  EXPECT_EQ(inside.execute("image.revealAll", json()).value(), (json{{"changed", false}}));
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(inside.active_state()->history.undo_states.size(), 0u);

  Session left = session_with(with_layer(Rect{-20, 5, 10, 10}));
  left.registry = &composing_registry();
  EXPECT_EQ(left.execute("image.revealAll", json()).value(), (json{{"changed", true}}));
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].second,
            (json{{"x", -20}, {"y", 0}, {"width", 532}, {"height", 256}, {"deleteCroppedPixels", false}}));

  const std::vector<std::pair<std::vector<Rect>, std::string>> too_big{
      {{Rect{-2000000000, 0, -1999999990, 10}, Rect{2000000000, 0, 2000000010, 10}},
       "Reveal All would make the canvas 4000000010 × 256 pixels; at most 300000 per side"},
      {{Rect{399990, 0, 400000, 10}}, "Reveal All would make the canvas 400000 × 256 pixels; at most 300000 per side"},
  };
  for (const auto& [rects, error] : too_big) {
    doc::Document d = document(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i)
      fill(std::get<raster::Surface>(d.layers[i].content), rects[i], {1, 1, 1, 1});
    Session s = session_with(d);
    s.registry = &composing_registry();
    calls().clear();
    EXPECT_EQ(message(s.execute("image.revealAll", json())), error);
    EXPECT_TRUE(calls().empty());
  }
}

TEST(PasteInto, PastesWithTheSelectionAsAnUnlinkedMask) {
  doc::Document d = document(1);
  d.selection = rect_selection(Rect{-10, 10, 30, 50});
  d.size = geom::Size{100, 100};
  for (bool outside : {false, true}) {
    Session s = session_with(d);
    s.registry = &composing_registry();
    s.clipboard = raster::Surface::create(kRgba8);
    calls().clear();
    const char* id = outside ? "edit.pasteSpecial.pasteOutside" : "edit.pasteSpecial.pasteInto";
    const json r = s.execute(id, json::object()).value();
    ASSERT_EQ(calls().size(), 1u);
    const std::string key = calls()[0].second["coalesce"].get<std::string>();
    EXPECT_TRUE(key.starts_with("pasteInto#"));
    EXPECT_EQ(calls()[0].second, (json{{"center", {10.0, 30.0}}, {"coalesce", key}, {"target", "pixels"}}));
    const doc::Layer& pasted = current(s).layers.back();
    EXPECT_EQ(r["layer"], pasted.id.value);
    ASSERT_TRUE(pasted.mask);
    EXPECT_TRUE(pasted.mask->enabled);
    EXPECT_FALSE(pasted.mask->linked);
    EXPECT_EQ(pasted.mask->value(5, 20), outside ? 0.0f : 1.0f);
    EXPECT_EQ(pasted.mask->value(50, 80), outside ? 1.0f : 0.0f);
    EXPECT_EQ(pasted.mask->value(-5, 20), 1.0f);  // selected inside; off the canvas, all selected outside
    // Paste, reveal and mask are one step.
    EXPECT_EQ(s.active_state()->history.undo_states.size(), 1u);
    EXPECT_EQ(s.active_state()->history.current_label, outside ? "Paste Outside" : "Paste Into");
  }
  Session s = session_with(d);
  s.registry = &composing_registry();
  s.clipboard = raster::Surface::create(kRgba8);
  s.execute("edit.pasteSpecial.pasteInto", json{{"center", "anything"}}).value();
  EXPECT_EQ(calls().back().second["center"], "anything");
}

}  // namespace
}  // namespace qv_engine
