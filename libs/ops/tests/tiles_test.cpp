#include <gtest/gtest.h>

#include "ops_fixtures.h"

namespace quorvantis::ops {
namespace {

using namespace qv_ops;

TEST(TileBytes, ASharedTileCountsOnce) {
  TilePtr a = tile(), b = tile();
  doc::Document d = doc_of({{a, b}});
  d.layers.push_back(d.layers[0]);  // duplicated layer: same tiles
  SeenTiles seen;
  EXPECT_EQ(tile_bytes(d, seen), 2 * kTile);
  EXPECT_EQ(tile_bytes(d, seen), 0u);  // all seen already

  tiles::Tiles t;
  t.add(d);
  EXPECT_EQ(t.by_tile.size(), 2u);
  EXPECT_EQ(u64(t.by_tile.at(a->serial()).count), 2u);
  EXPECT_EQ(u64(t.total), 2 * kTile);
  EXPECT_EQ(u64(t.bytes_with(d)), u64(t.total));
  t.remove(d);
  EXPECT_TRUE(t.by_tile.empty());
  EXPECT_EQ(u64(t.total), 0u);
}

TEST(TileBytes, SizesFollowThePixelFormat) {
  struct Case {
    color::PixelFormat format;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {{color::ColorMode::Rgb, color::SampleType::U16, true}, 256 * 256 * 4 * 2},
      {{color::ColorMode::Grayscale, color::SampleType::U8, false}, 256 * 256},
      {{color::ColorMode::Cmyk, color::SampleType::F32, true}, 256 * 256 * 5 * 4},
  };
  for (const Case& c : cases) {
    doc::Document d = doc_of({});
    raster::Surface s = raster::Surface::create(c.format);
    s.write_pixel(0, 0, std::array{1.0f});
    d.layers.push_back(doc::Layer::create("l", s));
    SeenTiles seen;
    EXPECT_EQ(tile_bytes(d, seen), c.bytes);
  }
}

TEST(TileBytes, WhatADocumentCounts) {
  TilePtr t1 = tile(1), t2 = tile(2), t3 = tile(3), t4 = tile(4), t5 = tile(5), t6 = tile(6);
  doc::Document d = doc_of({});
  // Counted: a text layer's mask (its cache is absent), a group's mask, a
  // smart object's rendering, channels and the quick mask.
  doc::Layer text = doc::Layer::create("t", doc::TextLayer{});
  text.mask = doc::LayerMask{surface_of({t1}), true, true, 1.0f, 0.0f};
  doc::Layer group = doc::Layer::create("g", doc::GroupContent{});
  group.mask = doc::LayerMask{surface_of({t2}), true, true, 1.0f, 0.0f};
  doc::SmartObject so;
  so.cache = surface_of({t3});
  group.group()->children.push_back(doc::Layer::create("so", so));
  d.layers = {text, group};
  d.channels.push_back(doc::AlphaChannel{"a", surface_of({t4})});
  d.quick_mask = doc::AlphaChannel{"q", surface_of({t5})};
  // Not counted: fill caches, video frames, the selection, patterns.
  doc::Layer fill = doc::Layer::create("f", doc::Fill{color::Color{}});
  fill.fill_cache = doc::FillCache{doc::Fill{color::Color{}}, surface_of({t6})};
  fill.video = doc::video::VideoData{{surface_of({t6})}, doc::video::BlankSource{}, 24.0f, false};
  d.layers.push_back(fill);
  d.selection = surface_of({t6});
  d.patterns.push_back(doc::pattern::Pattern{"id", "p", surface_of({t6}), 1, 1});
  SeenTiles seen;
  EXPECT_EQ(tile_bytes(d, seen), 5 * kTile);
  EXPECT_FALSE(seen.contains(t6->serial()));

  doc::Document nothing = doc_of({{}});
  nothing.layers.push_back(doc::Layer::create("adj", doc::adjust::Adjustment{doc::adjust::Invert{}}));
  nothing.layers.push_back(doc::Layer::create("g", doc::GroupContent{}));
  SeenTiles none;
  EXPECT_EQ(tile_bytes(nothing, none), 0u);
}

TEST(Tiles, AddRemoveAndBytesWith) {
  TilePtr a = tile(), b = tile(), c = tile(), e = tile();
  doc::Document d = doc_of({{a, b, c}});
  doc::Document half = doc_of({{a, e}});  // shares a with d
  tiles::Tiles t;
  t.add(d);
  t.add(half);
  EXPECT_EQ(u64(t.total), 4 * kTile);
  EXPECT_EQ(u64(t.bytes_with(doc_of({{a, c, tile(), tile()}}))), 6 * kTile);
  t.remove(d);
  EXPECT_EQ(u64(t.total), 2 * kTile);
  EXPECT_EQ(t.by_tile.size(), 2u);

  tiles::Tiles before = t;
  t.remove(doc_of({{tile(), tile()}}));  // never added
  EXPECT_EQ(u64(t.total), u64(before.total));
  EXPECT_EQ(t.by_tile.size(), before.by_tile.size());
}

TEST(Tiles, AWrittenTileIsADifferentTile) {
  doc::Document d = doc_of({{tile()}});
  tiles::Tiles t;
  t.add(d);
  // The document is the tile's only holder, so the write happens in place;
  // the tile still counts as new.
  doc::Document edited = d;
  d = doc::Document{};
  std::get<raster::Surface>(edited.layers[0].content).write_pixel(0, 0, std::array{0.5f, 0.5f, 0.5f, 1.0f});
  EXPECT_EQ(u64(t.bytes_with(edited)), 2 * kTile);
}

}  // namespace
}  // namespace quorvantis::ops
