#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <thread>

#include "compose_test_support.h"

namespace quorvantis::compose::pattern {
namespace pattern_test {

using test::kRgba8;

// A 4 x 4 pattern whose column c of row r has red c / 3 and green r / 3;
// column 3 of row 0 is transparent when `hole` is set.
doc::pattern::Pattern four_by_four(std::string id, bool hole = false) {
  raster::Surface s = test::painted(kRgba8, {0, 0, 4, 4}, [hole](std::int32_t x, std::int32_t y) {
    const float a = hole && x == 3 && y == 0 ? 0.0f : 1.0f;
    return std::vector<float>{static_cast<float>(x) / 3.0f, static_cast<float>(y) / 3.0f, 0.0f, a};
  });
  return doc::pattern::Pattern{std::move(id), "four", std::move(s), 4, 4};
}

TEST(PatternTile, SamplingWrapsAndIsPremultiplied) {
  const auto tile = Tile::create(four_by_four("a"));
  ASSERT_TRUE(tile);
  // Pixel centres give the pixel itself.
  EXPECT_EQ(tile->sample(2.5, 1.5), (Px{2.0f / 3.0f, 1.0f / 3.0f, 0, 1}));
  // Between column 3 and column 0 of row 0 (wrapped): equal parts.
  const Px edge = tile->sample(0.0, 0.5);
  EXPECT_FLOAT_EQ(edge[0], 0.5f);
  EXPECT_EQ(edge[3], 1.0f);
  // Negative positions repeat the tile.
  EXPECT_EQ(tile->sample(-0.5, 0.5), tile->sample(3.5, 0.5));
  EXPECT_EQ(tile->sample(-0.5, 0.5)[0], 1.0f);
  // Transparent taps do not darken the colour; the alpha halves.
  const auto holed = Tile::create(four_by_four("b", true));
  const Px half = holed->sample(0.0, 0.5);
  EXPECT_FLOAT_EQ(half[0], 0.0f);  // only column 0 (red 0) carries colour
  EXPECT_FLOAT_EQ(half[3], 0.5f);
  EXPECT_FALSE(Tile::create(doc::pattern::Pattern{"z", "zero", raster::Surface::create(kRgba8), 0, 4}));
}

TEST(PatternTile, Placement) {
  const Rect frame{10, 20, 50, 60};
  const Placement linked = Placement::create(frame, true, 1.0f, 2.0f, 2.0f, 0.0f);
  EXPECT_EQ(linked.origin_x, 11.0);
  EXPECT_EQ(linked.origin_y, 22.0);
  EXPECT_EQ(linked.k, 0.5);
  const Placement free = Placement::create(frame, false, 1.0f, 2.0f, 0.0f, 90.0f);
  EXPECT_EQ(free.origin_x, 1.0);
  EXPECT_EQ(free.k, 1.0);
  EXPECT_NEAR(free.sin, 1.0, 1e-12);
  EXPECT_EQ(Placement::create(frame, true, 0, 0, std::nanf(""), 0).k, 1.0);
  EXPECT_EQ(Placement::create(Rect{}, true, 0, 0, 1, 0).origin_x, 0.0);
  // At scale 2 each pattern pixel covers two document pixels.
  const auto tile = Tile::create(four_by_four("a"));
  const auto px = render(*tile, Placement::create(Rect{}, false, 0, 0, 2.0f, 0), Rect{0, 0, 8, 1});
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(px[i], tile->sample((static_cast<double>(i) + 0.5) * 0.5, 0.25));
}

TEST(PreparedPatterns, ConvertsOncePerRenderWithinItsLimits) {
  std::vector<doc::pattern::Pattern> patterns;
  for (int i = 0; i < 66; ++i) patterns.push_back(four_by_four("p" + std::to_string(i)));
  const PreparedPatterns table(patterns);
  std::latch start(8);
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<const Tile>> got(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      got[static_cast<std::size_t>(t)] = table.get("p0", "");
    });
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(table.entries(), 1u);
  EXPECT_EQ(table.used(), 4u * 4u * 16u);
  for (int i = 1; i < 64; ++i) ASSERT_TRUE(table.get("p" + std::to_string(i), ""));
  EXPECT_EQ(table.entries(), 64u);
  // The 65th pattern is drawn, but converted again for every call.
  const auto a = table.get("p64", ""), b = table.get("p64", "");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->pixels, b->pixels);
  EXPECT_FALSE(table.get("missing", "nothing"));
  // A small budget leaves new patterns out of the table.
  const PreparedPatterns tight(patterns, nullptr, 300);
  EXPECT_EQ(tight.get("p0", ""), tight.get("p0", ""));
  EXPECT_NE(tight.get("p1", ""), tight.get("p1", ""));
}

}  // namespace pattern_test
}  // namespace quorvantis::compose::pattern
