// TIFF page decoding on hand-made files: the page choice, the checks and
// their messages, colour models, sample conversions and truncation.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/tiff.h"
#include "tiff_fixtures.h"

namespace qc = quorvantis::codecs;
namespace tf = qvtest::tiff;
using qvtest::Bytes;
using tf::Tag;

namespace {

std::expected<qc::Image, qc::CodecError> page(const Bytes& file, std::optional<std::uint64_t> index = std::nullopt,
                                              qc::Limits limits = {}) {
  return qc::tiff::decode_page(file, index, limits);
}

std::string tiff_error_of(const Bytes& file, std::optional<std::uint64_t> index = std::nullopt, qc::Limits limits = {}) {
  auto r = page(file, index, limits);
  return r ? std::string("ok") : r.error().text();
}

// A one-strip image with the given tags replacing or adding to the usual ones.
Bytes simple(std::uint64_t w, std::uint64_t h, std::uint64_t spp, std::uint64_t bits, std::uint64_t photometric,
             Bytes data, std::vector<Tag> extra = {}, tf::Options o = {}) {
  tf::Dir d{tf::image_tags(w, h, spp, bits, photometric, data.size(), extra), std::move(data)};
  return tf::build({d}, o);
}

Bytes u16s(std::initializer_list<std::uint16_t> v) {
  Bytes b;
  for (auto x : v) {
    b.push_back(std::uint8_t(x));
    b.push_back(std::uint8_t(x >> 8));
  }
  return b;
}

}  // namespace

TEST(TiffDecodeTest, ChunkyEightBitAndByteOrders) {
  Bytes rgb = qvtest::pattern(5, 3, 3);
  for (bool be : {false, true}) {
    auto img = page(simple(5, 3, 3, 8, 2, rgb, {}, {.big_endian = be}));
    ASSERT_TRUE(img) << img.error().text();
    EXPECT_EQ(img->layout, qc::ChannelLayout::Rgb);
    EXPECT_EQ(img->sample, qc::SampleType::U8);
    EXPECT_EQ(img->data, rgb);
    EXPECT_TRUE(img->warnings.empty());
  }
  // 16-bit big-endian samples arrive in the machine's order.
  Bytes be16{0x12, 0x34, 0xAB, 0xCD};
  auto img = page(simple(2, 1, 1, 16, 1, be16, {}, {.big_endian = true}));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->data, u16s({0x1234, 0xABCD}));
}

TEST(TiffDecodeTest, StripsTilesAndBigTiff) {
  // 20 rows in strips of 16: the last strip has 4 rows.
  Bytes grey = qvtest::pattern(7, 20, 1);
  Bytes file = tf::build({{{{256, 4, {7}}, {257, 4, {20}}, {258, 3, {8}}, {262, 3, {1}}, {273, 4, {0, 7 * 16}},
                            {278, 4, {16}}, {279, 4, {7 * 16, 7 * 4}}},
                           grey}});
  auto img = page(file);
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->data, grey);

  // 5 x 3 image in 4 x 2 tiles: the right and bottom tiles are clipped.
  Bytes pixels = qvtest::pattern(5, 3, 1, 3);
  Bytes tiles;
  std::vector<std::uint64_t> offsets, counts;
  for (int ty = 0; ty < 2; ++ty)
    for (int tx = 0; tx < 2; ++tx) {
      offsets.push_back(tiles.size());
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
          int px = tx * 4 + x, py = ty * 2 + y;
          tiles.push_back(px < 5 && py < 3 ? pixels[py * 5 + px] : 0xEE);
        }
      counts.push_back(8);
    }
  for (bool big : {false, true}) {
    std::uint16_t long_type = big ? 16 : 4;
    Bytes tiled = tf::build({{{{256, 4, {5}}, {257, 4, {3}}, {258, 3, {8}}, {262, 3, {1}}, {322, 3, {4}},
                               {323, 3, {2}}, {324, long_type, offsets}, {325, long_type, counts}},
                              tiles}},
                            {.bigtiff = big});
    auto t = page(tiled);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->data, pixels);
  }
}

