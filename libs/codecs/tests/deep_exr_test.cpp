// Deep OpenEXR: section unpacking, flattening, and whole files written by the
// OpenEXR library, intact and damaged.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "exr_fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/exr.h"

namespace qc = quorvantis::codecs;
namespace qd = quorvantis::codecs::deep_exr;
namespace qx = qvtest::exr;
using qvtest::Bytes;

namespace {

std::vector<float> floats(const qc::Image& img) {
  std::vector<float> v(img.data.size() / 4);
  std::memcpy(v.data(), img.data.data(), img.data.size());
  return v;
}

std::string unpack_error(std::uint8_t method, const Bytes& packed, std::uint64_t expected) {
  auto r = qd::decompress(method, packed, expected, "the table");
  return r ? std::string("ok") : r.error().text();
}

// Channels with one value per sample, pixels given by their sample counts.
std::expected<std::pair<qc::Image, std::uint32_t>, qc::CodecError> flat(
    std::vector<std::pair<std::string, std::vector<float>>> channels, std::vector<std::uint64_t> counts) {
  std::vector<qd::DeepChannel> cs;
  for (auto& [name, v] : channels) cs.push_back({name, v, qc::SampleType::F32});
  std::vector<std::uint64_t> starts{0};
  for (auto c : counts) starts.push_back(starts.back() + c);
  return qd::flatten(cs, starts, counts.size(), 1);
}

}  // namespace

TEST(DeepExrTest, Decompress) {
  // Equal lengths: as stored, whatever the method.
  EXPECT_EQ(*qd::decompress(1, Bytes{1, 2, 3}, 3, "x"), (Bytes{1, 2, 3}));
  EXPECT_EQ(unpack_error(0, Bytes(10), 12), "OpenExr: malformed data: the table: expected 12 uncompressed bytes, found 10");
  // RLE runs before the predictor: 0x02 0x41 is three 0x41; the predictor
  // and interleave then apply.
  auto three = qd::decompress(1, Bytes{0x02, 0x80}, 3, "x");
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, (Bytes{0x80, 0x80, 0x80}));
  EXPECT_EQ(unpack_error(1, Bytes{0x05}, 3), "OpenExr: malformed data: the table: RLE data expands past 3 bytes");
  EXPECT_EQ(unpack_error(1, Bytes{0x00}, 3), "OpenExr: malformed data: the table: RLE run points past the compressed data");
  EXPECT_EQ(unpack_error(1, Bytes{0xFE, 0x10}, 4), "OpenExr: malformed data: the table: RLE run points past the compressed data");
  EXPECT_EQ(unpack_error(1, Bytes{0x00, 0x01}, 4), "OpenExr: malformed data: the table: RLE data expands to 1 bytes, expected 4");
  // Predictor and interleave: 80 80 81 81 -> 80 80 81 82 -> 80 81 80 82.
  auto z = qvtest::zlib_compress(Bytes{0x80, 0x80, 0x81, 0x81});
  EXPECT_EQ(*qd::decompress(2, z, 4, "x"), (Bytes{0x80, 0x81, 0x80, 0x82}));
  EXPECT_EQ(unpack_error(2, qvtest::zlib_compress(Bytes(6, 1)), 5),
            "OpenExr: malformed data: the table: zlib data expands to 6 bytes, expected 5");
  EXPECT_EQ(unpack_error(2, Bytes{1, 2, 3, 4, 5, 6}, 5), "OpenExr: malformed data: the table: zlib data is malformed");
  EXPECT_EQ(unpack_error(3, Bytes{1}, 5),
            "OpenExr: deep data with ZIP16 compression (NONE, RLE and ZIPS are supported)");
}

