// Tiles named by content are decoded once per load and shared by every
// position that names them; a load that runs out of memory ends as an
// error, never by ending the process. (A manifest of 60,000 references
// loaded under an address-space limit is among the stress tests.)

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "quorvantis/format/convert.h"
#include "store_fixture.h"

namespace {

using namespace quorvantis;
using namespace quorvantis::format;
namespace m = quorvantis::format::manifest;
using qv_store::kGrey8;
using qv_store::MapSource;

Bytes painted_tile(std::uint32_t seed) {
  Bytes tile(65'536);
  qv_store::paint_tile(tile, seed);
  return tile;
}

TEST(SharedTiles, PositionsNamingOneObjectShareOneDecodedTile) {
  MapSource source;
  const std::string a = source.put_tile(painted_tile(1));
  const std::string b = source.put_tile(painted_tile(2));
  m::SurfaceM first{kGrey8, "00", {{0, 0, a}, {1, 0, b}, {2, 0, a}, {0, 1, a}}};
  m::SurfaceM second{kGrey8, "00", {{5, 5, b}, {6, 5, a}}};

  // Three tile lengths cover both surfaces: each object counts once.
  LoadOptions options;
  options.max_total_bytes = 3 * 65'536;
  store::LoadFetch fetch(source, options);
  convert::Loader loader(fetch, true);
  auto s1 = loader.surface(first);
  ASSERT_TRUE(s1) << s1.error().text();
  auto s2 = loader.surface(second);
  ASSERT_TRUE(s2) << s2.error().text();
  EXPECT_EQ(source.gets, 2);
  EXPECT_EQ(fetch.expanded(), 2u * 65'536);

  const raster::Tile* shared = s1->find_tile({0, 0});
  EXPECT_EQ(s1->find_tile({2, 0}), shared);
  EXPECT_EQ(s1->find_tile({0, 1}), shared);
  EXPECT_EQ(s2->find_tile({6, 5}), shared);
  EXPECT_EQ(s2->find_tile({5, 5}), s1->find_tile({1, 0}));
  EXPECT_TRUE(std::ranges::equal(shared->data(), painted_tile(1)));

  // Writing one position leaves the others as they were.
  s1->tile_mut({2, 0})[0] ^= 0xFF;
  EXPECT_NE(s1->find_tile({2, 0}), shared);
  EXPECT_TRUE(std::ranges::equal(s1->find_tile({0, 0})->data(), painted_tile(1)));
  EXPECT_TRUE(std::ranges::equal(s2->find_tile({6, 5})->data(), painted_tile(1)));
}

// Reads tiles by throwing what a worker may throw.
class ThrowingFetch final : public store::Fetch {
 public:
  explicit ThrowingFetch(bool out_of_memory) : out_of_memory_(out_of_memory) {}
  std::expected<void, FormatError> reserve_tile(std::string_view, std::uint64_t) override { return {}; }
  std::expected<void, FormatError> read_tile(std::string_view, std::span<std::uint8_t>) const override {
    if (out_of_memory_) throw std::bad_alloc();
    throw std::runtime_error("decoder state lost");
  }
  std::expected<doc::SharedBytes, FormatError> blob(std::string_view) override { return doc::SharedBytes{}; }

 private:
  bool out_of_memory_;
};

TEST(SharedTiles, ExceptionsOnTheWorkersBecomeErrors) {
  m::SurfaceM s{kGrey8, "00", {}};
  for (int i = 0; i < 64; ++i) s.tiles.push_back({i, 0, std::string(64, static_cast<char>('a' + i % 6))});
  s.tiles.push_back({0, 1, std::string(64, '0')});
  struct Case {
    bool out_of_memory;
    const char* text;
  } cases[] = {
      {true, "limit exceeded: not enough memory to load the bundle"},
      {false, "I/O: reading the tiles failed: decoder state lost"},
  };
  for (const Case& c : cases) {
    ThrowingFetch fetch(c.out_of_memory);
    convert::Loader loader(fetch, true);
    auto got = loader.surface(s);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.text);
  }
}

}  // namespace
