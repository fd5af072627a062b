// Layer routines shared by handlers (paint targets, enabled tests, masks,
// clipping, stacking, copies) and the pixel routines.

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/engine/pixels.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/raster/mask.h"

namespace qv_engine {
namespace {

using commands::paint_surface;

// A session over `d`, the topmost layer active.
Session over(doc::Document d) {
  Session s;
  s.add_document(std::move(d), std::nullopt);
  return s;
}

doc::Layer text_layer() {
  doc::TextLayer t;
  t.text = "hi";
  return doc::Layer::create("T", std::move(t));
}

TEST(PaintSurface, LocksAndMasks) {
  doc::Document d = document(0);
  doc::Layer inner = doc::Layer::raster("inner", kRgba8);
  inner.mask = doc::LayerMask::reveal_all();
  const doc::LayerId id = inner.id;
  doc::GroupContent g;
  g.children.push_back(std::move(inner));
  doc::Layer group = doc::Layer::create("G", std::move(g));
  group.locks.pixels = true;
  d.layers.push_back(std::move(group));
  d.layers.push_back(text_layer());

  EXPECT_EQ(paint_surface(d, id, json()).error().message(),
            "Could not complete your request because the layer \"inner\" is locked");
  EXPECT_TRUE(paint_surface(d, id, json{{"target", "mask"}}));
  EXPECT_FALSE(paint_surface(d, id, json{{"target", "Mask"}}));
  EXPECT_EQ(paint_surface(d, d.layers[1].id, json()).error().message(), "not a pixel layer");
  EXPECT_EQ(paint_surface(d, d.layers[1].id, json{{"target", "mask"}}).error().message(), "layer has no mask");
  EXPECT_TRUE(paint_surface(d, doc::LayerId{123456789}, json()).error().is<EngineError::NoSuchLayer>());
}

TEST(EnabledTests, SharedByManyRows) {
  Session none;
  Session empty = over(document(0));
  Session pixels = over(document(1));
  doc::Document typed = document(1);
  typed.layers.push_back(text_layer());
  typed.selection = raster::mask::empty();
  Session text = over(std::move(typed));
  const std::string ok = "ok";
  const auto reason = [&](EnabledTest test, const Session& s) { return test(s) ? ok : test(s).error(); };
  struct Case {
    const char* name;
    EnabledTest test;
    std::string none, empty, pixels, text;
  };
  const Case cases[] = {
      {"has_document", &commands::has_document, "no document open", ok, ok, ok},
      {"has_layer", &commands::has_layer, "no document open", "no active layer", ok, ok},
      {"has_pixel_layer", &commands::has_pixel_layer, "no document open", "no active layer", ok,
       "active layer is a Type layer, not a pixel layer"},
      {"has_selection", &commands::has_selection, "no selection", "no selection", "no selection", ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reason(c.test, none), c.none) << c.name;
    EXPECT_EQ(reason(c.test, empty), c.empty) << c.name;
    EXPECT_EQ(reason(c.test, pixels), c.pixels) << c.name;
    EXPECT_EQ(reason(c.test, text), c.text) << c.name;
  }
}

TEST(EnabledTests, PaintableAndPixelOrChannel) {
  doc::Document d = document(0);
  d.layers.push_back(text_layer());
  Session s = over(d);
  EXPECT_EQ(commands::has_paintable(s).error(), "active layer is a Type layer without a mask");
  EXPECT_EQ(commands::has_pixel_or_channel(s).error(), "active layer is a Type layer, not a pixel layer");
  EXPECT_EQ(commands::has_pixel_layer(s).error(), "active layer is a Type layer, not a pixel layer");

  auto r = s.edit("Mask", [](doc::Document& doc_, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc_.layers[0].mask = doc::LayerMask::hide_all();
    doc_.channels.push_back(doc::AlphaChannel{"Alpha 1", raster::mask::empty(), {}, {}, 0.5f, {}});
    return {};
  });
  ASSERT_TRUE(r);
  EXPECT_TRUE(commands::has_paintable(s));
  EXPECT_FALSE(commands::has_pixel_or_channel(s));
  s.active_state()->channel_view.target = ChannelTarget{ChannelTargetKind::Alpha, 0};
  EXPECT_TRUE(commands::has_pixel_or_channel(s));

  Session none;
  EXPECT_EQ(commands::has_paintable(none).error(), "no document open");
  doc::Document adj = document(0);
  adj.layers.push_back(doc::Layer::create("A", doc::adjust::Adjustment(doc::adjust::Invert{})));
  Session a = over(adj);
  EXPECT_EQ(commands::has_pixel_or_channel(a).error(), "active layer is an Adjustment layer, not a pixel layer");
}

TEST(Clipping, SelectedLayersAndExplicitLayer) {
  Session s = over(document(3));
  DocState& st = *s.active_state();
  const auto id = ids(*st.document());
  st.active = id[2];
  st.selected = {id[2], id[0], id[1]};
  EXPECT_EQ(s.execute("layer.createClippingMask", json()).value(),
            json({{"layers", json::array({id[1].value, id[2].value})}}));
  const auto clipped = [&] {
    std::vector<bool> out;
    for (const doc::Layer& l : s.active_state()->document()->layers) out.push_back(l.clipped);
    return out;
  };
  EXPECT_EQ(clipped(), (std::vector<bool>{false, true, true}));
  ASSERT_TRUE(s.execute("layer.releaseClippingMask", json()));
  EXPECT_EQ(clipped(), (std::vector<bool>{false, false, false}));

  s.active_state()->selected = {id[0]};
  s.active_state()->active = id[0];
  ASSERT_TRUE(s.execute("layer.createClippingMask", json()));
  EXPECT_EQ(clipped(), (std::vector<bool>{true, false, false}));
  s.active_state()->active = id[2];
  s.active_state()->selected = {id[2], id[1]};
  EXPECT_EQ(s.execute("layer.createClippingMask", json{{"layer", nullptr}}).value(),
            json({{"layers", json::array({id[2].value})}}));
  EXPECT_TRUE(s.execute("layer.createClippingMask", json{{"layer", 99999999}}).error().is<EngineError::NoSuchLayer>());
  EXPECT_EQ(s.active_state()->history.entries().back(), "Create Clipping Mask");
}

TEST(Arrange, MovesWithinItsListAndRefusesAtTheEnd) {
  Session s = over(document(4));
  const auto id = ids(*s.active_state()->document());
  const std::size_t steps = s.active_state()->history.undo_states.size();
  EXPECT_EQ(s.execute("layer.arrange.bringToFront", json()).error().message(), "layer can't move further");
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps);