TEST(DeepExrTest, Flatten) {
  // Nearer R 0.5 A 0.5, farther B 1 A 1: the order on disk does not matter with Z.
  for (bool near_first : {true, false}) {
    std::vector<float> r{0.5f, 0}, b{0, 1}, a{0.5f, 1}, zz{1, 2};
    if (!near_first)
      for (auto* v : {&r, &b, &a, &zz}) std::swap((*v)[0], (*v)[1]);
    auto f = flat({{"A", a}, {"B", b}, {"G", {0, 0}}, {"R", r}, {"Z", zz}}, {2});
    ASSERT_TRUE(f);
    EXPECT_EQ(floats(f->first), (std::vector<float>{0.5f, 0, 0.5f, 1}));
    EXPECT_EQ(f->second, 2u);
  }
  // Without Z, stored order: the far opaque sample first hides the other.
  auto f = flat({{"A", {1, 0.5f}}, {"B", {1, 0}}, {"G", {0, 0}}, {"R", {0, 0.5f}}}, {2});
  EXPECT_EQ(floats(f->first), (std::vector<float>{0, 0, 1, 1}));
  // No alpha: the nearest sample only; an empty pixel is all zero.
  auto nearest = flat({{"B", {1, 2, 3}}, {"G", {1, 2, 3}}, {"R", {1, 2, 3}}, {"Z", {5, 1, 3}}}, {3, 0});
  EXPECT_EQ(nearest->first.layout, qc::ChannelLayout::Rgb);
  EXPECT_EQ(floats(nearest->first), (std::vector<float>{2, 2, 2, 0, 0, 0}));
  // Lane alphas are averaged.
  auto lanes = flat({{"AB", {0.25f}}, {"AG", {0.5f}}, {"AR", {1}}, {"B", {0.25f}}, {"G", {0.5f}}, {"R", {1}}}, {1});
  EXPECT_EQ(floats(lanes->first), (std::vector<float>{1 / (1.75f / 3), 0.5f / (1.75f / 3), 0.25f / (1.75f / 3),
                                                        1.75f / 3}));
  // Below the visibility threshold the colour is 0, the alpha kept.
  auto faint = flat({{"A", {0.0000005f}}, {"Y", {0.0000005f}}}, {1});
  EXPECT_EQ(faint->first.layout, qc::ChannelLayout::GrayA);
  EXPECT_EQ(floats(faint->first), (std::vector<float>{0, 0.0000005f}));
  // -0 sorts before +0; a lone Z or A is grey.
  auto signed_zero = flat({{"Y", {1, 2}}, {"Z", {0.0f, -0.0f}}}, {2});
  EXPECT_EQ(floats(signed_zero->first), (std::vector<float>{2}));
  EXPECT_EQ(floats(flat({{"Z", {4, 3}}}, {2})->first), (std::vector<float>{3}));
  EXPECT_EQ(flat({{"A", {1}}}, {1})->first.layout, qc::ChannelLayout::GrayA);
  EXPECT_EQ(flat({{"A", {1}}, {"Z", {1}}}, {1}).error().text(), "OpenExr: no R/G/B or Y channels in the deep part");
  EXPECT_EQ(flat({{"Y", {1, 1}}}, {1, 1})->second, 1u);
}

