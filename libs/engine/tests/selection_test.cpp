// Select All, Deselect, Inverse, the marquee and Clear.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/raster/mask.h"

namespace qv_engine {
namespace {

// A session with one w x h RGB document.
Session with_doc(std::uint32_t w = 64, std::uint32_t h = 32, std::size_t layers = 1) {
  Session s;
  doc::Document d = doc::Document::create("sel", w, h, color::ColorMode::Rgb, color::SampleType::U8);
  for (std::size_t i = 0; i < layers; ++i) d.layers.push_back(doc::Layer::raster("L" + std::to_string(i), kRgba8));
  s.add_document(std::move(d), std::nullopt);
  return s;
}

const std::optional<raster::Surface>& selection(const Session& s) { return s.active_state()->document()->selection; }

float sel_at(const Session& s, std::int32_t x, std::int32_t y) {
  if (!selection(s)) return 0.0f;
  float v = 0.0f;
  selection(s)->read_pixel(x, y, std::span<float>(&v, 1));
  return v;
}

Reply marquee(Session& s, const char* params) { return s.execute("select.rect", json::parse(params)); }

TEST(Marquee, Rectangles) {
  Session s = with_doc(100, 100);
  ASSERT_TRUE(marquee(s, R"({"x":-50,"y":-50,"width":100,"height":100})"));
  EXPECT_EQ(compose::bounds::content_bounds(*selection(s)), (geom::Rect{0, 0, 50, 50}));
  EXPECT_EQ(s.active_state()->history.current_label, "Rectangular Marquee");

  ASSERT_TRUE(marquee(s, R"({"x":40,"y":40,"width":20,"height":20,"mode":"add"})"));
  EXPECT_EQ(compose::bounds::content_bounds(*selection(s)), (geom::Rect{0, 0, 60, 60}));
  ASSERT_TRUE(marquee(s, R"({"x":0,"y":0,"width":45,"height":45,"mode":"subtract"})"));
  EXPECT_EQ(sel_at(s, 10, 10), 0.0f);
  EXPECT_EQ(sel_at(s, 47, 47), 1.0f);
  ASSERT_TRUE(marquee(s, R"({"x":0,"y":0,"width":48,"height":48,"mode":"intersect"})"));
  EXPECT_EQ(compose::bounds::content_bounds(*selection(s)), (geom::Rect{0, 45, 48, 48}).union_({45, 0, 48, 48}));

  // Unknown mode names, capitals included, replace.
  ASSERT_TRUE(marquee(s, R"({"x":1,"y":1,"width":2,"height":2,"mode":"Add"})"));
  EXPECT_EQ(compose::bounds::content_bounds(*selection(s)), (geom::Rect{1, 1, 3, 3}));
  ASSERT_TRUE(marquee(s, R"({"x":1,"y":1,"width":0,"height":2})"));
  EXPECT_FALSE(selection(s));
  ASSERT_TRUE(marquee(s, R"({"x":1,"y":1,"width":5,"height":5,"mode":"subtract"})"));
  EXPECT_FALSE(selection(s));
  ASSERT_TRUE(marquee(s, R"({"x":1,"y":1,"width":5,"height":5,"mode":"intersect"})"));
  EXPECT_FALSE(selection(s));
}

TEST(Marquee, ParameterErrors) {
  Session s = with_doc();
  EXPECT_EQ(marquee(s, R"({"x":0,"width":1,"height":1})").error().message(),
            "invalid parameters for `select.rect`: missing `y`");
  EXPECT_EQ(marquee(s, R"({"x":0,"y":0,"width":"1","height":1})").error().message(),
            "invalid parameters for `select.rect`: missing `width`");
  EXPECT_EQ(marquee(s, R"({"x":0,"y":0,"width":2147483648,"height":1})").error().message(),
            "invalid parameters for `select.rect`: `width` = 2147483648 is outside the 32-bit coordinate range");
  EXPECT_EQ(s.active_state()->revision, 1u);
  Session empty;
  EXPECT_TRUE(commands::find("select.rect")->run(empty, json::parse(R"({"x":0,"y":0,"width":1,"height":1})"))
                  .error()
                  .is<EngineError::NoDocument>());
}

TEST(Marquee, Ellipses) {
  Session s = with_doc(20, 20);
  ASSERT_TRUE(marquee(s, R"({"x":0,"y":0,"width":10,"height":10,"ellipse":true})"));
  EXPECT_EQ(s.active_state()->history.current_label, "Elliptical Marquee");
  EXPECT_EQ(sel_at(s, 0, 0), 0.0f);
  EXPECT_EQ(sel_at(s, 4, 4), 1.0f);
  EXPECT_EQ(sel_at(s, 5, 5), 1.0f);
  bool partial = false;
  for (std::int32_t y = 0; y < 10; ++y)
    for (std::int32_t x = 0; x < 10; ++x) {
      const float v = sel_at(s, x, y);
      // 8-bit coverage of a multiple of 1/16.
      EXPECT_NEAR(std::round(v * 16.0f), v * 16.0f, 16.0f / 255.0f) << x << "," << y;
      partial = partial || (v > 0.0f && v < 1.0f);
    }
  EXPECT_TRUE(partial);

  ASSERT_TRUE(marquee(s, R"({"x":0,"y":0,"width":10,"height":10,"ellipse":true,"antiAlias":false})"));
  for (std::int32_t y = 0; y < 10; ++y)
    for (std::int32_t x = 0; x < 10; ++x) {
      const float v = sel_at(s, x, y);
      EXPECT_TRUE(v == 0.0f || v == 1.0f);
    }
  EXPECT_EQ(sel_at(s, 0, 4), 1.0f);
  EXPECT_EQ(sel_at(s, 0, 0), 0.0f);
}

TEST(Marquee, Feather) {
  Session s = with_doc(64, 64);
  ASSERT_TRUE(marquee(s, R"({"x":16,"y":16,"width":32,"height":32,"feather":4})"));
  EXPECT_GT(sel_at(s, 14, 32), 0.0f);
  EXPECT_LT(sel_at(s, 16, 32), 1.0f);
  EXPECT_EQ(sel_at(s, 32, 32), 1.0f);
  // A radius past the limit feathers by 1000.
  Session limit = with_doc(256, 256), most = with_doc(256, 256);
  ASSERT_TRUE(marquee(limit, R"({"x":0,"y":0,"width":256,"height":256,"feather":5000})"));
  ASSERT_TRUE(marquee(most, R"({"x":0,"y":0,"width":256,"height":256,"feather":1000})"));
  ASSERT_TRUE(selection(most));
  EXPECT_EQ(*selection(limit), *selection(most));
}

// A feather too small to blur (deviation below 0.1) still takes the
// feathered route; every mode must combine soft edges there exactly as the
// unfeathered route does.
TEST(Marquee, FeatheredAndUnfeatheredRoutesCombineAlike) {
  const char* const modes[] = {"replace", "add", "subtract", "intersect"};
  for (const char* mode : modes) {
    std::optional<raster::Surface> results[2];
    for (int route = 0; route < 2; ++route) {
      Session s = with_doc(40, 40);
      ASSERT_TRUE(marquee(s, R"({"x":2,"y":3,"width":24,"height":21,"ellipse":true})"));
      const std::string params = fmt::format(
          R"({{"x":9,"y":7,"width":25,"height":26,"ellipse":true,"mode":"{}","feather":{}}})", mode, route ? 0.1 : 0);
      ASSERT_TRUE(marquee(s, params.c_str()));
      results[route] = selection(s);
    }
    ASSERT_EQ(results[0].has_value(), results[1].has_value()) << mode;
    if (!results[0]) continue;
    const auto plain = results[0]->to_interleaved(geom::Rect{0, 0, 40, 40}).value();
    const auto feathered = results[1]->to_interleaved(geom::Rect{0, 0, 40, 40}).value();
    const auto diff = std::mismatch(plain.begin(), plain.end(), feathered.begin());
    EXPECT_TRUE(diff.first == plain.end()) << mode << " differs first at pixel " << (diff.first - plain.begin())
                                           << ": " << int(*diff.first) << " vs " << int(*diff.second);
  }
}

TEST(Selection, AllDeselectInverse) {
  Session s = with_doc(1, 1);
  ASSERT_TRUE(s.execute("select.all", json()));
  EXPECT_EQ(sel_at(s, 0, 0), 1.0f);
  ASSERT_TRUE(s.execute("select.inverse", json()));
  ASSERT_TRUE(selection(s));
  EXPECT_TRUE(selection(s)->tiles().empty());
  EXPECT_TRUE(s.is_enabled("select.deselect"));
  ASSERT_TRUE(s.execute("select.inverse", json()));
  EXPECT_EQ(sel_at(s, 0, 0), 1.0f);
  ASSERT_TRUE(s.execute("select.deselect", json()));
  EXPECT_FALSE(selection(s));
  EXPECT_EQ(s.active_state()->history.entries(),
            (std::vector<std::string>{"Open", "Select All", "Inverse", "Inverse", "Deselect"}));
}

TEST(Clear, BackgroundTakesTheBackgroundColourOtherLayersTurnTransparent) {
  Session s;
  ASSERT_TRUE(s.execute("file.new", json::parse(R"({"width":8,"height":8,"background":"#ff0000"})")));
  ASSERT_TRUE(s.execute("tools.setColors", json::parse(R"({"background":"#0000ff"})")));
  ASSERT_TRUE(marquee(s, R"({"x":0,"y":0,"width":4,"height":8})"));
  ASSERT_TRUE(s.execute("edit.clear", json()));
  const raster::Surface& bg = *s.active_state()->document()->layers[0].surface();
  EXPECT_EQ(bg.rgba(1, 1), (raster::Rgba{0, 0, 1, 1}));
  EXPECT_EQ(bg.rgba(6, 1), (raster::Rgba{1, 0, 0, 1}));

  // An ordinary layer becomes transparent, partly where the selection is soft.
  auto r = s.edit("Paint", [](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
    doc::Layer l = doc::Layer::raster("top", d.layer_format());
    const float red[4] = {1, 0, 0, 1};
    auto& surface = std::get<raster::Surface>(l.content);
    surface.fill_rect(geom::Rect{0, 0, 8, 8}, red);
    active = l.id;
    d.layers.push_back(std::move(l));
    return {};
  });
  ASSERT_TRUE(r);
  auto half = s.edit("Half", [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    raster::Surface m = raster::mask::empty();
    const float v = 128.0f / 255.0f;
    m.fill_rect(geom::Rect{0, 0, 2, 8}, std::span<const float>(&v, 1));
    d.selection = std::move(m);
    return {};
  });
  ASSERT_TRUE(half);
  ASSERT_TRUE(s.execute("edit.clear", json()));
  const raster::Surface& top = *s.active_state()->document()->layers[1].surface();
  EXPECT_NEAR(top.rgba(0, 0)[3], 127.0f / 255.0f, 1e-6f);
  EXPECT_EQ(top.rgba(5, 0), (raster::Rgba{1, 0, 0, 1}));
}

TEST(Clear, RefusesLockedAndMissingLayers) {
  Session s = with_doc(4, 4);
  EXPECT_TRUE(s.execute("edit.clear", json::parse(R"({"layer":999999})")).error().is<EngineError::NoSuchLayer>());
  auto lock = s.edit("Lock", [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    d.layers[0].locks.pixels = true;
    return {};
  });
  ASSERT_TRUE(lock);
  EXPECT_EQ(s.execute("edit.clear", json()).error().message(),
            "Could not complete your request because the layer \"L0\" is locked");
}

}  // namespace
}  // namespace qv_engine