  ASSERT_TRUE(s.execute("layer.arrange.sendToBack", json()));
  EXPECT_EQ(ids(*s.active_state()->document()), (std::vector<doc::LayerId>{id[3], id[0], id[1], id[2]}));
  ASSERT_TRUE(s.execute("layer.arrange.bringForward", json()));
  EXPECT_EQ(ids(*s.active_state()->document()), (std::vector<doc::LayerId>{id[0], id[3], id[1], id[2]}));
  ASSERT_TRUE(s.execute("layer.arrange.bringToFront", json{{"layer", id[0].value}}));
  EXPECT_EQ(ids(*s.active_state()->document()), (std::vector<doc::LayerId>{id[3], id[1], id[2], id[0]}));
  EXPECT_EQ(s.active_state()->history.current_label, "Arrange");
  EXPECT_EQ(s.active_state()->active, id[3]);
}

TEST(Masks, SetMaskTurnsTheBackgroundIntoALayer) {
  Session s;
  ASSERT_TRUE(s.execute("file.new", json::parse(R"({"width":4,"height":4})")));
  ASSERT_TRUE(s.execute("layer.layerMask.delete", json()));
  EXPECT_EQ(s.active_state()->document()->layers[0].name, "Background");
  ASSERT_TRUE(s.execute("layer.layerMask.revealAll", json()));
  const doc::Layer& l = s.active_state()->document()->layers[0];
  EXPECT_EQ(l.name, "Layer 0");
  EXPECT_FALSE(l.locks.transparency || l.locks.position);
  ASSERT_TRUE(l.mask);
  EXPECT_EQ(l.mask->surface.default_pixel(), std::vector<float>{1.0f});
  EXPECT_EQ(s.active_state()->history.current_label, "Add Layer Mask");

  EXPECT_FALSE(s.is_enabled("layer.layerMask.revealSelection"));
  ASSERT_TRUE(s.execute("select.all", json()));
  ASSERT_TRUE(s.execute("layer.layerMask.revealSelection", json()));
  EXPECT_EQ(s.active_state()->document()->layers[0].mask->surface, *s.active_state()->document()->selection);
  ASSERT_TRUE(s.execute("layer.layerMask.hideAll", json()));
  EXPECT_EQ(s.active_state()->document()->layers[0].mask->surface.default_pixel(), std::vector<float>{0.0f});
  ASSERT_TRUE(s.execute("layer.layerMask.delete", json()));
  EXPECT_FALSE(s.active_state()->document()->layers[0].mask);
  EXPECT_EQ(s.active_state()->history.current_label, "Delete Layer Mask");
}

TEST(Masks, MaskOfANewLayer) {
  doc::Document d = document(0);
  doc::vector::Path work;
  work.subpaths.push_back(doc::vector::Subpath{true, {doc::vector::Knot{{1, 2}, {1, 2}, {1, 2}, false}}, {}});
  d.work_path = work;
  d.paths.push_back(doc::vector::NamedPath{"Saved", doc::vector::Path{}, nullptr});
  const auto run = [&](const json& params) {
    doc::Layer l = doc::Layer::raster("new", kRgba8);
    auto r = commands::mask_new_layer(d, l, params, "layer.newFillLayer.solidColor");
    return std::make_pair(std::move(l), r);
  };
  for (const char* path : {"WORK", "", "Work Path"}) {
    auto [l, r] = run(json{{"path", path}});
    ASSERT_TRUE(r) << path;
    ASSERT_TRUE(l.vector_mask) << path;
    EXPECT_EQ(l.vector_mask->path, work);
  }
  EXPECT_TRUE(run(json{{"path", "Saved"}}).first.vector_mask);
  EXPECT_EQ(run(json{{"path", "Other"}}).second.error().message(),
            "invalid parameters for `layer.newFillLayer.solidColor`: no path named \"Other\"");
  EXPECT_EQ(run(json{{"path", json::object()}}).second.error().message(),
            "invalid parameters for `layer.newFillLayer.solidColor`: path needs `subpaths`");
  auto [from_json, ok] = run(json{{"path", json::parse(R"({"subpaths":[{"knots":[[0,0],[10,0],[10,10]]}]})")}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(from_json.vector_mask->path.subpaths[0].knots.size(), 3u);
  EXPECT_TRUE(from_json.vector_mask->path.subpaths[0].closed);

  auto [no_sel, r1] = run(json{{"path", nullptr}});
  EXPECT_TRUE(r1 && !no_sel.mask && !no_sel.vector_mask);
  d.selection = raster::mask::empty();
  auto [with_sel, r2] = run(json());
  EXPECT_TRUE(r2 && with_sel.mask);
  d.work_path.reset();
  EXPECT_EQ(run(json{{"path", "work"}}).second.error().message(),
            "invalid parameters for `layer.newFillLayer.solidColor`: no work path");
}

TEST(LayerCopy, BackgroundCopyIsUnlocked) {
  Session s;
  ASSERT_TRUE(s.execute("file.new", json::parse(R"({"width":4,"height":4})")));
  doc::Document d = *s.active_state()->document();
  const doc::Layer& bg = d.layers[0];
  auto copy = commands::layer_copy(d, bg.id);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->id, bg.id);
  EXPECT_EQ(copy->name, "Background copy");
  EXPECT_EQ(copy->locks, doc::Locks{});
  d.layers.push_back(doc::Layer::raster("L", kRgba8));
  d.layers.back().locks.position = true;
  EXPECT_TRUE(commands::layer_copy(d, d.layers.back().id)->locks.position);
  EXPECT_TRUE(commands::layer_copy(d, doc::LayerId{987654321}).error().is<EngineError::NoSuchLayer>());
}

TEST(Translate, UnlinkedMaskStays) {
  doc::Layer l = doc::Layer::raster("L", kRgba8);
  const float px[4] = {1, 1, 1, 1};
  std::get<raster::Surface>(l.content).write_pixel(0, 0, px);
  l.mask = doc::LayerMask::hide_all();
  const float one = 1.0f;
  l.mask->surface.write_pixel(0, 0, std::span<const float>(&one, 1));
  l.mask->linked = false;
  ASSERT_TRUE(commands::translate_layer(l, 3, 2));
  EXPECT_EQ(l.surface()->rgba(3, 2), (raster::Rgba{1, 1, 1, 1}));
  EXPECT_EQ(l.mask->surface.content_bounds(), (geom::Rect{0, 0, 1, 1}));
}

TEST(MoveItem, ClampsToTheEnd) {
  std::vector<int> v{1, 2, 3};
  commands::move_item(v, 0, 99);
  EXPECT_EQ(v, (std::vector<int>{2, 3, 1}));
  commands::move_item(v, 2, 0);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));
  commands::move_item(v, 5, 0);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));
}

