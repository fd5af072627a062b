#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raw/sensor.h"

namespace quorvantis::raw::sensor {
namespace {

using rawtest::Bytes;
using rawtest::Value;

TEST(RawCfa, BayerPhaseAndTest) {
  auto rggb = Cfa::bayer("RGGB");
  ASSERT_TRUE(rggb);
  EXPECT_EQ(rggb->colors, (std::vector<std::uint8_t>{0, 1, 1, 2}));
  for (const char* bad : {"rggb", "RGG", "RGGBR", "", "RGGX"}) EXPECT_FALSE(Cfa::bayer(bad)) << bad;
  using P = std::array<std::uint8_t, 4>;
  EXPECT_EQ(rggb->phase(1, 0), (P{1, 0, 2, 1}));
  EXPECT_EQ(rggb->phase(0, 1), (P{1, 2, 0, 1}));
  Cfa shifted = *rggb;
  shifted.origin_x = 1;
  EXPECT_EQ(shifted.phase(0, 0), (P{1, 0, 2, 1}));
  Cfa short_colors = *rggb;
  short_colors.colors.resize(3);
  EXPECT_EQ(short_colors.color_at(1, 1), 1);  // a missing cell reads green

  auto tiled = [](const std::string& base, std::uint64_t w, std::uint64_t h) {
    Cfa c = *Cfa::bayer(base);
    Cfa out;
    out.width = w;
    out.height = h;
    for (std::uint64_t y = 0; y < h; ++y)
      for (std::uint64_t x = 0; x < w; ++x) out.colors.push_back(c.colors[(y % 2) * 2 + (x % 2)]);
    return out;
  };
  struct Case {
    const char* what;
    Cfa cfa;
    bool bayer;
  };
  Cfa rgbg = *Cfa::bayer("RGBG");
  Cfa xtrans = tiled("GRBG", 6, 6);
  xtrans.colors[2 * 6 + 2] = 0;  // breaks the two-by-two repeat
  Cfa empty = *rggb;
  empty.width = 0;
  const Case cases[] = {
      {"RGGB", *rggb, true},
      {"GRBG", *Cfa::bayer("GRBG"), true},
      {"GBRG", *Cfa::bayer("GBRG"), true},
      {"BGGR", *Cfa::bayer("BGGR"), true},
      {"4x4", tiled("BGGR", 4, 4), true},
      {"16x2", tiled("GRBG", 16, 2), true},
      {"RGBG", rgbg, false},
      {"6x6 X-Trans-like", xtrans, false},
      {"17x2", tiled("RGGB", 17, 2), false},
      {"width 0", empty, false},
      {"RRGB", *Cfa::bayer("RRGB"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cfa.is_bayer(), c.bayer) << c.what;
}

TEST(RawBlackLevels, PatternAnchoredAtActiveArea) {
  Area active{4, 2, 100, 100};
  BlackLevels zero = BlackLevels::uniform(0);
  EXPECT_EQ(zero.at(17, 33, 0, 1, active), 0);
  BlackLevels p{{10, 20, 30, 40}, {}, {}, 2, 2};
  EXPECT_EQ(p.at(5, 3, 0, 1, active), 40);
  EXPECT_EQ(p.at(0, 0, 0, 1, active), 10);
  EXPECT_EQ(p.at(6, 3, 0, 1, active), 30);
  p.delta_h = {1, 2};
  p.delta_v = {0.5f};
  EXPECT_EQ(p.at(5, 2, 0, 1, active), 20 + 2 + 0.5f);
  EXPECT_EQ(p.at(9, 9, 0, 1, active), 40);  // deltas past their ends add 0
  BlackLevels rgb{{1, 2, 3}, {}, {}, 1, 1};
  EXPECT_EQ(rgb.at(0, 0, 2, 3, active), 3);
  EXPECT_EQ(rgb.at(0, 0, 3, 4, active), 1);  // past the end reads entry 0
  EXPECT_EQ(BlackLevels{}.at(0, 0, 0, 1, active), 0);
}

// One raw directory in IFD0 with the given tags and data blobs.
struct Dir {
  std::vector<std::pair<std::uint16_t, Value>> tags;
  std::vector<Bytes> blobs;
  bool little_endian = true;

  Bytes build() const {
    rawtest::TiffBuilder b(little_endian);
    int d = b.add_dir();
    std::vector<int> ids;
    for (const auto& blob : blobs) ids.push_back(b.add_blob(blob));
    for (auto [tag, v] : tags) {
      for (int& id : v.blobs) id = ids.at(id);
      b.set(d, tag, v);
    }
    return b.build();
  }
};

Result<Plane> read(const Bytes& bytes, bool quad = false, Limits limits = {}) {
  auto t = rawtest::view(bytes);
  auto ifd = t.ifd_at(t.first_ifd);
  EXPECT_TRUE(ifd);
  return read_plane(t, ifd->entries, limits, quad);
}

std::string error_of(const Result<Plane>& r) { return r ? std::string("ok") : r.error().text(); }

Bytes words(const std::vector<std::uint16_t>& v, bool le = true) {
  Bytes b;
  for (auto x : v) {
    b.push_back(static_cast<std::uint8_t>(le ? x : x >> 8));
    b.push_back(static_cast<std::uint8_t>(le ? x >> 8 : x));
  }
  return b;
}

std::vector<std::uint16_t> ramp(std::size_t n, std::uint16_t mod) {
  std::vector<std::uint16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>((i * 7 + 3) % mod);
  return v;
}

TEST(RawPlane, StripsTilesAndBitDepths) {
  using rawtest::longs;
  using rawtest::shorts;
  // 12-bit values as words and as packed bits.
  auto v12 = ramp(6 * 4, 4096);
  Bytes packed12;
  for (std::size_t i = 0; i < v12.size(); i += 2) {
    packed12.push_back(static_cast<std::uint8_t>(v12[i] >> 4));
    packed12.push_back(static_cast<std::uint8_t>(((v12[i] & 15) << 4) | (v12[i + 1] >> 8)));
    packed12.push_back(static_cast<std::uint8_t>(v12[i + 1]));
  }
  // 14-bit, 4 values per row: 7 bytes per row packed, or 8 as words.
  auto v14 = ramp(4 * 3, 16384);
  Bytes packed14;
  for (std::size_t r = 0; r < 3; ++r) {
    std::uint64_t acc = 0;
    for (std::size_t i = 0; i < 4; ++i) acc = (acc << 14) | v14[r * 4 + i];
    for (int k = 6; k >= 0; --k) packed14.push_back(static_cast<std::uint8_t>(acc >> (8 * k)));
  }
  auto v3 = ramp(5 * 2, 8);  // 3-bit: 15 bits per row, 2 bytes per row
  Bytes packed3;
  for (std::size_t r = 0; r < 2; ++r) {
    std::uint32_t acc = 0;
    for (std::size_t i = 0; i < 5; ++i) acc = (acc << 3) | v3[r * 5 + i];
    acc <<= 1;
    packed3.push_back(static_cast<std::uint8_t>(acc >> 8));
    packed3.push_back(static_cast<std::uint8_t>(acc));
  }
  auto v8 = ramp(3 * 3, 256);
  Bytes bytes8(v8.begin(), v8.end());
  auto v16 = ramp(3 * 2 * 3, 65535);
  struct Case {
    const char* what;
    Dir dir;
    std::vector<std::uint16_t> want;
  };
  auto strip = [](std::uint32_t w, std::uint32_t h, std::uint32_t bits, Bytes data, std::uint32_t spp = 1) {
    return Dir{{{256, longs({w})},
                {257, longs({h})},
                {258, shorts({bits})},
                {273, rawtest::blob_offsets({0})},
                {277, shorts({spp})},
                {279, longs({static_cast<std::int64_t>(data.size())})}},
               {data}};
  };
  std::vector<Case> cases = {
      {"12-bit words", strip(6, 4, 12, words(v12)), v12},
      {"12-bit packed", strip(6, 4, 12, packed12), v12},
      {"14-bit packed rows", strip(4, 3, 14, packed14), v14},
      {"14-bit words", strip(4, 3, 14, words(v14)), v14},
      {"3-bit packed", strip(5, 2, 3, packed3), v3},
      {"8-bit", strip(3, 3, 8, bytes8), v8},
      {"16-bit RGB big-endian", strip(3, 2, 16, words(v16, false), 3), v16},
  };
  cases.back().dir.little_endian = false;
  // Without BitsPerSample the samples are single bits.
  Dir bits1 = strip(10, 1, 1, Bytes{0b10110011, 0b01000000});
  bits1.tags.erase(bits1.tags.begin() + 2);
  cases.push_back({"absent BitsPerSample", bits1, {1, 0, 1, 1, 0, 0, 1, 1, 0, 1}});
  // A single strip without byte counts is read to the end of the file.
  Dir to_end = strip(3, 2, 16, words(ramp(6, 999)));
  to_end.tags.pop_back();
  cases.push_back({"no StripByteCounts", to_end, ramp(6, 999)});
  for (const Case& c : cases) {
    auto p = read(c.dir.build());
    ASSERT_TRUE(p) << c.what << ": " << error_of(p);
    EXPECT_EQ(p->data, c.want) << c.what;
  }
}

TEST(RawPlane, Segments) {
  using rawtest::longs;
  using rawtest::shorts;
  // 5 rows in strips of 2: the last strip holds one row and is asked for one row's bytes only.
  auto v = ramp(4 * 5, 5000);
  Bytes s0 = words({v.begin(), v.begin() + 8}), s1 = words({v.begin() + 8, v.begin() + 16}),
        s2 = words({v.begin() + 16, v.end()});
  Dir strips{{{256, longs({4})},
              {257, longs({5})},
              {258, shorts({16})},
              {273, rawtest::blob_offsets({0, 1, 2})},
              {278, longs({2})},
              {279, longs({16, 16, 8})}},
             {s0, s1, s2}};
  auto p = read(strips.build());
  ASSERT_TRUE(p) << error_of(p);
  EXPECT_EQ(p->data, v);

  // RowsPerStrip 0, absent or above the height: one strip.
  for (std::int64_t rps : {0, 9, -1}) {
    Dir one = strips;
    one.blobs = {words(v)};
    one.tags[3] = {273, rawtest::blob_offsets({0})};
    one.tags[5] = {279, longs({40})};
    if (rps < 0)
      one.tags.erase(one.tags.begin() + 4);
    else
      one.tags[4] = {278, longs({rps})};
    auto t = rawtest::view(one.build());
    auto segs = segments(t, t.ifd_at(t.first_ifd)->entries, 4, 5);
    ASSERT_TRUE(segs);
    ASSERT_EQ(segs->size(), 1u) << rps;
    EXPECT_EQ((*segs)[0].height, 5u);
  }

  // 100 x 100 in 64 x 64 tiles: four tiles, the right and bottom ones clipped to 36.
  std::vector<std::uint16_t> plane(100 * 100);
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint16_t>(i);
  std::vector<Bytes> tiles;
  for (int ty = 0; ty < 2; ++ty)
    for (int tx = 0; tx < 2; ++tx) {
      std::vector<std::uint16_t> t(64 * 64, 0xEEEE);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
          if (tx * 64 + x < 100 && ty * 64 + y < 100) t[y * 64 + x] = plane[(ty * 64 + y) * 100 + tx * 64 + x];
      tiles.push_back(words(t));
    }
  Dir tiled{{{256, longs({100})},
             {257, longs({100})},
             {258, shorts({16})},
             {322, longs({64})},
             {323, longs({64})},
             {324, rawtest::blob_offsets({0, 1, 2, 3})},
             {325, rawtest::blob_sizes(tiles)}},
            tiles};
  Bytes tb = tiled.build();
  auto tt = rawtest::view(tb);
  auto segs = segments(tt, tt.ifd_at(tt.first_ifd)->entries, 100, 100);
  ASSERT_TRUE(segs);
  ASSERT_EQ(segs->size(), 4u);
  EXPECT_EQ((*segs)[3].x, 64u);
  EXPECT_EQ((*segs)[3].y, 64u);
  auto tp = read(tb);
  ASSERT_TRUE(tp) << error_of(tp);
  EXPECT_EQ(tp->data, plane);
}

TEST(RawPlane, Refusals) {
  using rawtest::longs;
  using rawtest::shorts;
  const Bytes data = words(ramp(16, 100));
  auto base = [&]() {
    return Dir{{{256, longs({4})}, {257, longs({4})}, {258, shorts({16})}, {273, rawtest::blob_offsets({0})},
                {279, longs({32})}},
               {data}};
  };
  auto with = [&](std::uint16_t tag, Value v) {
    Dir d = base();
    bool replaced = false;
    for (auto& [t, val] : d.tags)
      if (t == tag) {
        val = v;
        replaced = true;
      }
    if (!replaced) d.tags.emplace_back(tag, v);
    return d;
  };
  auto without = [&](std::uint16_t tag) {
    Dir d = base();
    std::erase_if(d.tags, [&](const auto& p) { return p.first == tag; });
    return d;
  };
  struct Case {
    const char* what;
    Dir dir;
    std::string want;
  };
  const Case cases[] = {
      {"no width", without(256), "malformed camera raw: raw image has no width"},
      {"no height", without(257), "malformed camera raw: raw image has no height"},
      {"5 samples", with(277, shorts({5})), "unsupported camera raw: 5 samples per pixel"},
      {"float", with(339, shorts({3})), "unsupported camera raw: floating-point raw data"},
      {"17 bits", with(258, shorts({17})), "unsupported camera raw: 17-bit raw samples"},
      {"0 bits", with(258, shorts({0})), "unsupported camera raw: 0-bit raw samples"},
      {"compression 6", with(259, shorts({6})), "unsupported camera raw: raw compression scheme 6"},
      {"deflate", with(259, shorts({8})), "unsupported camera raw: Deflate-compressed (floating-point) DNG"},
      {"lossy", with(259, longs({34892})), "unsupported camera raw: lossy-compressed DNG"},
      {"JPEG XL", with(259, longs({52546})), "unsupported camera raw: JPEG XL-compressed DNG"},
      {"Sony", with(259, longs({32767})), "unsupported camera raw: Sony compressed ARW"},
      {"Nikon", with(259, longs({34713})), "unsupported camera raw: Nikon compressed NEF"},
      {"Pentax", with(259, longs({65535})), "unsupported camera raw: Pentax compressed PEF"},
      {"zero width", with(256, longs({0})), "malformed camera raw: zero-sized image 0x4"},
      {"no offsets", without(273), "malformed camera raw: missing strip offsets"},
      {"short data", with(279, longs({31})), "malformed camera raw: uncompressed raw data is truncated"},
      {"outside the file", with(279, longs({100000})), "malformed camera raw: raw data lies outside the file"},
      {"tile size 0", with(322, longs({0})), "ok"},  // one tile tag alone means strips
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(read(c.dir.build())), c.want) << c.what;

  Dir planar = with(277, shorts({2}));
  planar.tags.emplace_back(284, shorts({2}));
  EXPECT_EQ(error_of(read(planar.build())), "unsupported camera raw: planar raw data");
  Dir tiles = with(322, longs({0}));
  tiles.tags.emplace_back(323, longs({4}));
  EXPECT_EQ(error_of(read(tiles.build())), "malformed camera raw: bad tile size");
  tiles = with(322, longs({65537}));
  tiles.tags.emplace_back(323, longs({4}));
  EXPECT_EQ(error_of(read(tiles.build())), "malformed camera raw: bad tile size");
  tiles = with(322, longs({2}));
  tiles.tags.emplace_back(323, longs({2}));
  tiles.tags.emplace_back(324, rawtest::blob_offsets({0, 0, 0, 0}));
  tiles.tags.emplace_back(325, longs({8, 8, 8}));
  EXPECT_EQ(error_of(read(tiles.build())), "malformed camera raw: missing tile offsets");
  Dir two_strips = with(278, longs({2}));
  std::erase_if(two_strips.tags, [](const auto& p) { return p.first == 279; });
  two_strips.tags[3] = {273, rawtest::blob_offsets({0, 0})};
  EXPECT_EQ(error_of(read(two_strips.build())), "malformed camera raw: missing strip byte counts");
  Limits small;
  small.max_width = 3;
  EXPECT_EQ(error_of(read(base().build(), false, small)), "camera raw exceeds limits: dimensions 4x4 exceed 3x262144");
}

TEST(RawPlane, EarliestFailingSegmentWins) {
  using rawtest::longs;
  using rawtest::shorts;
  // Four strips: the second lies outside the file, the fourth is short. Many
  // repeats make the later failure likely to be seen first by the pool.
  std::vector<std::int64_t> counts{8, 8, 8, 7};
  Dir d{{{256, longs({4})},
         {257, longs({4})},
         {258, shorts({16})},
         {273, rawtest::blob_offsets({0, 0, 0, 0})},
         {278, longs({1})},
         {279, longs(counts)}},
        {Bytes(8, 1)}};
  Bytes b = d.build();
  // Point the second strip past the end of the file.
  auto t = rawtest::view(b);
  const auto* e = tiff::find(t.ifd_at(t.first_ifd)->entries, 273);
  b[e->value_pos + 4] = 0xF0;
  b[e->value_pos + 5] = 0xFF;
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(error_of(read(b)), "malformed camera raw: raw data lies outside the file");
}

TEST(RawPlane, LosslessJpegTiles) {
  using rawtest::longs;
  using rawtest::shorts;
  // A four-component frame of 128 x 64 pixels in a 256 x 128 tile.
  rawtest::Lj92Layout layout{128, 64, 4, 14, 1, 0, 0};
  std::vector<std::uint16_t> v(128 * 64 * 4);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>((i * 13) % 16384);
  Bytes stream = rawtest::encode_lj92(layout, v);
  Dir d{{{256, longs({256})},
         {257, longs({128})},
         {258, shorts({14})},
         {259, shorts({7})},
         {322, longs({256})},
         {323, longs({128})},
         {324, rawtest::blob_offsets({0})},
         {325, longs({static_cast<std::int64_t>(stream.size())})}},
        {stream}};
  Bytes b = d.build();
  auto spread = read(b, true);
  ASSERT_TRUE(spread) << error_of(spread);
  for (std::size_t fy = 0; fy < 64; fy += 7)
    for (std::size_t fx = 0; fx < 128; fx += 5) {
      const std::uint16_t* px = &v[(fy * 128 + fx) * 4];
      const auto& out = spread->data;
      ASSERT_EQ(out[(2 * fy) * 256 + 2 * fx], px[0]);
      ASSERT_EQ(out[(2 * fy) * 256 + 2 * fx + 1], px[1]);
      ASSERT_EQ(out[(2 * fy + 1) * 256 + 2 * fx], px[2]);
      ASSERT_EQ(out[(2 * fy + 1) * 256 + 2 * fx + 1], px[3]);
    }
  auto flat = read(b, false);
  ASSERT_TRUE(flat);
  // 32,768 values taken as rows of 256: the first 128 rows hold the frame in order.
  EXPECT_TRUE(std::equal(v.begin(), v.end(), flat->data.begin()));

  // A frame smaller than its tile.
  rawtest::Lj92Layout small{16, 16, 1, 12, 1, 0, 0};
  Bytes tiny = rawtest::encode_lj92(small, std::vector<std::uint16_t>(256, 7));
  Dir s = d;
  s.blobs = {tiny};
  s.tags[7] = {325, longs({static_cast<std::int64_t>(tiny.size())})};
  EXPECT_EQ(error_of(read(s.build())), "malformed camera raw: lossless JPEG tile is smaller than its tile");
}

}  // namespace
}  // namespace quorvantis::raw::sensor
