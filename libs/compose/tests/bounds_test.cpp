#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "compose_test_support.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/compose/effects.h"

namespace quorvantis::compose::test {
namespace bounds_test {

doc::effects::Effect drop_shadow(float distance, float size) {
  doc::effects::Shadow s;
  s.common.enabled = true;
  s.distance = distance;
  s.size = size;
  return doc::effects::Effect{std::in_place_index<doc::effects::kDropShadow>, s};
}

Layer solid_fill(Px rgba) {
  return Layer::create("fill", doc::Fill{color::Color{ColorMode::Rgb, {rgba[0], rgba[1], rgba[2], 0}, rgba[3]}});
}

TEST(ContentBounds, ScansEachTileOnce) {
  raster::Surface s = raster::Surface::create(kRgba8);
  EXPECT_EQ(bounds::content_bounds(s), Rect{});
  s.fill_rect({0, 0, 512, 256}, std::vector<float>{0, 0, 0, 0});  // tiles of default pixels only
  EXPECT_EQ(bounds::content_bounds(s), Rect{});
  s.write_pixel(300, 5, std::vector<float>{1, 0, 0, 1});
  EXPECT_EQ(bounds::content_bounds(s), (Rect{300, 5, 301, 6}));
  const auto scans = bounds::testing::scans();
  EXPECT_EQ(bounds::content_bounds(s), (Rect{300, 5, 301, 6}));
  EXPECT_EQ(bounds::testing::scans(), scans);
  // Painting rescans only the painted tile.
  s.write_pixel(10, 200, std::vector<float>{1, 0, 0, 1});
  EXPECT_EQ(bounds::content_bounds(s), (Rect{10, 5, 301, 201}));
  EXPECT_EQ(bounds::testing::scans(), scans + 1);
  // Negative tiles give negative bounds.
  raster::Surface neg = raster::Surface::create(kRgba8);
  neg.write_pixel(-256, -1, std::vector<float>{0, 1, 0, 1});
  EXPECT_EQ(bounds::content_bounds(neg), (Rect{-256, -1, -255, 0}));
}

// Workers asking for the bounds of different surfaces scan side by side:
// each scan waits in the hook until the other one has started too, which a
// scan made under the cache's lock would keep from happening.
TEST(ContentBounds, ConcurrentScansOverlap) {
  std::mutex mutex;
  std::condition_variable arrived;
  int started = 0;
  std::atomic<int> met{0};
  bounds::testing::set_before_scan([&] {
    std::unique_lock lock(mutex);
    ++started;
    arrived.notify_all();
    // The bound only keeps a serialised cache from hanging the test.
    if (arrived.wait_for(lock, std::chrono::seconds(20), [&] { return started >= 2; })) ++met;
  });
  raster::Surface a = raster::Surface::create(kRgba8), b = raster::Surface::create(kRgba8);
  a.write_pixel(7, 9, std::vector<float>{1, 0, 0, 1});
  b.write_pixel(300, 2, std::vector<float>{0, 1, 0, 1});
  Rect ra, rb;
  std::thread first([&] { ra = bounds::content_bounds(a); });
  std::thread second([&] { rb = bounds::content_bounds(b); });
  first.join();
  second.join();
  bounds::testing::set_before_scan(nullptr);
  EXPECT_EQ(met.load(), 2);
  EXPECT_EQ(ra, (Rect{7, 9, 8, 10}));
  EXPECT_EQ(rb, (Rect{300, 2, 301, 3}));
}

TEST(ContentBounds, SharedTileWithAnotherDefaultPixel) {
  raster::Surface a = raster::Surface::create({ColorMode::Grayscale, SampleType::U8, false});
  a.fill_rect({0, 0, 256, 256}, std::vector<float>{1.0f});
  raster::Surface b = raster::Surface::with_default({ColorMode::Grayscale, SampleType::U8, false},
                                                    std::vector<float>{1.0f});
  b.insert_tile({0, 0}, a.tiles().begin()->second);
  EXPECT_EQ(bounds::content_bounds(a), (Rect{0, 0, 256, 256}));
  EXPECT_EQ(bounds::content_bounds(b), Rect{});
  EXPECT_EQ(bounds::content_bounds(a), (Rect{0, 0, 256, 256}));
}

TEST(LayerBounds, ByContentAndOptions) {
  Layer l = raster_layer("r", solid(kRgba8, {100, 100, 200, 200}, {1, 1, 1, 1}));
  const Rect canvas{0, 0, 150, 1000};
  EXPECT_EQ(layer_bounds(l, canvas), (Rect{100, 100, 200, 200}));
  EXPECT_EQ(composite_bounds(l, canvas), (Rect{100, 100, 150, 200}));
  l.effects.items.push_back(drop_shadow(10, 8));  // margin ceil(18) + 2 = 20
  EXPECT_EQ(effects::margin(l), 20);
  EXPECT_EQ(composite_bounds(l, canvas), (Rect{80, 80, 150, 220}));
  l.advanced.transparency_shapes = false;
  EXPECT_EQ(layer_bounds(l, canvas), canvas);
  // Adjustments cover nothing of their own; fills cover the clip.
  EXPECT_EQ(layer_bounds(Layer::create("a", doc::adjust::Adjustment{doc::adjust::Invert{}}), canvas), Rect{});
  EXPECT_EQ(composite_bounds(Layer::create("a", doc::adjust::Adjustment{doc::adjust::Invert{}}), canvas), Rect{});
  EXPECT_EQ(layer_bounds(solid_fill({1, 0, 0, 1}), canvas), canvas);
}

TEST(LayerBounds, Groups) {
  const Rect canvas{0, 0, 1000, 1000};
  Layer opaque = Layer::create("opaque", raster::Surface::with_default({ColorMode::Rgb, SampleType::U8, false},
                                                                       std::vector<float>{1, 1, 1}));
  EXPECT_FALSE(transparent_outside(opaque));
  EXPECT_FALSE(composite_bounds(opaque, canvas));
  EXPECT_FALSE(empty_in(opaque, {5000, 5000, 5001, 5001}));
  Layer g = group_layer("g", {opaque});
  EXPECT_FALSE(composite_bounds(g, canvas));
  g.group()->children[0].visible = false;
  EXPECT_EQ(composite_bounds(g, canvas), Rect{});
  g.group()->children.push_back(raster_layer("r", solid(kRgba8, {10, 20, 30, 40}, {1, 1, 1, 1})));
  EXPECT_EQ(composite_bounds(g, canvas), (Rect{10, 20, 30, 40}));
  EXPECT_EQ(layer_bounds(g, canvas), (Rect{10, 20, 30, 40}));
}

TEST(LayerBounds, EmptyIn) {
  raster::Surface s = raster::Surface::create(kRgba8);
  s.write_pixel(256, 0, std::vector<float>{1, 1, 1, 1});
  const Layer l = raster_layer("r", s);
  EXPECT_TRUE(empty_in(l, {0, 0, 256, 256}));
  EXPECT_FALSE(empty_in(l, {0, 0, 257, 1}));
  EXPECT_TRUE(empty_in(Layer::create("t", doc::TextLayer{}), {0, 0, 10, 10}));
  EXPECT_FALSE(empty_in(solid_fill({1, 1, 1, 1}), {0, 0, 10, 10}));
}

TEST(LayerBounds, ShapeWithEffectsUsesThePath) {
  doc::vector::ShapeLayer shape;
  shape.path = rect_path(10.5, 20.25, 30.75, 40.5);
  shape.fill = doc::Fill{color::Color{}};
  shape.stroke = doc::vector::ShapeStroke{};
  shape.stroke->align = doc::vector::StrokeAlign::Inside;
  Layer l = Layer::create("shape", shape);
  l.effects.items.push_back(drop_shadow(1, 1));
  EXPECT_EQ(layer_bounds(l, {0, 0, 100, 100}), (Rect{10, 20, 30, 40}));
  std::get<doc::vector::ShapeLayer>(l.content).stroke->align = doc::vector::StrokeAlign::Center;
  EXPECT_EQ(layer_bounds(l, {0, 0, 100, 100}), Rect{});
}

TEST(Occlusion, OpaqueFillsOnly) {
  Layer f = solid_fill({1, 0, 0, 1});
  EXPECT_TRUE(occludes_below(f, ColorMode::Rgb));
  struct Case {
    const char* name;
    std::function<void(Layer&)> change;
    bool occludes;
  };
  const Case cases[] = {
      {"opacity 0.99", [](Layer& l) { l.opacity = 0.99f; }, false},
      {"disabled mask",
       [](Layer& l) {
         l.mask = doc::LayerMask::hide_all();
         l.mask->enabled = false;
       },
       true},
      {"enabled vector mask", [](Layer& l) { l.vector_mask = doc::vector::VectorMask{}; }, false},
      {"pattern", [](Layer& l) { l.content = doc::Fill{doc::PatternFill{}}; }, false},
      {"translucent colour", [](Layer& l) { l.content = doc::Fill{color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 0.5f}}; },
       false},
      {"clipped", [](Layer& l) { l.clipped = true; }, false},
      {"multiply", [](Layer& l) { l.blend = BlendMode::Multiply; }, false},
      {"excluded channel", [](Layer& l) { l.excluded_channels = 1; }, false},
      {"blend-if", [](Layer& l) { l.blend_if.set(1, {doc::blend_if::BlendRange{{5, 5}, {255, 255}}, {}}); }, false},
  };
  for (const Case& c : cases) {
    Layer l = f;
    c.change(l);
    EXPECT_EQ(occludes_below(l, ColorMode::Rgb), c.occludes) << c.name;
  }
  Layer blend_if = f;
  blend_if.blend_if.set(1, {doc::blend_if::BlendRange{{5, 5}, {255, 255}}, {}});
  EXPECT_TRUE(occludes_below(blend_if, ColorMode::Lab));
}

TEST(ChangeBounds, ReachesBelow) {
  Layer adj = Layer::create("a", doc::adjust::Adjustment{doc::adjust::Invert{}});
  EXPECT_TRUE(change_bounds::reaches_below(adj));
  Layer clipped = adj;
  clipped.clipped = true;
  EXPECT_FALSE(change_bounds::reaches_below(clipped));
  EXPECT_FALSE(change_bounds::reaches_below(group_layer("g", {clipped})));
  Layer hidden = adj;
  hidden.visible = false;
  EXPECT_TRUE(change_bounds::reaches_below(group_layer("g", {hidden})));
  EXPECT_FALSE(change_bounds::reaches_below(group_layer("g", {hidden}, BlendMode::Normal)));
}

TEST(EffectsMargin, Reach) {
  doc::Effects e;
  EXPECT_EQ(effects::margin(e), 2);
  e.items.push_back(drop_shadow(10, 5));
  EXPECT_EQ(effects::margin(e), 17);
  e.items.push_back(drop_shadow(1000, 0));
  EXPECT_EQ(effects::margin(e), 514);
  e.items.back() = drop_shadow(std::numeric_limits<float>::infinity(), 0);
  EXPECT_EQ(effects::margin(e), 17);
}

}  // namespace bounds_test
}  // namespace quorvantis::compose::test