// One-pixel surfaces for the pixel routines.
raster::Surface pixel(const raster::Rgba& c) {
  raster::Surface s = raster::Surface::create(kRgba8);
  s.write_pixel(0, 0, c);
  return s;
}

raster::Surface coverage(float c) {
  raster::Surface m = raster::mask::empty();
  m.write_pixel(0, 0, std::span<const float>(&c, 1));
  return m;
}

TEST(Pixels, FillAndClear) {
  const geom::Rect one{0, 0, 1, 1};
  const raster::Surface half = coverage(0.5f);
  const float h = 128.0f / 255.0f;  // the 8-bit half
  const struct {
    raster::Rgba start;
    bool keep_alpha;
    raster::Rgba expected;
  } fills[] = {
      {{1, 0, 0, 1}, false, {1 - h, 0, h, 1}},
      {{0, 0, 0, 0}, false, {0, 0, 1, h}},
      {{0, 0, 0, 0}, true, {0, 0, 1, 0}},
  };
  for (const auto& c : fills) {
    raster::Surface s = pixel(c.start);
    pixels::fill_surface(s, one, {0, 0, 1, 1}, &half, c.keep_alpha);
    const raster::Rgba got = s.rgba(0, 0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], 1.0f / 255.0f) << k;
  }

  raster::Surface opaque = pixel({0.2f, 0.4f, 0.6f, 1});
  const raster::Surface quarter = coverage(0.25f);
  pixels::clear_surface(opaque, one, &quarter);
  EXPECT_NEAR(opaque.rgba(0, 0)[3], 0.75f, 1.0f / 255.0f);
  EXPECT_NEAR(opaque.rgba(0, 0)[0], 0.2f, 1.0f / 255.0f);
  pixels::clear_surface(opaque, one, nullptr);
  EXPECT_TRUE(opaque.tiles().empty());

  raster::Surface no_alpha = raster::Surface::create({color::ColorMode::Rgb, color::SampleType::U8, false});
  no_alpha.write_pixel(0, 0, std::array<float, 3>{1, 1, 1});
  const raster::Surface before = no_alpha;
  pixels::clear_surface(no_alpha, one, nullptr);
  EXPECT_EQ(no_alpha, before);
}

