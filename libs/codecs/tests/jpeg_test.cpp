#include "quorvantis/codecs/jpeg.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"

namespace qc = quorvantis::codecs;
namespace qj = quorvantis::codecs::jpeg;
using qvtest::Bytes;

namespace {

Bytes rgb_jpeg(std::uint32_t w = 32, std::uint32_t h = 24, std::vector<std::pair<int, Bytes>> markers = {}) {
  qvtest::JpegSpec spec;
  spec.width = w;
  spec.height = h;
  spec.markers = std::move(markers);
  return qvtest::make_jpeg(spec, qvtest::pattern(w, h, 3));
}

// The frame header's size replaced: a few bytes claiming a large image.
Bytes with_frame_size(Bytes file, std::uint16_t w, std::uint16_t h) {
  for (std::size_t i = 2; i + 9 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
      file[i + 5] = std::uint8_t(h >> 8), file[i + 6] = std::uint8_t(h);
      file[i + 7] = std::uint8_t(w >> 8), file[i + 8] = std::uint8_t(w);
      break;
    }
  return file;
}

Bytes icc_chunk(std::uint8_t seq, std::uint8_t count, Bytes data) {
  Bytes b = qvtest::bytes(std::string_view("ICC_PROFILE\0", 12));
  b.push_back(seq);
  b.push_back(count);
  qvtest::append(b, data);
  return b;
}

Bytes xmp_payload(Bytes packet) {
  Bytes b = qvtest::bytes(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));
  qvtest::append(b, packet);
  return b;
}

}  // namespace

TEST(JpegTest, TruncationPreScan) {
  EXPECT_EQ(qc::decode(Bytes{0xFF, 0xD8, 0xFF}).error().text(),
            "Jpeg: malformed data: the file ends before any image data");
  Bytes full = rgb_jpeg(64, 64);
  EXPECT_EQ(qj::truncated(full), false);
  Bytes trailing = full;
  qvtest::append(trailing, qvtest::bytes("junk after EOI"));
  EXPECT_EQ(qj::truncated(trailing), false);

  Bytes in_header(full.begin(), full.begin() + 30);
  EXPECT_FALSE(qj::truncated(in_header));
  EXPECT_EQ(qc::decode(in_header).error().text(), "Jpeg: malformed data: the file ends before any image data");

  Bytes in_scan(full.begin(), full.end() - static_cast<std::ptrdiff_t>(full.size() / 3));
  auto img = qc::decode(in_scan);
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->width, 64u);
  EXPECT_EQ(img->height, 64u);
  EXPECT_EQ(img->warnings, (std::vector<qc::DecodeWarning>{{qc::warning::Truncated{qc::Format::Jpeg}}}));
}

// Entropy-coded data that ends early but is still followed by the end
// marker: the pre-scan sees a complete file, libjpeg meets the marker inside
// the scan.
TEST(JpegTest, DataEndingBeforeItsEndMarkerIsTruncated) {
  for (bool progressive : {false, true}) {
    qvtest::JpegSpec spec;
    spec.width = spec.height = 64;
    spec.progressive = progressive;
    Bytes full = qvtest::make_jpeg(spec, qvtest::pattern(64, 64, 3));
    std::size_t sos = 2;
    while (!(full[sos] == 0xFF && full[sos + 1] == 0xDA)) ++sos;
    std::size_t data = sos + 2 + (std::size_t{full[sos + 2]} << 8 | full[sos + 3]);
    std::size_t end = data;
    while (!(full[end] == 0xFF && full[end + 1] != 0x00 && (full[end + 1] < 0xD0 || full[end + 1] > 0xD7))) ++end;
    Bytes cut(full.begin(), full.begin() + std::ptrdiff_t(data + (end - data) / 2));
    qvtest::append(cut, Bytes{0xFF, 0xD9});
    ASSERT_EQ(qj::truncated(cut), false) << progressive;
    auto img = qc::decode(cut);
    ASSERT_TRUE(img) << img.error().text();
    EXPECT_EQ(img->width, 64u);
    EXPECT_EQ(img->warnings, (std::vector<qc::DecodeWarning>{{qc::warning::Truncated{qc::Format::Jpeg}}}))
        << progressive;
    EXPECT_TRUE(qc::decode(full)->warnings.empty()) << progressive;
  }
}

TEST(JpegTest, MetadataSegments) {
  Bytes exif1 = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
  Bytes exif2 = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
  Bytes jfif = {'J', 'F', 'I', 'F', 0, 1, 2, 2, 0, 28, 0, 28, 0, 0};
  auto m = qj::scan_metadata(rgb_jpeg(32, 24,
                                      {{0xE0, jfif},
                                       {0xE1, exif1},
                                       {0xE1, exif2},
                                       {0xE1, xmp_payload(Bytes{'<', 0xFF, '>'})},
                                       {0xE1, xmp_payload(qvtest::bytes(std::string_view("<ok/>\0\0", 7)))},
                                       {0xE1, xmp_payload(qvtest::bytes("<late/>"))}}));
  EXPECT_EQ(m.exif, (Bytes{'I', 'I'}));
  EXPECT_EQ(m.xmp, qvtest::bytes("<ok/>"));
  ASSERT_TRUE(m.dpi);
  EXPECT_FLOAT_EQ(m.dpi->first, 71.12f);
  ASSERT_TRUE(m.frame);
  EXPECT_EQ(m.frame->width, 32);
  EXPECT_EQ(m.frame->height, 24);
  EXPECT_EQ(m.frame->components, 3);

  Bytes zero_density = jfif;
  zero_density[9] = 0;
  EXPECT_FALSE(qj::scan_metadata(rgb_jpeg(8, 8, {{0xE0, zero_density}})).dpi);
}

