#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "quorvantis/base/json.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::doc {
namespace {

using color::ColorMode;
using color::PixelFormat;
using color::SampleType;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

SharedBytes layer_bytes(std::initializer_list<std::uint8_t> b) { return std::make_shared<const std::vector<std::uint8_t>>(b); }

// A surface with tiles at (0, 0) and (1, 0).
raster::Surface two_tiles(PixelFormat f = kRgba8) {
  raster::Surface s = raster::Surface::create(f);
  const float px[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  s.write_pixel(1, 1, px);
  s.write_pixel(300, 1, px);
  return s;
}

// Every tile of `b` is the very tile of `a` at the same place.
void expect_tiles_shared(const raster::Surface& a, const raster::Surface& b) {
  ASSERT_EQ(a.tiles().size(), b.tiles().size());
  for (const auto& [c, t] : a.tiles()) EXPECT_EQ(b.tiles().at(c), t);
}

Layer layer_group_of(std::string name, std::vector<Layer> children) {
  return Layer::create(std::move(name), LayerContent{std::in_place_type<GroupContent>, std::move(children), true, std::nullopt});
}

TEST(Layer, CreateDrawsAnIdentifierAndSetsDefaults) {
  std::uint64_t before = draw_id();
  Layer l = Layer::create("Sky", raster::Surface::create(kRgba8));
  EXPECT_EQ(l.id, LayerId{before + 1});
  EXPECT_EQ(l.name, "Sky");
  EXPECT_TRUE(l.visible);
  EXPECT_EQ(l.locks, Locks{});
  EXPECT_EQ(l.blend, color::blend::BlendMode::Normal);
  EXPECT_EQ(l.opacity, 1.0f);
  EXPECT_EQ(l.fill_opacity, 1.0f);
  EXPECT_FALSE(l.clipped);
  EXPECT_FALSE(l.mask || l.vector_mask || l.psd_id || l.fill_cache || l.link_group || l.video);
  EXPECT_EQ(l.effects, Effects{});
  EXPECT_TRUE(l.effects.enabled && l.effects.items.empty() && !l.effects.psd_raw && !l.effects.reference);
  EXPECT_EQ(l.label, LabelColor::None);
  EXPECT_TRUE(l.psd_blocks.empty());
  EXPECT_EQ(l.excluded_channels, 0u);
  EXPECT_TRUE(l.blend_if.ranges.empty());
  AdvancedBlending adv = l.advanced;
  EXPECT_EQ(adv.knockout, advanced::Knockout::None);
  EXPECT_FALSE(adv.blend_interior || adv.layer_mask_hides_effects || adv.vector_mask_hides_effects);
  EXPECT_TRUE(adv.blend_clipped && adv.transparency_shapes);
}

TEST(Layer, RasterStartsWithoutTilesAndAZeroDefaultPixel) {
  struct Case {
    PixelFormat format;
    std::size_t default_bytes;
  };
  const Case cases[] = {
      {{ColorMode::Rgb, SampleType::U8, true}, 4},
      {{ColorMode::Lab, SampleType::F32, false}, 12},
      {{ColorMode::Bitmap, SampleType::U8, false}, 1},
      {{ColorMode::Cmyk, SampleType::U16, true}, 10},
  };
  for (const Case& c : cases) {
    Layer l = Layer::raster("Background", c.format);
    ASSERT_EQ(l.kind(), ContentKind::Raster);
    const raster::Surface* s = l.surface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->format(), c.format);
    EXPECT_TRUE(s->tiles().empty());
    EXPECT_EQ(s->default_bytes().size(), c.default_bytes);
    for (std::uint8_t b : s->default_bytes()) EXPECT_EQ(b, 0);
  }
}

TEST(Layer, SurfaceByKind) {
  TextLayer text;
  vector::ShapeLayer shape;
  SmartObject smart;
  std::vector<Layer> without{
      layer_group_of("g", {}), Layer::create("a", adjust::Adjustment{adjust::Invert{}}),
      Layer::create("f", Fill{color::Color{}}), Layer::create("t", text), Layer::create("s", shape),
      Layer::create("o", smart)};
  for (const Layer& l : without) EXPECT_EQ(l.surface(), nullptr) << l.name;

  text.cache = two_tiles();
  shape.cache = two_tiles();
  smart.cache = two_tiles();
  for (Layer l : {Layer::create("t", text), Layer::create("s", shape), Layer::create("o", smart)}) {
    ASSERT_NE(l.surface(), nullptr) << l.name;
    EXPECT_EQ(l.surface()->tiles().size(), 2u);
  }
  Layer fill = Layer::create("f", Fill{color::Color{}});
  fill.fill_cache = FillCache{Fill{color::Color{}}, two_tiles()};
  EXPECT_EQ(fill.surface(), nullptr);
}

TEST(Layer, ReassignIdsRenewsTheSubtreeInPreOrder) {
  Layer inner = layer_group_of("inner", {Layer::raster("a", kRgba8)});
  Layer outer = layer_group_of("outer", {std::move(inner), Layer::raster("b", kRgba8)});
  outer.psd_id = 7;
  outer.link_group = 3;
  outer.group()->children[0].psd_id = 8;
  Layer copy = outer;
  copy.reassign_ids();

  auto ids = [](const Layer& g) {
    const auto& kids = g.group()->children;
    return std::vector<LayerId>{g.id, kids[0].id, kids[0].group()->children[0].id, kids[1].id};
  };
  std::vector<LayerId> old_ids = ids(outer), new_ids = ids(copy);
  for (std::size_t i = 1; i < new_ids.size(); ++i) EXPECT_EQ(new_ids[i].value, new_ids[0].value + i);
  for (LayerId id : new_ids) EXPECT_EQ(std::count(old_ids.begin(), old_ids.end(), id), 0);
  EXPECT_EQ(ids(outer), old_ids);
  EXPECT_FALSE(copy.psd_id || copy.group()->children[0].psd_id);
  EXPECT_EQ(outer.psd_id, 7u);
  EXPECT_EQ(copy.link_group, 3u);
  EXPECT_EQ(copy.group()->children[1].name, "b");
}

TEST(LayerCopy, RasterLayerSharesEveryBufferAndWritesApart) {
  Layer l = Layer::create("Sky", two_tiles());
  l.psd_id = 12;
  l.mask = LayerMask::hide_all();
  const float one[1] = {1.0f};
  l.mask->surface.write_pixel(0, 0, one);
  l.effects.psd_raw = layer_bytes({1, 2, 3});
  l.effects.items.emplace_back(std::in_place_index<0>);
  l.psd_blocks.push_back(PsdBlock{{'l', 's', 'c', 't'}, layer_bytes({9})});
  l.video = video::VideoData{{two_tiles(), two_tiles()}, video::FileSource{"clip.mov"}, 24.0f, true};
  l.blend_if.set(1, {blend_if::BlendRange{{3, 4}, {200, 255}}, blend_if::BlendRange{}});

  Layer c = l;
  EXPECT_EQ(c.id, l.id);
  EXPECT_EQ(c.psd_id, 12u);
  expect_tiles_shared(*l.surface(), *c.surface());
  expect_tiles_shared(l.mask->surface, c.mask->surface);
  EXPECT_EQ(c.effects.psd_raw, l.effects.psd_raw);
  EXPECT_EQ(c.effects, l.effects);
  EXPECT_EQ(c.psd_blocks[0].data, l.psd_blocks[0].data);
  for (std::size_t i = 0; i < 2; ++i) expect_tiles_shared(l.video->frames[i], c.video->frames[i]);
  EXPECT_EQ(c.video->source, l.video->source);
  EXPECT_EQ(c.blend_if, l.blend_if);

  const float red[4] = {1, 0, 0, 1};
  std::get<raster::Surface>(c.content).write_pixel(2, 2, red);
  float px[4];
  l.surface()->read_pixel(2, 2, px);
  EXPECT_EQ(px[3], 0.0f);
  EXPECT_NE(c.surface()->find_tile({0, 0}), l.surface()->find_tile({0, 0}));
  EXPECT_EQ(c.surface()->find_tile({1, 0}), l.surface()->find_tile({1, 0}));

  // Owned parts are independent.
  c.name += " copy";
  c.effects.items.clear();
  c.psd_blocks.clear();
  c.video->frames.pop_back();
  c.blend_if.ranges.clear();
  EXPECT_EQ(l.name, "Sky");
  EXPECT_EQ(l.effects.items.size(), 1u);
  EXPECT_EQ(l.psd_blocks.size(), 1u);
  EXPECT_EQ(l.video->frames.size(), 2u);
  EXPECT_EQ(l.blend_if.ranges.size(), 2u);
}

TEST(LayerCopy, EmptyRasterKeepsItsDefaultPixel) {
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  Layer l = Layer::create("bare", raster::Surface::with_default(kRgba8, grey));
  Layer c = l;
  EXPECT_TRUE(c.surface()->tiles().empty());
  EXPECT_TRUE(std::ranges::equal(c.surface()->default_bytes(), l.surface()->default_bytes()));
}

TEST(LayerCopy, NestedGroupsKeepOrderAndIdentifiers) {
  Layer deep = layer_group_of("d", {Layer::raster("d0", kRgba8), Layer::raster("d1", kRgba8)});
  Layer mid = layer_group_of("m", {Layer::raster("m0", kRgba8), std::move(deep), Layer::raster("m2", kRgba8)});
  Layer top = layer_group_of("t", {std::move(mid), Layer::raster("t1", kRgba8)});
  top.group()->artboard = comps::Artboard{{0, 0, 10, 10}, comps::WhiteBackground{}, "Phone"};
  Layer c = top;
  std::function<void(const Layer&, const Layer&)> same = [&](const Layer& a, const Layer& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    ASSERT_EQ(a.kind(), b.kind());
    if (const GroupContent* g = a.group()) {
      EXPECT_EQ(g->artboard, b.group()->artboard);
      EXPECT_EQ(g->expanded, b.group()->expanded);
      ASSERT_EQ(g->children.size(), b.group()->children.size());
      for (std::size_t i = 0; i < g->children.size(); ++i) same(g->children[i], b.group()->children[i]);
    }
  };
  same(top, c);
  c.group()->children[0].group()->children.pop_back();
  EXPECT_EQ(top.group()->children[0].group()->children.size(), 3u);
}

TEST(LayerCopy, ContentPayloadsShareBytesAndCaches) {
  // Smart object: source bytes, raw data and cache tiles shared; filters,
  // filter mask, warp mesh and the rest copied.
  SmartObject so;
  so.source = EmbeddedSource{"photo.jpg", layer_bytes({0xff, 0xd8})};
  so.transform = geom::Affine::translate(5, 6);
  so.smart_filters.push_back(
      SmartFilter{"gaussian_blur", JsonValue(base::json::Value::parse(R"({"radius": [1, 2]})")),
                  color::blend::BlendMode::Screen, 0.5f, false});
  so.cache = two_tiles();
  so.psd_raw = layer_bytes({4});
  so.filters_enabled = false;
  so.filter_mask = LayerMask::reveal_all();
  so.filter_mask->surface.write_pixel(0, 0, std::array{0.0f});
  so.warp = geom::warp::Warp{};
  so.warp->mesh = geom::warp::BezierMesh{{0, 1}, {0, 1}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
  so.stack_mode = mode::StackMode::Median;
  so.perspective = std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Layer smart = Layer::create("so", so);
  Layer sc = smart;
  const auto& a = std::get<SmartObject>(smart.content);
  auto& b = std::get<SmartObject>(sc.content);
  EXPECT_EQ(std::get<EmbeddedSource>(b.source).data, std::get<EmbeddedSource>(a.source).data);
  EXPECT_EQ(b.psd_raw, a.psd_raw);
  expect_tiles_shared(*a.cache, *b.cache);
  expect_tiles_shared(a.filter_mask->surface, b.filter_mask->surface);
  EXPECT_EQ(b.smart_filters, a.smart_filters);
  EXPECT_EQ(b.warp, a.warp);
  EXPECT_EQ(b.transform, a.transform);
  EXPECT_EQ(b.stack_mode, a.stack_mode);
  EXPECT_EQ(b.perspective, a.perspective);
  EXPECT_FALSE(b.filters_enabled);
  b.smart_filters[0].params.get()["radius"].push_back(3);
  EXPECT_EQ(a.smart_filters[0].params.get()["radius"].size(), 2u);
  b.warp->mesh->points.clear();
  EXPECT_EQ(a.warp->mesh->points.size(), 4u);
  // Dropping the source record leaves the copy's bytes intact.
  auto source_bytes = std::get<EmbeddedSource>(b.source).data;
  smart = Layer{};
  EXPECT_EQ(*source_bytes, (std::vector<std::uint8_t>{0xff, 0xd8}));

  SmartObject bare;
  bare.source = LinkedSource{"/tmp/x.psd"};
  Layer bc = Layer::create("linked", bare);
  Layer bcc = bc;
  const auto& bb = std::get<SmartObject>(bcc.content);
  EXPECT_FALSE(bb.cache || bb.filter_mask || bb.warp || bb.perspective);
  EXPECT_EQ(std::get<LinkedSource>(bb.source).path, "/tmp/x.psd");

  TextLayer text;
  text.text = "Hello";
  text.cache = two_tiles();
  text.psd_raw = layer_bytes({5});
  Layer t = Layer::create("t", text);
  Layer tc = t;
  EXPECT_EQ(std::get<TextLayer>(tc.content).psd_raw, text.psd_raw);
  expect_tiles_shared(*text.cache, *tc.surface());
  EXPECT_EQ(std::get<TextLayer>(tc.content).text, "Hello");

  vector::ShapeLayer shape;
  shape.cache = two_tiles();
  shape.psd_raw = layer_bytes({6});
  shape.path.subpaths.push_back(vector::Subpath{true, {vector::Knot{}}, vector::PathOp::Combine});
  Layer s = Layer::create("s", shape);
  Layer scopy = s;
  EXPECT_EQ(std::get<vector::ShapeLayer>(scopy.content), shape);
  EXPECT_EQ(std::get<vector::ShapeLayer>(scopy.content).psd_raw, shape.psd_raw);
  expect_tiles_shared(*shape.cache, *scopy.surface());

  adjust::ColorLookup lookup;
  lookup.lut = std::make_shared<const std::vector<float>>(std::vector<float>(24, 0.5f));
  lookup.size = 2;
  Layer adj = Layer::create("lut", adjust::Adjustment{lookup});
  Layer ac = adj;
  EXPECT_EQ(std::get<adjust::ColorLookup>(std::get<adjust::Adjustment>(ac.content)).lut, lookup.lut);
}

TEST(LayerCopy, StaleFillCacheIsKept) {
  Layer fill = Layer::create("Fill", Fill{color::Color{color::ColorMode::Rgb, {1, 0, 0, 0}, 1}});
  fill.fill_cache = FillCache{Fill{color::Color{color::ColorMode::Rgb, {0, 0, 1, 0}, 1}}, two_tiles()};
  Layer c = fill;
  ASSERT_TRUE(c.fill_cache.has_value());
  EXPECT_EQ(c.fill_cache->fill, fill.fill_cache->fill);
  EXPECT_NE(c.fill_cache->fill, std::get<Fill>(c.content));
  expect_tiles_shared(fill.fill_cache->surface, c.fill_cache->surface);
}

}  // namespace
}  // namespace quorvantis::doc
