#include "quorvantis/raster/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/par.h"

namespace quorvantis::raster {
namespace {

using color::ColorMode;
using color::SampleType;

constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kRgb8{ColorMode::Rgb, SampleType::U8, false};
constexpr PixelFormat kGrayF{ColorMode::Grayscale, SampleType::F32, false};

std::vector<TileCoord> coords(const Surface& s) {
  std::vector<TileCoord> out;
  for (const auto& [c, t] : s.tiles()) out.push_back(c);
  return out;
}

TEST(Surface, NewSurfaceIsEmptyEverywhere) {
  Surface s = Surface::with_default(kRgba8, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
  EXPECT_EQ(s.tile_bounds(), Rect{});
  EXPECT_EQ(s.content_bounds(), Rect{});
  EXPECT_FALSE(s.has_tiles_in(Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
  std::vector<float> px(4);
  s.read_pixel(INT32_MIN, INT32_MAX, px);
  EXPECT_EQ(px, s.default_pixel());
  EXPECT_EQ(s.default_pixel(), (std::vector<float>{51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f}));
}

TEST(Surface, NegativePixelsLieInNegativeTiles) {
  Surface s = Surface::create(kGray8);
  s.write_pixel(-1, -1, std::vector<float>{1.0f});
  EXPECT_EQ(coords(s), (std::vector<TileCoord>{{-1, -1}}));
  EXPECT_EQ(s.tile_bounds(), (Rect{-256, -256, 0, 0}));
  EXPECT_EQ(s.content_bounds(), (Rect{-1, -1, 0, 0}));
  // Column 255 of row 255: the last byte of the tile.
  EXPECT_EQ(s.find_tile({-1, -1})->data().back(), 255);
  s.write_pixel(-257, 0, std::vector<float>{1.0f});  // tile (-2, 0), column 255, row 0
  EXPECT_EQ(s.find_tile({-2, 0})->data()[255], 255);
}

TEST(Surface, DefaultValuedWriteLeavesATileUntilPruned) {
  Surface s = Surface::create(kGray8);
  s.write_pixel(10, 10, std::vector<float>{0.0f});
  EXPECT_EQ(s.tile_bounds(), (Rect{0, 0, 256, 256}));
  EXPECT_EQ(s.content_bounds(), Rect{});
  EXPECT_TRUE(s.has_tiles_in(Rect{0, 0, 1, 1}));
  s.prune();
  EXPECT_TRUE(s.tiles().empty());
}

TEST(Surface, SampleEncoding) {
  struct Case {
    SampleType sample;
    float value;
    std::vector<std::uint8_t> bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto f32 = [](float v) {
    auto b = std::bit_cast<std::array<std::uint8_t, 4>>(v);
    return std::vector<std::uint8_t>(b.begin(), b.end());
  };
  const Case cases[] = {
      {SampleType::U8, 0.5f, {128}},      {SampleType::U8, 1.2f, {255}},
      {SampleType::U8, -0.3f, {0}},       {SampleType::U8, nan, {0}},
      {SampleType::U8, 0.998f, {254}},    {SampleType::U16, 0.5f, {0x00, 0x80}},
      {SampleType::U16, nan, {0, 0}},     {SampleType::U16, 1 / 65535.0f, {1, 0}},
      {SampleType::F32, 1.5f, f32(1.5f)}, {SampleType::F32, -2.0f, f32(-2.0f)},
  };
  for (const Case& c : cases) {
    Surface s = Surface::create({ColorMode::Grayscale, c.sample, false});
    s.write_pixel(3, 0, std::vector<float>{c.value});
    auto data = s.find_tile({0, 0})->data();
    std::size_t b = c.bytes.size();
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 3 * b, data.begin() + 4 * b), c.bytes) << c.value;
  }
}

TEST(Surface, PartialPixelReadsAndWrites) {
  Surface s = Surface::create(kRgba8);
  s.write_pixel(0, 0, std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f});
  s.write_pixel(0, 0, std::vector<float>{1.0f, 0.0f});
  std::vector<float> px{9, 9, 9, 9, 9};
  s.read_pixel(0, 0, px);
  EXPECT_EQ(px, (std::vector<float>{1.0f, 0.0f, 153 / 255.0f, 204 / 255.0f, 9.0f}));
  std::vector<float> red{9};
  s.read_pixel(0, 0, red);
  EXPECT_EQ(red[0], 1.0f);
  // Surplus values are ignored; missing default samples stay zero.
  s.write_pixel(1, 0, std::vector<float>{0, 0.2f, 0, 0, 0.7f, 0.7f});
  s.read_pixel(1, 0, px);
  EXPECT_EQ(px, (std::vector<float>{0, 51 / 255.0f, 0, 0, 9.0f}));
  Surface white = Surface::with_default(kRgba8, std::vector<float>{1, 1, 1});
  EXPECT_EQ(white.default_pixel(), (std::vector<float>{1, 1, 1, 0}));
}

TEST(Surface, CloneSharesTilesUntilOneIsWritten) {
  Surface src = Surface::create(kRgb8);
  for (int tx = 0; tx < 3; ++tx) src.write_pixel(tx * 256 + 5, 5, std::vector<float>{0.5f, 0.5f, 0.5f});
  Surface copy = src;
  EXPECT_EQ(copy, src);
  std::uint64_t serial_before = src.find_tile({1, 0})->serial();

  copy.write_pixel(256 + 7, 9, std::vector<float>{1.0f, 0.0f, 0.0f});
  std::vector<float> px(3);
  src.read_pixel(256 + 7, 9, px);
  EXPECT_EQ(px, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(src.find_tile({1, 0})->serial(), serial_before);
  EXPECT_NE(copy.find_tile({1, 0})->serial(), serial_before);
  int differing = 0;
  for (const auto& [c, tile] : src.tiles()) differing += copy.tiles().at(c) != tile;
  EXPECT_EQ(differing, 1);
  EXPECT_NE(copy.tiles().at({1, 0}), src.tiles().at({1, 0}));
  EXPECT_NE(copy, src);

  // Restoring the old value makes the surfaces equal again by bytes.
  copy.write_pixel(256 + 7, 9, std::vector<float>{0, 0, 0});
  EXPECT_EQ(copy, src);
  EXPECT_NE(copy.tiles().at({1, 0}), src.tiles().at({1, 0}));
}

TEST(Surface, WritingAnUnsharedTileRenewsItsSerial) {
  Surface s = Surface::create(kGray8);
  s.write_pixel(0, 0, std::vector<float>{1.0f});
  const Tile* tile = s.find_tile({0, 0});
  std::uint64_t before = tile->serial();
  s.tile_mut({0, 0});
  EXPECT_EQ(s.find_tile({0, 0}), tile);  // written in place
  EXPECT_GT(tile->serial(), before);
}

TEST(Surface, ExplicitDefaultTileIsNotEqualToNone) {
  Surface a = Surface::create(kGray8);
  Surface b = a;
  b.tile_mut({0, 0});
  EXPECT_NE(a, b);
  EXPECT_NE(a, Surface::create(kGrayF));
  EXPECT_NE(a, Surface::with_default(kGray8, std::vector<float>{0.5f}));
}

TEST(Surface, TileFactories) {
  auto zero = Tile::zeroed(4);
  EXPECT_EQ(zero->size(), 4 * kTilePixels);
  EXPECT_TRUE(std::all_of(zero->data().begin(), zero->data().end(), [](auto b) { return b == 0; }));
  Surface s = Surface::create(kRgba8);
  auto solid = s.solid_tile(std::vector<float>{1.0f, 0.0f});
  EXPECT_TRUE(s.tiles().empty());
  for (std::size_t i = 0; i < kTilePixels; i += 4099) {
    EXPECT_EQ(solid->data()[i * 4], 255);
    EXPECT_EQ(solid->data()[i * 4 + 3], 0);
  }
  EXPECT_NE(solid->serial(), zero->serial());
  EXPECT_THROW(s.insert_tile({0, 0}, Tile::zeroed(3)), base::ContractViolation);
  s.insert_tile({4, 4}, solid);
  EXPECT_EQ(s.tiles().at({4, 4}), solid);
}

// Freed tile blocks come back for new tiles of their size; a zeroed or
// filled tile made from a block that held other bytes still reads right.
TEST(Surface, TilesReuseFreedBlocksWithTheirOwnContent) {
  release_spare_tiles();
  {
    auto dirty = Tile::filled(std::vector<std::uint8_t>{7, 8, 9, 10});
    EXPECT_EQ(spare_tile_bytes(), 0u);
  }
  EXPECT_EQ(spare_tile_bytes(), 4 * kTilePixels);
  auto zero = Tile::zeroed(4);
  EXPECT_EQ(spare_tile_bytes(), 0u);
  EXPECT_TRUE(std::all_of(zero->data().begin(), zero->data().end(), [](auto b) { return b == 0; }));
  zero.reset();
  auto red = Tile::filled(std::vector<std::uint8_t>{255, 0, 0, 255});
  for (std::size_t i = 0; i < kTilePixels; i += 4099) EXPECT_EQ(red->data()[i * 4 + 1], 0);
  EXPECT_EQ(red->data()[4 * kTilePixels - 1], 255);
  // Another size does not take the block.
  auto grey = Tile::zeroed(1);
  EXPECT_EQ(grey->size(), kTilePixels);
  red.reset();
  grey.reset();
  EXPECT_EQ(spare_tile_bytes(), 5 * kTilePixels);
  release_spare_tiles();
  EXPECT_EQ(spare_tile_bytes(), 0u);
}

// Tiles made and dropped on many threads at once, in sizes cut from shared
// slabs and in one that is not, never share bytes.
TEST(Surface, TilesMadeInParallelKeepTheirOwnBytes) {
  const std::size_t pixel_bytes[] = {1, 4, 20};
  for (int round = 0; round < 3; ++round) {
    std::vector<std::shared_ptr<Tile>> tiles(96);
    base::par::for_each_index(tiles.size(), [&](std::size_t i) {
      const std::vector<std::uint8_t> pixel(pixel_bytes[i % 3], static_cast<std::uint8_t>(i));
      tiles[i] = i % 2 ? Tile::filled(pixel) : Tile::unset(pixel.size());
      std::memset(make_writable(tiles[i]).data(), static_cast<int>(i), tiles[i]->size());
    });
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const auto bytes = tiles[i]->data();
      ASSERT_EQ(bytes.size(), pixel_bytes[i % 3] * kTilePixels);
      ASSERT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](auto b) { return b == static_cast<std::uint8_t>(i); }))
          << "round " << round << " tile " << i;
    }
    base::par::for_each_index(tiles.size(), [&](std::size_t i) { tiles[i].reset(); });
  }
  release_spare_tiles();
  EXPECT_EQ(spare_tile_bytes(), 0u);
}