TEST(TiffDecodeTest, SampleConversions) {
  struct Case {
    const char* what;
    std::uint64_t spp, bits, photometric;
    Bytes data;
    std::vector<Tag> extra;
    qc::ChannelLayout layout;
    qc::SampleType sample;
    Bytes expected;
  };
  std::uint32_t u32 = 0xABCD1234;
  Bytes u32b(4);
  std::memcpy(u32b.data(), &u32, 4);
  double d = 0.1;
  Bytes f64b(8);
  std::memcpy(f64b.data(), &d, 8);
  float f = 0.1f;
  Bytes f32b(4);
  std::memcpy(f32b.data(), &f, 4);
  const Case cases[] = {
      {"4-bit grey", 1, 4, 1, {0xA5}, {}, qc::ChannelLayout::Gray, qc::SampleType::U8, {170, 85}},
      {"1-bit white is zero", 1, 1, 0, {0b01000000}, {}, qc::ChannelLayout::Gray, qc::SampleType::U8, {255, 0}},
      {"32-bit unsigned keeps the top half", 1, 32, 1, u32b, {}, qc::ChannelLayout::Gray, qc::SampleType::U16,
       u16s({0xABCD})},
      {"64-bit float narrows", 1, 64, 1, f64b, {{339, 3, {3}}}, qc::ChannelLayout::Gray, qc::SampleType::F32, f32b},
      {"two samples without extras are grey and alpha", 2, 8, 1, {10, 20}, {}, qc::ChannelLayout::GrayA,
       qc::SampleType::U8, {10, 20}},
      {"three grey samples keep the first", 3, 8, 1, {10, 20, 30}, {}, qc::ChannelLayout::Gray, qc::SampleType::U8,
       {10}},
      {"alpha as the second extra sample", 5, 8, 2, {1, 2, 3, 4, 5}, {{338, 3, {0, 2}}}, qc::ChannelLayout::Rgba,
       qc::SampleType::U8, {1, 2, 3, 5}},
      {"associated alpha is divided out", 4, 8, 2, {64, 32, 0, 128}, {{338, 3, {1}}}, qc::ChannelLayout::Rgba,
       qc::SampleType::U8, {128, 64, 0, 128}},
      {"associated alpha of zero clears the colour", 4, 8, 2, {64, 32, 9, 0}, {{338, 3, {1}}},
       qc::ChannelLayout::Rgba, qc::SampleType::U8, {0, 0, 0, 0}},
      {"white is zero is inverted before the alpha", 2, 16, 0, u16s({65535 - 1000, 32768}), {{338, 3, {1}}},
       qc::ChannelLayout::GrayA, qc::SampleType::U16, u16s({2000, 32768})},
      {"CMYK with alpha", 5, 8, 5, {1, 2, 3, 4, 5}, {{338, 3, {2}}}, qc::ChannelLayout::CmykA, qc::SampleType::U8,
       {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    std::uint64_t width = c.bits < 8 ? 2 : 1;
    auto img = page(simple(width, 1, c.spp, c.bits, c.photometric, c.data, c.extra));
    ASSERT_TRUE(img) << c.what << ": " << img.error().text();
    EXPECT_EQ(img->layout, c.layout) << c.what;
    EXPECT_EQ(img->sample, c.sample) << c.what;
    EXPECT_EQ(img->data, c.expected) << c.what;
  }
  // A float with a negative associated alpha keeps its colour.
  Bytes fa(8);
  float vals[2] = {0.25f, -0.5f};
  std::memcpy(fa.data(), vals, 8);
  auto img = page(simple(1, 1, 2, 32, 1, fa, {{339, 3, {3, 3}}, {338, 3, {1}}}));
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->data, fa);
}

TEST(TiffDecodeTest, Palettes) {
  // 2-bit indices 3, 2, 1, 0 in one byte; ColorMap high bytes for U8.
  std::vector<std::uint64_t> map;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i) map.push_back(std::uint64_t((c * 4 + i) * 4096 + 0x12));
  auto img = page(simple(4, 1, 1, 2, 3, {0xE4}, {{320, 3, map}}));
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->layout, qc::ChannelLayout::Rgb);
  Bytes expected;
  for (int i : {3, 2, 1, 0})
    for (int c = 0; c < 3; ++c) expected.push_back(std::uint8_t(map[c * 4 + i] >> 8));
  EXPECT_EQ(img->data, expected);

  // A 16-bit palette keeps the ColorMap values.
  std::vector<std::uint64_t> map16(3 * 65536, 0);
  map16[5] = 1000;
  map16[65536 + 5] = 2000;
  map16[2 * 65536 + 5] = 3000;
  auto img16 = page(simple(1, 1, 1, 16, 3, u16s({5}), {{320, 3, map16}}));
  ASSERT_TRUE(img16) << img16.error().text();
  EXPECT_EQ(img16->sample, qc::SampleType::U16);
  EXPECT_EQ(img16->data, u16s({1000, 2000, 3000}));

  EXPECT_EQ(tiff_error_of(simple(1, 1, 1, 8, 3, {0}, {{320, 3, {1, 2, 3}}})),
            "Tiff: malformed data: palette image without a valid ColorMap");
  EXPECT_EQ(tiff_error_of(simple(1, 1, 1, 32, 3, {0, 0, 0, 0})), "Tiff: palette image with 1 samples of 32 bits");
}

