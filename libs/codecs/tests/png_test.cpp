#include "quorvantis/codecs/png.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"

namespace qc = quorvantis::codecs;
namespace qp = quorvantis::codecs::png;
using qvtest::Bytes;

namespace {

Bytes text_chunk(std::string_view type, std::string_view keyword, Bytes rest) {
  Bytes data = qvtest::bytes(keyword);
  data.push_back(0);
  qvtest::append(data, rest);
  return qvtest::png_chunk(type, data);
}
Bytes tEXt(std::string_view k, std::string_view v) { return text_chunk("tEXt", k, qvtest::bytes(v)); }
Bytes zTXt(std::string_view k, std::string_view v) {
  Bytes rest = {0};
  qvtest::append(rest, qvtest::zlib_compress(qvtest::bytes(v)));
  return text_chunk("zTXt", k, rest);
}
Bytes iTXt(std::string_view k, std::string_view v, std::string_view lang = "") {
  Bytes rest = {0, 0};
  qvtest::append(rest, qvtest::bytes(lang));
  rest.push_back(0);
  rest.push_back(0);  // empty translated keyword
  qvtest::append(rest, qvtest::bytes(v));
  return text_chunk("iTXt", k, rest);
}

Bytes gray_png(const std::vector<Bytes>& before, const std::vector<Bytes>& after = {}) {
  Bytes px = {1, 2, 3, 4};
  return qvtest::make_png(2, 2, 0, 8, px, before, after);
}

std::vector<std::pair<std::string, std::string>> text_of(const Bytes& file) {
  auto img = qc::decode(file);
  EXPECT_TRUE(img) << img.error().text();
  return img ? img->metadata.text : decltype(img->metadata.text){};
}

}  // namespace

TEST(PngTest, ColourTypesAndDepths) {
  // 1-bit grey expands to 0 and 255.
  auto g1 = qc::decode(qvtest::make_png(3, 1, 0, 1, Bytes{0b10100000}));
  ASSERT_TRUE(g1);
  EXPECT_EQ(g1->layout, qc::ChannelLayout::Gray);
  EXPECT_EQ(g1->data, (Bytes{255, 0, 255}));
  // 16-bit samples come out little-endian.
  auto rgb16 = qc::decode(qvtest::make_png(1, 1, 2, 16, Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
  ASSERT_TRUE(rgb16);
  EXPECT_EQ(rgb16->sample, qc::SampleType::U16);
  EXPECT_EQ(rgb16->data, (Bytes{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}));
  // Palette with and without transparency.
  Bytes plte = {10, 20, 30, 40, 50, 60};
  auto pal = qc::decode(qvtest::make_png(2, 1, 3, 8, Bytes{0, 1}, {}, {}, plte));
  ASSERT_TRUE(pal);
  EXPECT_EQ(pal->layout, qc::ChannelLayout::Rgb);
  EXPECT_EQ(pal->data, (Bytes{10, 20, 30, 40, 50, 60}));
  auto trns = qc::decode(qvtest::make_png(2, 1, 3, 8, Bytes{0, 1}, {qvtest::png_chunk("tRNS", Bytes{0})}, {}, plte));
  ASSERT_TRUE(trns);
  EXPECT_EQ(trns->layout, qc::ChannelLayout::Rgba);
  EXPECT_EQ(trns->data, (Bytes{10, 20, 30, 0, 40, 50, 60, 255}));
}

TEST(PngTest, MetadataChunks) {
  Bytes phys;
  qvtest::put_be32(phys, 2835);
  qvtest::put_be32(phys, 2835);
  phys.push_back(1);
  Bytes exif = qvtest::exif_with_orientation(1);
  auto img = qc::decode(gray_png({qvtest::png_chunk("pHYs", phys), qvtest::png_chunk("eXIf", exif)}));
  ASSERT_TRUE(img);
  ASSERT_TRUE(img->metadata.dpi);
  EXPECT_NEAR(img->metadata.dpi->first, 72.0f, 0.01f);
  EXPECT_EQ(img->metadata.exif, exif);
  phys.back() = 0;
  EXPECT_FALSE(qc::decode(gray_png({qvtest::png_chunk("pHYs", phys)}))->metadata.dpi);
}

TEST(PngTest, TextChunksByTypeThenFileOrder) {
  auto text = text_of(gray_png({tEXt("Title", "t"), iTXt("Author", "a"), zTXt("Comment", "c")}));
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[0].first, "Title");
  EXPECT_EQ(text[1].first, "Comment");
  EXPECT_EQ(text[1].second, "c");
  EXPECT_EQ(text[2].first, "Author");

  auto img = qc::decode(gray_png({iTXt("XML:com.adobe.xmp", "<a/>"), iTXt("XML:com.adobe.xmp", "<b/>")}));
  ASSERT_TRUE(img);
  EXPECT_TRUE(img->metadata.text.empty());
  EXPECT_EQ(img->metadata.xmp, qvtest::bytes("<b/>"));
  // Latin-1 becomes UTF-8.
  EXPECT_EQ(text_of(gray_png({tEXt("K", "caf\xE9")}))[0].second, "caf\xC3\xA9");
}

TEST(PngTest, DamagedTextChunksAreSkipped) {
  Bytes bad_crc = tEXt("Bad", "x");
  bad_crc.back() ^= 1;
  Bytes ztxt_method1 = zTXt("M", "x");
  ztxt_method1[8 + 2] = 1;  // compression method after "M\0"
  ztxt_method1 = qvtest::png_chunk("zTXt", Bytes(ztxt_method1.begin() + 8, ztxt_method1.end() - 4));
  Bytes ztxt_cut;
  {
    Bytes rest = {0};
    auto z = qvtest::zlib_compress(qvtest::bytes(std::string(200, 'q')));
    z.resize(z.size() / 2);
    qvtest::append(rest, z);
    ztxt_cut = text_chunk("zTXt", "Cut", rest);
  }
  auto text = text_of(gray_png({bad_crc, tEXt(std::string(80, 'k'), "long keyword"), ztxt_method1, ztxt_cut,
                                iTXt("Lang", "x", "\xC3"), tEXt("Good", "g")}));
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].first, "Good");
}