TEST(Pixels, AdjustedBlendsByCoverage) {
  raster::Surface s = pixel({1, 1, 1, 1});
  const raster::Surface half = coverage(0.5f);
  const doc::adjust::Adjustment invert = doc::adjust::Invert{};
  const std::vector<float> out = pixels::adjusted(s, {0, 0, 1, 1}, invert, &half, color::ColorMode::Rgb);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NEAR(out[0], 1.0f - 128.0f / 255.0f, 1e-6f);
  EXPECT_EQ(out[3], 1.0f);

  raster::Surface empty = raster::Surface::create(kRgba8);
  pixels::adjust_surface(empty, invert, nullptr, color::ColorMode::Rgb);
  EXPECT_TRUE(empty.tiles().empty());
}

TEST(DestructiveAdjust, MaskWithoutSelectionInvertsItsDefault) {
  doc::Document d = document(1);
  d.layers[0].mask = doc::LayerMask::hide_all();
  Session s = over(d);
  ASSERT_TRUE(commands::destructive_adjust(s, "Invert", doc::adjust::Invert{}, json{{"target", "mask"}}));
  EXPECT_EQ(s.active_state()->document()->layers[0].mask->surface.default_pixel(), std::vector<float>{1.0f});
  EXPECT_EQ(s.active_state()->history.current_label, "Invert");

  // The active layer is adjusted whatever "layer" says; an empty layer still
  // makes a step.
  const std::size_t steps = s.active_state()->history.undo_states.size();
  ASSERT_TRUE(commands::destructive_adjust(s, "Invert", doc::adjust::Invert{}, json{{"layer", 1}}));
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps + 1);
  EXPECT_EQ(commands::destructive_adjust(s, "Invert", doc::adjust::Invert{}, json{{"target", json{{"channel", 2}}}})
                .error()
                .message(),
            "no alpha channel 2 (document has 0)");
  EXPECT_EQ(
      commands::destructive_adjust(s, "Invert", doc::adjust::Invert{}, json{{"target", "quickMask"}}).error().message(),
      "not in Quick Mask mode");
}

TEST(DestructiveAdjust, AdjustmentFromParams) {
  EXPECT_TRUE(std::holds_alternative<doc::adjust::HueSaturation>(
      commands::adjustment_from_params("hueSaturation", json{{"hue", "bad"}})));
  EXPECT_TRUE(std::holds_alternative<doc::adjust::Invert>(commands::adjustment_from_params("nonsense", json())));
}

}  // namespace
}  // namespace qv_engine