TEST(TiffDecodeTest, PlanarImages) {
  // Four planes with ExtraSamples 2: plane 3 is the alpha.
  Bytes planes{1, 2, 10, 20, 30, 40, 50, 60};  // 2 x 1 pixels, four 2-byte planes
  Bytes file = tf::build({{{{256, 4, {2}}, {257, 4, {1}}, {258, 3, {8, 8, 8, 8}}, {262, 3, {2}}, {273, 4, {0, 2, 4, 6}},
                            {277, 3, {4}}, {278, 4, {1}}, {279, 4, {2, 2, 2, 2}}, {284, 3, {2}}, {338, 3, {2}}},
                           planes}});
  auto img = page(file);
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->layout, qc::ChannelLayout::Rgba);
  EXPECT_EQ(img->data, (Bytes{1, 10, 30, 50, 2, 20, 40, 60}));

  // Five planes with ExtraSamples 0, 2: the alpha is plane 4.
  Bytes five{1, 2, 3, 4, 5};
  Bytes file5 = tf::build({{{{256, 4, {1}}, {257, 4, {1}}, {258, 3, {8, 8, 8, 8, 8}}, {262, 3, {2}},
                             {273, 4, {0, 1, 2, 3, 4}}, {277, 3, {5}}, {278, 4, {1}}, {279, 4, {1, 1, 1, 1, 1}},
                             {284, 3, {2}}, {338, 3, {0, 2}}},
                            five}});
  auto img5 = page(file5);
  ASSERT_TRUE(img5) << img5.error().text();
  EXPECT_EQ(img5->data, (Bytes{1, 2, 3, 5}));
}

TEST(TiffDecodeTest, PageChoiceAndWarnings) {
  Bytes thumb{7, 7, 7, 7};
  Bytes full = qvtest::pattern(4, 4, 1);
  tf::Dir d0{tf::image_tags(2, 2, 1, 8, 1, 4, {{254, 4, {1}}, {274, 3, {6}}}), thumb};
  tf::Dir d1{tf::image_tags(4, 4, 1, 8, 1, 16, {{274, 3, {8}}}), full};
  Bytes file = tf::build({d0, d1});
  auto img = page(file);
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->width, 4u);
  EXPECT_EQ(img->data, full);
  EXPECT_TRUE(img->warnings.empty());  // one main page only
  EXPECT_EQ(qc::tiff::orientation(file), 8);
  EXPECT_EQ(qc::tiff::orientation(file, 0), 6);
  EXPECT_EQ(qc::tiff::orientation(file, 2), 1);
  auto first = page(file, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, thumb);
  EXPECT_EQ(tiff_error_of(file, 2), "invalid image: TIFF page 2 does not exist (the file has 2 directories)");

  // Through the decode entry the full page is decoded and turned upright
  // by its own orientation (8: rotated 90 degrees anticlockwise).
  auto upright = qc::decode(file);
  ASSERT_TRUE(upright) << upright.error().text();
  auto expected = std::move(*qc::Image::from_raw(4, 4, qc::ChannelLayout::Gray, qc::SampleType::U8, full)).oriented(8);
  EXPECT_EQ(upright->data, expected->data);

  // Two full pages: the Pages warning, also when the second is decoded.
  Bytes two = tf::build({{tf::image_tags(4, 4, 1, 8, 1, 16), full}, {tf::image_tags(4, 4, 1, 8, 1, 16), full}});
  for (std::optional<std::uint64_t> idx : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{1}}) {
    auto p = page(two, idx);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->warnings.size(), 1u);
    EXPECT_EQ(p->warnings[0].text(), "only the first of 2 pages was imported");
  }
  // A looping chain gives the warning without a count.
  tf::Dir a{tf::image_tags(4, 4, 1, 8, 1, 16), full};
  tf::Dir b{tf::image_tags(4, 4, 1, 8, 1, 16), full};
  b.next = 0;
  auto looped = page(tf::build({a, b}));
  ASSERT_TRUE(looped);
  EXPECT_EQ(looped->warnings.at(0).text(), "only the first page of the file was imported");
}