TEST(JpegTest, IccAssembly) {
  using C = qj::IccChunk;
  EXPECT_EQ(qj::assemble_icc({C{2, 2, {3, 4}}, C{1, 2, {1, 2}}}), (Bytes{1, 2, 3, 4}));
  EXPECT_FALSE(qj::assemble_icc({C{1, 3, {1}}, C{2, 3, {2}}}));
  EXPECT_EQ(qj::assemble_icc({C{5, 9, {7}}}), (Bytes{7}));
  EXPECT_FALSE(qj::assemble_icc({}));
  auto img = qc::decode(rgb_jpeg(8, 8, {{0xE2, icc_chunk(2, 2, {3})}, {0xE2, icc_chunk(1, 2, {1, 2})}}));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->icc, (Bytes{1, 2, 3}));
}

TEST(JpegTest, ColourSpaces) {
  qvtest::JpegSpec gray;
  gray.components = 1;
  auto g = qc::decode(qvtest::make_jpeg(gray, qvtest::pattern(16, 16, 1)));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->layout, qc::ChannelLayout::Gray);

  // libjpeg writes CMYK as given with an Adobe marker; stored 255 means no ink.
  qvtest::JpegSpec cmyk;
  cmyk.components = 4;
  cmyk.quality = 100;
  auto c = qc::decode(qvtest::make_jpeg(cmyk, Bytes(16 * 16 * 4, 255)));
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->layout, qc::ChannelLayout::Cmyk);
  for (auto v : c->data) ASSERT_LE(v, 1);
}

TEST(JpegTest, LimitsBeforeDecoding) {
  Bytes file = rgb_jpeg(200, 100);
  qc::DecodeOptions o;
  o.limits.max_pixels = 19999;
  EXPECT_EQ(qc::decode_with(file, o).error().text(), "limit exceeded: 20000 pixels exceed max 19999");
  // Frame headers beyond libjpeg's 65,500 pixels are a limit, not damage.
  Bytes wide = rgb_jpeg(8, 8);
  for (std::size_t i = 2; i + 9 < wide.size(); ++i)
    if (wide[i] == 0xFF && wide[i + 1] == 0xC0) {
      wide[i + 7] = 0xFF, wide[i + 8] = 0xF0;  // width 65,520
      break;
    }
  auto r = qc::decode(wide);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), qc::CodecErrorKind::LimitExceeded);
}

// A progressive file keeps 64 coefficients of every block while it decodes,
// beside the pixels: the two together must fit in max_alloc, and a few bytes
// claiming a large frame must be refused before libjpeg fills the buffer
// by itself, whatever the limits.
TEST(JpegTest, CoefficientBufferWithinMaxAllocAndTheData) {
  qvtest::JpegSpec spec;
  spec.width = spec.height = 2048;
  const Bytes flat(std::size_t{2048} * 2048 * 3, 90);
  const Bytes baseline = qvtest::make_jpeg(spec, flat);
  spec.progressive = true;
  const Bytes progressive = qvtest::make_jpeg(spec, flat);
  qc::DecodeOptions o;
  o.limits.max_alloc = 20'000'000;  // the pixels take 12,582,912 bytes, 4:2:0 coefficients as many again
  auto b = qc::decode_with(baseline, o);
  ASSERT_TRUE(b) << b.error().text();
  auto p = qc::decode_with(progressive, o);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text(),
            "limit exceeded: 25165824 bytes of JPEG coefficients and pixels exceed max_alloc 20000000");
  o.limits.max_alloc = 25'165'824;
  auto whole = qc::decode_with(progressive, o);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_TRUE(whole->warnings.empty());

  // A 16 x 16 file whose frame header claims more: a baseline file decodes
  // row by row into grey (Truncated); a progressive one needs a bit per
  // block of its smallest component (128 x 128 chroma blocks at 2048 x 2048).
  spec = {};
  const Bytes small = qvtest::make_jpeg(spec, qvtest::pattern(16, 16, 3));
  spec.progressive = true;
  const Bytes small_progressive = qvtest::make_jpeg(spec, qvtest::pattern(16, 16, 3));
  ASSERT_LT(small_progressive.size(), 128u * 128 / 8);
  auto grey = qc::decode_with(with_frame_size(small, 2048, 2048), o);
  ASSERT_TRUE(grey) << grey.error().text();
  EXPECT_EQ(grey->warnings, (std::vector<qc::DecodeWarning>{{qc::warning::Truncated{qc::Format::Jpeg}}}));
  for (auto [w, h] : {std::pair{2048, 2048}, {32865, 32512}}) {
    auto r = qc::decode(with_frame_size(small_progressive, std::uint16_t(w), std::uint16_t(h)));
    ASSERT_FALSE(r) << w;
    EXPECT_EQ(r.error().text(), "Jpeg: malformed data: not enough data") << w;
  }
}