TEST(Surface, TakeTilesListsEveryPositionInOrder) {
  Surface s = Surface::create(kGray8);
  s.write_pixel(300, 10, std::vector<float>{1.0f});
  auto removed = s.tiles().at({1, 0});
  auto taken = s.take_tiles(Rect{0, 0, 512, 256});
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].first, (TileCoord{0, 0}));
  EXPECT_EQ(taken[1].first, (TileCoord{1, 0}));
  EXPECT_EQ(taken[1].second, removed);
  EXPECT_TRUE(s.tiles().empty());

  Surface t = Surface::create(kGray8);
  t.write_pixel(0, 300, std::vector<float>{1.0f});
  auto rows = t.take_tiles(Rect{-10, -10, 300, 300});  // tiles (-1..1) x (-1..1)
  std::vector<TileCoord> order;
  for (const auto& [c, tile] : rows) order.push_back(c);
  EXPECT_EQ(order,
            (std::vector<TileCoord>{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}));
  EXPECT_EQ(rows[0].second, rows[8].second);  // absent positions share one default tile
  EXPECT_NE(rows[0].second, rows[7].second);

  EXPECT_TRUE(t.take_tiles(Rect{5, 5, 5, 9}).empty());
  EXPECT_FALSE(s.has_tiles_in(Rect{5, 5, 5, 9}));
}

