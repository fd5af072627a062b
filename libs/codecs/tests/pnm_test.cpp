#include "quorvantis/codecs/pnm.h"

#include <gtest/gtest.h>

#include <bit>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"

namespace qc = quorvantis::codecs;
using qvtest::Bytes;

namespace {

std::expected<qc::Image, qc::CodecError> pnm(std::string_view text) {
  return qc::decode_as_with(qvtest::bytes(text), qc::Format::Pnm, {});
}

std::string err(std::string_view text) {
  auto r = pnm(text);
  return r ? std::string("ok") : r.error().text();
}

}  // namespace

TEST(PnmTest, Bitmaps) {
  auto p1 = pnm("P1 2 1\n01");
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->data, (Bytes{255, 0}));
  EXPECT_EQ(err("P1 2 1\n0"), "Pnm: malformed data: truncated raster");
  EXPECT_EQ(err("P1 2 1\n02"), "Pnm: malformed data: invalid PBM digit");
  // Width 9: two bytes per row, the low 7 bits of the second ignored.
  Bytes p4 = qvtest::bytes("P4 9 1\n");
  p4.push_back(0b10000000);
  p4.push_back(0b11111111);
  auto img = qc::decode(p4);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->data, (Bytes{0, 255, 255, 255, 255, 255, 255, 255, 0}));
}

TEST(PnmTest, GreyAndColourMaps) {
  auto p2 = pnm("P2 2 1 1000\n0 1000");
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->sample, qc::SampleType::U16);
  EXPECT_EQ(p2->data, (Bytes{0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(err("P2 2 1 1000\n0 1001"), "Pnm: malformed data: sample exceeds maxval");
  auto p5 = pnm("P5 2 1\n# comment\n255\nab");
  ASSERT_TRUE(p5);
  EXPECT_EQ(p5->data, qvtest::bytes("ab"));
  EXPECT_EQ(err("P5 2 1 0\nab"), "Pnm: malformed data: invalid maxval 0");
  // The second blank is the first sample.
  EXPECT_EQ(pnm("P5 1 1 255  ")->data, Bytes{' '});
  auto p3 = pnm("P3 1 1 15 15 0 7");
  ASSERT_TRUE(p3);
  EXPECT_EQ(p3->data, (Bytes{255, 0, 119}));
  EXPECT_EQ(err("P5 2 1 255\na"), "Pnm: malformed data: truncated raster");
  EXPECT_EQ(err("P5 2"), "Pnm: malformed data: unexpected end of header");
  EXPECT_EQ(err("P5 2 x"), "Pnm: malformed data: invalid integer in header");
  EXPECT_EQ(err("P5 2 1 255"), "Pnm: malformed data: missing whitespace after header");
  EXPECT_EQ(err("P9"), "Pnm: malformed data: unknown Netpbm subtype");
  EXPECT_EQ(err("Q5"), "Pnm: malformed data: not a Netpbm file");
}

TEST(PnmTest, Pam) {
  auto rgba = pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\nabcd");
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->layout, qc::ChannelLayout::Rgba);
  auto cmyk = pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\nabcd");
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(cmyk->layout, qc::ChannelLayout::Cmyk);
  EXPECT_EQ(err("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\nabc"),
            "Pnm: PAM tuple type \"RGB_ALPHA\" with depth 3");
  EXPECT_EQ(err("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nENDHDR\nabc"), "Pnm: malformed data: incomplete PAM header");
  EXPECT_EQ(err("P7\nCOMMENT x\n"), "Pnm: malformed data: unknown PAM header field");
  auto ga16 = pnm("P7 WIDTH 1 HEIGHT 1 DEPTH 2 MAXVAL 65535 TUPLTYPE GRAYSCALE_ALPHA ENDHDR\n\x12\x34\x56\x78");
  ASSERT_TRUE(ga16);
  EXPECT_EQ(ga16->data, (Bytes{0x34, 0x12, 0x78, 0x56}));
}

TEST(PnmTest, FloatMaps) {
  auto floats = [](bool little, std::vector<float> v) {
    Bytes b;
    for (float f : v) {
      auto bits = std::bit_cast<std::uint32_t>(f);
      if (little)
        qvtest::put_le32(b, bits);
      else
        qvtest::put_be32(b, bits);
    }
    return b;
  };
  // Rows run bottom to top.
  Bytes be = qvtest::bytes("Pf 1 2 1.0\n");
  qvtest::append(be, floats(false, {0.25f, 2.0f}));
  auto img = qc::decode(be);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->sample, qc::SampleType::F32);
  EXPECT_EQ(img->sample_normalized(0), 2.0f);
  EXPECT_EQ(img->sample_normalized(1), 0.25f);
  Bytes le = qvtest::bytes("PF 1 1 -1.0\n");
  qvtest::append(le, floats(true, {1.5f, -3.0f, 0.0f}));
  auto rgb = qc::decode(le);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->sample_normalized(1), -3.0f);
  EXPECT_EQ(err("Pf 1 1 0\n    "), "Pnm: malformed data: invalid PFM scale");
  EXPECT_EQ(err("Pf 1 1 -1.0\n   "), "Pnm: malformed data: truncated raster");
}

TEST(PnmTest, SizesAreRefusedBeforeReading) {
  EXPECT_EQ(err("P5 4294967295 4294967295 255\n"),
            "limit exceeded: dimensions 4294967295x4294967295 exceed max 262144x262144");
  EXPECT_TRUE(quorvantis::codecs::pnm::sample_count(65536, 65536, 3));
  auto overflow = quorvantis::codecs::pnm::sample_count(UINT32_MAX, UINT32_MAX, 5);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().text(), "limit exceeded: 4294967295x4294967295x5 samples do not fit in memory");
  // A P2 header claiming a large image with no data fails on the input, not on memory.
  EXPECT_EQ(err("P2 20000 20000 255\n1 2"), "Pnm: malformed data: unexpected end of header");
}