TEST(TiffDecodeTest, Truncation) {
  Bytes grey = qvtest::pattern(4, 4, 1);
  // The second strip lies past the end of the file.
  tf::Dir d{{{256, 4, {4}}, {257, 4, {4}}, {258, 3, {8}}, {262, 3, {1}}, {273, 4, {0, 100000}}, {278, 4, {2}},
             {279, 4, {8, 8}}},
            grey};
  auto img = page(tf::build({d}));
  ASSERT_TRUE(img) << img.error().text();
  ASSERT_EQ(img->warnings.size(), 1u);
  EXPECT_EQ(img->warnings[0].text(),
            "TIFF data ends early (the file is truncated or damaged); part of the image is missing");
  Bytes expected = grey;
  std::fill(expected.begin() + 8, expected.end(), 0);
  EXPECT_EQ(img->data, expected);

  tf::Dir gone{{{256, 4, {4}}, {257, 4, {4}}, {258, 3, {8}}, {262, 3, {1}}, {273, 4, {100000}}, {279, 4, {16}}},
               grey};
  EXPECT_EQ(tiff_error_of(tf::build({gone})),
            "Tiff: malformed data: the image data is missing (cut off or past the end of the file)");
}

TEST(TiffDecodeTest, RefusalsAndStructureErrors) {
  Bytes px{1, 2, 3, 4};
  Bytes cr2 = simple(2, 2, 1, 8, 1, px);
  cr2[8] = 'C';
  cr2[9] = 'R';
  cr2[10] = 2;
  const std::string raw =
      "Tiff: camera raw files (such as CR2, NEF, ARW or DNG) are not flat images; decode them with quorvantis-raw";
  EXPECT_EQ(tiff_error_of(cr2), raw);
  EXPECT_EQ(tiff_error_of(simple(2, 2, 1, 8, 1, px, {{50706, 1, {1, 4, 0, 0}}})), raw);
  EXPECT_EQ(tiff_error_of(simple(2, 2, 1, 8, 32803, px)), raw);
  EXPECT_EQ(tiff_error_of(simple(2, 2, 1, 8, 1, px, {{50706, 1, {1, 4, 0, 0}}}, {.bigtiff = true})), "ok");

  struct Case {
    const char* what;
    Bytes file;
    std::string message;
  };
  const Case cases[] = {
      {"bad header", Bytes{'I', 'I', 41, 0, 8, 0, 0, 0}, "Tiff: malformed data: not a TIFF or BigTIFF header"},
      {"first directory missing", Bytes{'I', 'I', 42, 0, 0, 0, 0, 0},
       "Tiff: malformed data: the first image directory is missing or cut off"},
      {"zero width", simple(0, 5, 1, 8, 1, px), "invalid image: zero-sized image 0x5"},
      {"65 samples", simple(1, 1, 65, 8, 1, Bytes(65)), "Tiff: 65 samples per pixel"},
      {"mixed bits", simple(1, 1, 3, 8, 2, Bytes(4), {{258, 3, {8, 8, 16}}}), "Tiff: mixed bits per sample [8, 8, 16]"},
      {"no photometric",
       tf::build({{{{256, 4, {1}}, {257, 4, {1}}, {273, 4, {0}}, {279, 4, {1}}}, Bytes{0}}}),
       "Tiff: missing PhotometricInterpretation"},
      {"width unreadable", tf::build({{{{257, 4, {1}}, {262, 3, {1}}, {273, 4, {0}}, {279, 4, {1}}}, Bytes{0}}}),
       "Tiff: malformed data: missing or unreadable ImageWidth"},
      {"short strip table", simple(2, 4, 1, 8, 1, Bytes(8), {{278, 4, {1}}, {273, 4, {0, 2, 4}}, {279, 4, {2, 2, 2}}}),
       "Tiff: malformed data: 4 strips or tiles expected, the tables list (Some(3), Some(3))"},
      {"missing byte counts", tf::build({{{{256, 4, {1}}, {257, 4, {1}}, {262, 3, {1}}, {273, 4, {0}}}, Bytes{0}}}),
       "Tiff: malformed data: 1 strips or tiles expected, the tables list (Some(1), None)"},
      {"signed", simple(1, 1, 1, 8, 1, {0}, {{339, 3, {2}}}), "Tiff: signed integer samples"},
      {"12-bit", simple(1, 1, 1, 12, 1, {0, 0}), "Tiff: 12-bit samples (sample format 1)"},
      {"tile without size", tf::build({{{{256, 4, {1}}, {257, 4, {1}}, {262, 3, {1}}, {324, 4, {0}}, {325, 4, {1}}},
                                        Bytes{0}}}),
       "Tiff: malformed data: missing or unreadable TileWidth"},
      {"tag past the end", simple(1, 1, 1, 8, 1, {0}, {{273, 4, {0}, 1000}}),
       "Tiff: malformed data: tag 273 points past the end of the file"},
      {"YCbCr", simple(1, 1, 3, 8, 6, Bytes(3)), "Tiff: colour type YCbCr(8)"},
      {"2-bit RGB", simple(1, 1, 3, 2, 2, Bytes(1)), "Tiff: 2-bit samples with 3 samples per pixel"},
      {"photometric as a list", simple(1, 1, 1, 8, 0, {0}, {{262, 3, {0, 0}}}),
       "Tiff: malformed data: malformed PhotometricInterpretation"},
  };
  for (const Case& c : cases) EXPECT_EQ(tiff_error_of(c.file), c.message) << c.what;
  Bytes tiny = simple(1000, 1000, 3, 8, 2, Bytes(10));
  EXPECT_EQ(tiff_error_of(tiny), "Tiff: malformed data: a " + std::to_string(tiny.size()) +
                                " byte file cannot hold a 1000x1000 image");

  // A 300 x 300 page in one 512 x 512 tile is more scratch than allowed.
  Bytes file = tf::build({{{{256, 4, {300}}, {257, 4, {300}}, {258, 3, {8, 8, 8}}, {262, 3, {2}}, {277, 3, {3}},
                            {322, 3, {512}}, {323, 3, {512}}, {324, 4, {0}}, {325, 4, {512 * 512 * 3}}},
                           Bytes(512 * 512 * 3)}});
  qc::Limits small;
  small.max_alloc = 500000;
  EXPECT_EQ(tiff_error_of(file, std::nullopt, small), "limit exceeded: a 786432 byte strip or tile");
  small.max_width = 100;
  EXPECT_EQ(tiff_error_of(file, std::nullopt, small), "limit exceeded: dimensions 300x300 exceed max 100x262144");
}

TEST(TiffDecodeTest, PatchedReads) {
  Bytes data{0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<qc::tiff::Patch> patches{{2, {0xA, 0xB}}, {3, {0xC}}, {7, {0xD, 0xE}}};
  qc::tiff::Patched p{data, patches, 1};
  Bytes out(4);
  EXPECT_EQ(p.read(out), 4u);
  EXPECT_EQ(out, (Bytes{1, 0xA, 0xC, 4}));
  Bytes rest(10);
  EXPECT_EQ(p.read(rest), 3u);  // never past the end, patches included
  EXPECT_EQ(rest[2], 0xD);
  EXPECT_EQ(p.read(rest), 0u);
  p.position = 100;
  EXPECT_EQ(p.read(rest), 0u);
}