TEST(PngTest, TextAfterTheDecoderStoppedIsNotRead) {
  Bytes file = gray_png({});
  qvtest::append(file, tEXt("Late", "x"));  // after IEND
  EXPECT_TRUE(text_of(file).empty());
}

TEST(PngTest, TextBudget) {
  // 10 Latin-1 bytes, 3 of them from 0x80 up, count 13; keyword K counts 1.
  Bytes file = gray_png({tEXt("K", "abcdefg\xE9\xE9\xE9")});
  qc::Metadata m;
  EXPECT_TRUE(qp::read_text_metadata(file, 14, m));
  qc::Metadata m2;
  auto r = qp::read_text_metadata(file, 13, m2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "limit exceeded: PNG decoded text metadata exceeds max_alloc");
  // A compressed bomb stops at the text budget, far below max_alloc.
  Bytes bomb = zTXt("Bomb", std::string(qp::kTextBudget + 1, 'a'));
  auto img = qc::decode(gray_png({bomb}));
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error().text(), "limit exceeded: PNG decoded text metadata exceeds max_alloc");
}

TEST(PngTest, AnimationFrameCount) {
  Bytes actl;
  qvtest::put_be32(actl, 5);
  qvtest::put_be32(actl, 0);
  Bytes fctl(26, 0);
  auto first_is_frame = qc::decode(gray_png({qvtest::png_chunk("acTL", actl), qvtest::png_chunk("fcTL", fctl)}));
  ASSERT_TRUE(first_is_frame);
  EXPECT_EQ(first_is_frame->warnings, (std::vector<qc::DecodeWarning>{{qc::warning::FirstFrame{5}}}));
  auto hidden_default = qc::decode(gray_png({qvtest::png_chunk("acTL", actl)}));
  EXPECT_EQ(hidden_default->warnings, (std::vector<qc::DecodeWarning>{{qc::warning::FirstFrame{6}}}));
  EXPECT_TRUE(qc::decode(gray_png({}))->warnings.empty());
}

TEST(PngTest, LimitsBeforeAllocationAndDamage) {
  Bytes huge = qvtest::make_png(1, 1, 0, 8, Bytes{0});
  for (int k : {16, 20}) {                                                    // width and height fields of IHDR
    huge[k] = 0, huge[k + 1] = 0x01, huge[k + 2] = 0x11, huge[k + 3] = 0x70;  // 70,000
  }
  // Fix the IHDR CRC so that only the size speaks.
  Bytes ihdr(huge.begin() + 12, huge.begin() + 29);
  Bytes fixed = qvtest::png_chunk("IHDR", Bytes(ihdr.begin() + 4, ihdr.end()));
  std::copy(fixed.begin(), fixed.end(), huge.begin() + 8);
  auto r = qc::decode(huge);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "limit exceeded: 4900000000 pixels exceed max 1073741824");

  // Damage after the image data is ignored.
  Bytes trailing = gray_png({}, {tEXt("x", "y")});
  trailing[trailing.size() - 13] ^= 0xFF;  // the tEXt CRC
  trailing.resize(trailing.size() - 6);    // and IEND cut
  EXPECT_TRUE(qc::decode(trailing));

  // A file cut inside its image data fails.
  Bytes cut = qvtest::make_png(64, 64, 2, 8, qvtest::pattern(64, 64, 3));
  cut.resize(cut.size() / 2);
  auto c = qc::decode(cut);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind(), qc::CodecErrorKind::Malformed);
  EXPECT_EQ(c.error().format(), qc::Format::Png);
}
