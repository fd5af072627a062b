// Content-addressed objects: the zstd frame, its decoding limits, the saving
// sink and the loading fetch.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "quorvantis/format/blake3.h"
#include "quorvantis/format/objects.h"
#include "store_fixture.h"

namespace {

using namespace quorvantis;
using namespace quorvantis::format;
using namespace quorvantis::format::store;
using qv_store::MapSource;

Bytes pattern(std::size_t n, std::uint32_t seed = 3) {
  Bytes b(n);
  qv_store::paint_tile(b, seed);
  return b;
}

std::string error_text(const FormatError& e) { return e.text(); }

TEST(Objects, FrameHeaderIsFixedWhateverTheInputSize) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{131'072}, std::size_t{262'144},
                        std::size_t{1'310'720}}) {
    Bytes in = pattern(n);
    Bytes z = compress(in);
    ASSERT_GE(z.size(), 6u) << n;
    EXPECT_EQ(Bytes(z.begin(), z.begin() + 6), (Bytes{0x28, 0xB5, 0x2F, 0xFD, 0x04, 0x38})) << n;
    auto back = decompress(z, n, "x");
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, in);
  }
}

TEST(Objects, UniformTileCompressesToAlmostNothing) {
  Bytes uniform(262'144, 0x7F);
  EXPECT_LT(compress(uniform).size(), 64u);
}

// Objects stay in memory until the bundle is written: each must hold no more
// than its own bytes, whatever buffer it was compressed into.
TEST(Objects, CompressedObjectsHoldOnlyTheirOwnBytes) {
  for (std::size_t n : {std::size_t{591}, std::size_t{262'144}, std::size_t{3'000'000}}) {
    Bytes z = compress(Bytes(n, 0x11));
    EXPECT_LT(z.size(), 1024u) << n;
    EXPECT_EQ(z.capacity(), z.size()) << n;
  }
}

TEST(Objects, DecodedLengthMustMatch) {
  Bytes in = pattern(5000);
  Bytes z = compress(in);
  struct Case {
    std::uint64_t expected;
    std::string text;
  } cases[] = {
      {4999, "corrupt .qorvix bundle: tiles/t.zst: expected 4999 bytes, got 5000"},
      {5001, "corrupt .qorvix bundle: tiles/t.zst: expected 5001 bytes, got 5000"},
  };
  for (const auto& c : cases) {
    auto r = decompress(z, c.expected, "tiles/t.zst");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
    Bytes out(static_cast<std::size_t>(c.expected));
    auto into = decompress_into(z, out, "tiles/t.zst");
    ASSERT_FALSE(into);
    EXPECT_EQ(into.error().text(), c.text);
  }
}

TEST(Objects, DamagedFramesAreZstdErrors) {
  Bytes in = pattern(300'000);
  Bytes z = compress(in);
  Bytes truncated(z.begin(), z.end() - 10);
  Bytes flipped = z;
  flipped[z.size() / 2] ^= 0x40;
  Bytes not_zstd = {'P', 'K', 3, 4, 0, 0, 0, 0};
  Bytes empty;
  for (const Bytes* bad : {&truncated, &flipped, &not_zstd, &empty}) {
    auto r = decompress(*bad, in.size(), "blobs/b.zst");
    ASSERT_FALSE(r);
    EXPECT_TRUE(error_text(r.error()).starts_with("corrupt .qorvix bundle: blobs/b.zst: ")) << error_text(r.error());
  }
  // A header that decodes says so with the decoder's words.
  auto r = decompress(not_zstd, 1, "blobs/b.zst");
  EXPECT_NE(error_text(r.error()).find(": zstd: "), std::string::npos);
}

TEST(Objects, MatchesContentHash) {
  auto tile = raster::Tile::zeroed(4);
  qv_store::paint_tile(raster::make_writable(tile), 9);
  Object object{Object::Tile{tile, color::SampleType::U8}};
  Bytes good = compress(tile->data());
  Bytes longer_input(tile->data().begin(), tile->data().end());
  longer_input.push_back(1);
  Bytes other = pattern(tile->size(), 99);
  EXPECT_TRUE(object.matches_content_hash(good, "tiles/x.zst"));
  EXPECT_FALSE(object.matches_content_hash(compress(longer_input), "tiles/x.zst"));
  EXPECT_FALSE(object.matches_content_hash(compress(other), "tiles/x.zst"));
  EXPECT_FALSE(object.matches_content_hash(Bytes{1, 2, 3}, "tiles/x.zst"));
}

TEST(Objects, CollectKeepsOneObjectPerContent) {
  TileNames names;
  Collect sink(&names);
  auto a = raster::Tile::zeroed(4);
  qv_store::paint_tile(raster::make_writable(a), 1);
  auto b = raster::Tile::zeroed(4);
  std::copy(a->data().begin(), a->data().end(), raster::make_writable(b).begin());

  std::string na = sink.tile(qv_store::kRgba8, a);
  std::string nb = sink.tile({color::ColorMode::Cmyk, color::SampleType::U8, false}, b);  // same bytes, other format
  EXPECT_EQ(na, hash_bytes(a->data()));
  EXPECT_EQ(na, nb);
  EXPECT_EQ(sink.tiles.size(), 1u);
  EXPECT_EQ(sink.tiles.at(na).tile, a);  // shared, not copied

  auto bytes = qv_store::bytes_of("blob");
  EXPECT_EQ(sink.blob(bytes), sink.blob(qv_store::bytes_of("blob")));
  EXPECT_EQ(sink.blob(nullptr), hash_bytes({}));
  EXPECT_EQ(sink.blobs.size(), 2u);
}

TEST(Objects, RememberedNamesFollowTheTileNotItsAddress) {
  TileNames names;
  auto tile = raster::Tile::zeroed(1);
  {
    Collect sink(&names);
    sink.tile(qv_store::kGrey8, tile);
  }
  EXPECT_EQ(remembered_name(names, *tile), hash_bytes(tile->data()));
  // Written in place: same allocation, new serial, new content.
  raster::make_writable(tile)[0] = 1;
  EXPECT_TRUE(remembered_name(names, *tile).empty());
  Collect sink(&names);
  EXPECT_EQ(sink.tile(qv_store::kGrey8, tile), hash_bytes(tile->data()));
}

TEST(Objects, FetchRefusesMalformedNamesBeforeReading) {
  MapSource source;
  LoadFetch fetch(source, LoadOptions{});
  const std::string good = hash_bytes({});
  std::string upper = good;
  upper[0] = 'A';
  for (const std::string& name : {upper, good.substr(1), good + "0", good.substr(1) + "g"}) {
    auto t = fetch.tile(name, 4);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), "corrupt .qorvix bundle: invalid tile hash `" + name + "`");
    auto b = fetch.blob(name);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().text(), "corrupt .qorvix bundle: invalid blob hash `" + name + "`");
  }
  EXPECT_EQ(source.gets, 0);
  EXPECT_EQ(fetch.expanded(), 0u);
}

TEST(Objects, FetchChecksContentAgainstItsName) {
  MapSource source;
  std::string a = source.put_blob({1, 2, 3});
  std::string b = source.put_blob({4, 5});
  std::swap(source.entries[blob_entry(a)], source.entries[blob_entry(b)]);
  LoadFetch fetch(source, LoadOptions{});
  auto r = fetch.blob(a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "corrupt .qorvix bundle: blobs/" + a + ".zst: content does not match its hash");
}

TEST(Objects, BlobLimitAndCache) {
  MapSource source;
  Bytes content(1000, 'a');  // the stored form is bounded by the limit too
  content[10] = 'b';
  std::string name = source.put_blob(content);
  std::string empty = source.put_blob({});

  LoadOptions exact;
  exact.max_blob_bytes = 1000;
  LoadFetch fetch(source, exact);
  auto first = fetch.blob(name);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(**first, content);
  auto again = fetch.blob(name);
  EXPECT_EQ(again->get(), first->get());  // the same shared bytes
  EXPECT_EQ(fetch.expanded(), 1000u);     // counted once
  EXPECT_EQ(source.gets, 1);
  auto none = fetch.blob(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE((*none)->empty());

  LoadOptions under = exact;
  under.max_blob_bytes = 999;
  LoadFetch small(source, under);
  auto r = small.blob(name);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "limit exceeded: blobs/" + name + ".zst exceeds max_blob_bytes");
}

TEST(Objects, BlobBombIsRefusedBeforeMemoryRunsOut) {
  // 65 MiB that compress to a few kilobytes, on a machine with 32 MB free.
  MapSource source;
  Bytes content(65u << 20, 0);
  content.back() = 1;
  std::string name = source.put_blob(content);
  content = Bytes();
  ::setenv("QUORVANTIS_RAM_MB", "32", 1);
  LoadFetch fetch(source, LoadOptions{});
  auto r = fetch.blob(name);
  ::unsetenv("QUORVANTIS_RAM_MB");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("limit exceeded: not enough memory to load the bundle: "))
      << r.error().text();
}

TEST(Objects, TotalCapIsCheckedBeforeATileIsRead) {
  MapSource source;
  Bytes content = pattern(4096);
  std::string name = source.put_tile(content);

  LoadOptions cap;
  cap.max_total_bytes = 8192;
  LoadFetch fetch(source, cap);
  for (int i = 0; i < 2; ++i) {  // tiles are read and counted every time
    auto t = fetch.tile(name, 4096);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(*t, content);
  }
  EXPECT_EQ(source.gets, 2);
  auto over = fetch.tile(name, 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "limit exceeded: bundle expands beyond 8192 bytes");
  EXPECT_EQ(source.gets, 2);
  EXPECT_EQ(fetch.expanded(), 8193u);
}

TEST(Objects, TileStoredFormIsBoundedBeforeDecoding) {
  MapSource source;
  Bytes content = pattern(100);
  std::string name = hash_bytes(content);
  // A stored object far larger than any frame of 100 bytes can be.
  source.entries[tile_entry(name)] = Bytes(100 + 100 / 8 + 4097, 0);
  LoadFetch fetch(source, LoadOptions{});
  auto r = fetch.tile(name, 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "limit exceeded: too big");
}

}  // namespace