TEST(Surface, HasTilesInLooksOnlyAtTheRange) {
  Surface s = Surface::create(kGray8);
  s.tile_mut({3, -2});
  struct Case {
    Rect r;
    bool expected;
  };
  const Case cases[] = {
      {{768, -512, 769, -511}, true},
      {{0, 0, 768, 1000}, false},
      {{767, -300, 768, -200}, false},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, true},
      {{INT32_MIN, 0, INT32_MAX, INT32_MAX}, false},
      {{1000, -512, 768, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(s.has_tiles_in(c.r), c.expected) << c.r.x0 << "," << c.r.y0;
}

TEST(Surface, ContentBoundsExamples) {
  struct Case {
    PixelFormat format;
    std::vector<float> background;
    std::vector<std::pair<int, int>> pixels;
    std::vector<float> value;
    Rect expected;
  };
  const Case cases[] = {
      {kGray8, {0}, {{5, 7}, {600, 300}}, {1}, {5, 7, 601, 301}},
      {kGray8, {0}, {{-1, -1}}, {1}, {-1, -1, 0, 0}},
      {kRgba8, {1, 1, 1, 1}, {{255, 0}, {256, 511}}, {1, 1, 1, 0}, {255, 0, 257, 512}},
      {kGrayF, {0}, {{40, 41}}, {-0.0f}, {40, 41, 41, 42}},
      {kGrayF,
       {std::numeric_limits<float>::quiet_NaN()},
       {{-600, 2}},
       {-std::numeric_limits<float>::quiet_NaN()},
       {-600, 2, -599, 3}},
      {kGrayF, {0}, {{40, 41}}, {0.0f}, {}},
  };
  for (const Case& c : cases) {
    Surface s = Surface::with_default(c.format, c.background);
    for (auto [x, y] : c.pixels) s.write_pixel(x, y, c.value);
    EXPECT_EQ(s.content_bounds(), c.expected) << c.expected.x0 << "," << c.expected.y0;
  }
  // A negative zero is not the default 0.0: prune keeps its tile.
  Surface s = Surface::create(kGrayF);
  s.write_pixel(1, 1, std::vector<float>{-0.0f});
  s.prune();
  EXPECT_EQ(s.tiles().size(), 1u);
}

TEST(Surface, ContentBoundsMatchesScatteredWrites) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-700, 900);
  for (int round = 0; round < 20; ++round) {
    Surface s = Surface::create(kRgba8);
    // Default-valued writes create tiles without content.
    for (int i = 0; i < 10; ++i) s.write_pixel(coord(rng), coord(rng), std::vector<float>{0, 0, 0, 0});
    Rect expected;
    int n = 1 + round % 6;
    for (int i = 0; i < n; ++i) {
      int x = coord(rng), y = coord(rng);
      s.write_pixel(x, y, std::vector<float>{0, 0, 0, 0.5f});
      expected = expected.union_(Rect{x, y, x + 1, y + 1});
    }
    EXPECT_EQ(s.content_bounds(), expected);
  }
}

}  // namespace
}  // namespace quorvantis::raster