TEST(DeepExrTest, FilesFromTheOpenExrLibrary) {
  // 3 x 2 pixels with 1, 2, 0 / 3, 1, 1 samples; RGBA + Z as float, half and uint.
  const std::vector<std::uint64_t> counts{1, 2, 0, 3, 1, 1};
  auto make = [&](Imf::Compression c, bool tiled) {
    qx::DeepSpec s;
    s.width = 3;
    s.height = 2;
    s.compression = c;
    s.tiled = tiled;
    s.tile = 2;
    s.channels = {{"A", Imf::HALF}, {"B", Imf::FLOAT}, {"G", Imf::UINT}, {"R", Imf::FLOAT}, {"Z", Imf::FLOAT}};
    for (std::size_t p = 0; p < counts.size(); ++p) {
      s.pixels.emplace_back();
      for (std::uint64_t k = 0; k < counts[p]; ++k)  // opaque samples, the last one nearest
        s.pixels.back().push_back({1.0f, float(p), float(k + 1), 0.5f, float(10 - k)});
    }
    return qx::write_deep(s);
  };
  for (bool tiled : {false, true})
    for (auto c : {Imf::NO_COMPRESSION, Imf::RLE_COMPRESSION, Imf::ZIPS_COMPRESSION}) {
      auto img = qc::decode(make(c, tiled));
      ASSERT_TRUE(img) << img.error().text();
      EXPECT_EQ(img->layout, qc::ChannelLayout::Rgba);
      EXPECT_EQ(img->sample, qc::SampleType::F32);
      ASSERT_EQ(img->warnings.size(), 1u);
      EXPECT_EQ(img->warnings[0].text(),
                "OpenEXR deep data was composited into a flat image (up to 3 samples per pixel); per-pixel depth is "
                "not kept");
      std::vector<float> expected;
      for (std::size_t p = 0; p < counts.size(); ++p) {
        if (counts[p] == 0) {
          expected.insert(expected.end(), {0, 0, 0, 0});
        } else {
          expected.insert(expected.end(), {0.5f, float(counts[p]), float(p), 1});
        }
      }
      EXPECT_EQ(floats(*img), expected) << tiled << " " << int(c);
    }
  // The library writes no deep ZIP16 files; relabel a NONE one.
  Bytes zip16 = make(Imf::NO_COMPRESSION, false);
  const std::string attr("compression\0compression\0", 24);
  auto at = std::search(zip16.begin(), zip16.end(), attr.begin(), attr.end());
  ASSERT_NE(at, zip16.end());
  *(at + 24 + 4) = 3;
  EXPECT_EQ(qc::decode(zip16).error().text(),
            "OpenExr: deep data with ZIP16 compression (NONE, RLE and ZIPS are supported)");

  // Limits count all the decode holds at once. The headers need 6 pixels x
  // 5 channels x 4 = 120 bytes. The pixel tables: counts 24, running totals
  // (6 pixels + 2 blocks) x 4 = 32, starts 7 x 8 = 56, offsets 16: 128. The
  // samples: starts 56 + store 8 x 5 x 4 = 160 + flattening 6 x 4 x 8 = 192
  // and the largest pixel's 3 x 8 = 24: 432 (unpacking needs less: 32 +
  // twice the larger block's 5 x 18 bytes).
  const struct {
    std::uint64_t max_alloc;
    const char* outcome;
  } limits[] = {
      {120, "limit exceeded: deep pixel tables need 128 bytes, exceeding max_alloc 120"},
      {150, "limit exceeded: deep samples need 432 bytes, exceeding max_alloc 150"},
      {431, "limit exceeded: deep samples need 432 bytes, exceeding max_alloc 431"},
      {432, "ok"},
  };
  const Bytes plain = make(Imf::NO_COMPRESSION, false);
  for (const auto& l : limits) {
    qc::DecodeOptions o;
    o.limits.max_alloc = l.max_alloc;
    auto r = qc::decode_with(plain, o);
    EXPECT_EQ(r ? std::string("ok") : r.error().text(), l.outcome) << l.max_alloc;
  }
}

TEST(DeepExrTest, RightEdgeTilesAndMultiPart) {
  // 100 x 100 in 64 x 64 tiles: the right and bottom tiles are clipped.
  qx::DeepSpec s;
  s.width = s.height = 100;
  s.tiled = true;
  s.channels = {{"Y", Imf::FLOAT}};
  for (int p = 0; p < 100 * 100; ++p) s.pixels.push_back({{float(p)}});
  auto img = qc::decode(qx::write_deep(s));
  ASSERT_TRUE(img) << img.error().text();
  auto v = floats(*img);
  EXPECT_EQ(v[99], 99.0f);
  EXPECT_EQ(v[99 * 100 + 70], 9970.0f);

  qx::DeepSpec d;
  d.channels = {{"Y", Imf::FLOAT}};
  d.pixels = {{{1}}, {{2}}, {{3}}, {{4}}};
  Bytes multi = qx::write_flat_then_deep({.channels = {qx::FlatChannel{"Y", Imf::HALF, 1, {9, 9, 9, 9}}}}, d);
  auto deep = qc::decode(multi);
  ASSERT_TRUE(deep) << deep.error().text();
  EXPECT_EQ(floats(*deep), (std::vector<float>{1, 2, 3, 4}));
}

TEST(DeepExrTest, DamagedFiles) {
  qx::DeepSpec s;
  s.channels = {{"Y", Imf::FLOAT}};
  s.pixels = {{{1}}, {{2}}, {{3}}, {{4}}};
  s.compression = Imf::NO_COMPRESSION;
  Bytes good = qx::write_deep(s);
  auto headers = qc::exr::read_headers(good);
  ASSERT_TRUE(headers);
  const std::size_t table = headers->end;  // two scan-line chunks
  auto offset_at = [&](const Bytes& b, int i) {
    std::uint64_t v;
    std::memcpy(&v, b.data() + table + 8 * i, 8);
    return v;
  };
  auto with_offset = [&](int i, std::uint64_t v) {
    Bytes b = good;
    std::memcpy(b.data() + table + 8 * i, &v, 8);
    return b;
  };
  auto msg = [](const Bytes& b) { return qc::decode(b).error().text(); };
  EXPECT_EQ(msg(with_offset(0, 0)), "OpenExr: malformed data: chunk offset 0 is outside the chunk area of the file");
  EXPECT_EQ(msg(with_offset(1, offset_at(good, 0))), "OpenExr: malformed data: two chunks cover block 0");
  EXPECT_EQ(msg(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(table + 4))),
            "OpenExr: malformed data: truncated file while reading a u64");
  // The second chunk's y moved below the window.
  Bytes low = good;
  std::int32_t y = 2;
  std::memcpy(low.data() + offset_at(good, 1), &y, 4);
  EXPECT_EQ(msg(low), "OpenExr: malformed data: scan line block y=2 is outside the data window");
  // A decreasing count table (count at +4+24 of the first chunk, two pixels).
  Bytes dec = good;
  std::uint32_t counts[2] = {2, 1};
  std::memcpy(dec.data() + offset_at(good, 0) + 28, counts, 8);
  EXPECT_EQ(msg(dec), "OpenExr: malformed data: the sample-count table decreases (malformed cumulative counts)");
  std::uint32_t more[2] = {1, 3};
  std::memcpy(dec.data() + offset_at(good, 0) + 28, more, 8);
  EXPECT_EQ(msg(dec), "OpenExr: malformed data: the chunk declares 8 bytes of sample data, the count table implies 12");
  // Sizes past the end of the file.
  Bytes huge = good;
  std::uint64_t big = 1u << 30;
  std::memcpy(huge.data() + offset_at(good, 1) + 4, &big, 8);
  EXPECT_EQ(msg(huge), "OpenExr: malformed data: deep chunk sizes point past the end of the file");
}

TEST(DeepExrTest, FullTileCountTableOnlyWithinLimits) {
  // One pixel in a 64 x 64 tile, whose count table the library writes at
  // the full tile size (16,384 bytes): read whole when the limits allow it,
  // but never unpacked at a size beyond max_alloc, which the header alone
  // sets.
  qx::DeepSpec s;
  s.width = s.height = 1;
  s.tiled = true;
  s.tile = 64;
  s.channels = {{"Y", Imf::FLOAT}};
  s.pixels = {{{7}}};
  s.compression = Imf::NO_COMPRESSION;
  Bytes b = qx::write_deep(s);
  auto whole = qc::decode(b);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(floats(*whole), std::vector<float>{7});
  qc::DecodeOptions tight;
  tight.limits.max_alloc = 16383;
  auto refused = qc::decode_with(b, tight);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "OpenExr: malformed data: the sample-count table: expected 4 uncompressed bytes, found 16384");
}
