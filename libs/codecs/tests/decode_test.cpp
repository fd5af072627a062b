#include "quorvantis/codecs/decode.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/codecs/orientation.h"

namespace qc = quorvantis::codecs;
using qvtest::Bytes;

namespace {

Bytes jpeg_with_orientation(std::uint32_t w, std::uint32_t h, std::uint16_t orientation) {
  Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
  qvtest::append(app1, qvtest::exif_with_orientation(orientation));
  qvtest::JpegSpec spec;
  spec.width = w;
  spec.height = h;
  spec.markers = {{0xE1, app1}};
  return qvtest::make_jpeg(spec, qvtest::pattern(w, h, 3));
}

}  // namespace

TEST(DecodeTest, UnrecognisedAndRefusedFormats) {
  EXPECT_EQ(qc::decode({}).error().text(), "unrecognized image format");
  EXPECT_EQ(qc::decode(Bytes{1, 2}).error().text(), "unrecognized image format");
  Bytes avif = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0, 'm', 'i', 'f', '1'};
  EXPECT_EQ(qc::decode(avif).error().text(), "Avif: decoding is not available for this format");
  EXPECT_EQ(qc::decode_as_with(qvtest::bytes("anything"), qc::Format::Avif, {}).error().text(),
            "Avif: decoding is not available for this format");
  // Recognised, and refused by the format's own route.
  auto tiff = qc::decode(Bytes{'I', 'I', 0x2A, 0, 8, 0, 0, 0});
  ASSERT_FALSE(tiff);
  EXPECT_EQ(tiff.error().text(), "Tiff: malformed data: the first image directory is missing or cut off");
}

TEST(DecodeTest, TurnsUprightByExif) {
  auto bytes = jpeg_with_orientation(40, 30, 6);
  auto upright = qc::decode(bytes);
  ASSERT_TRUE(upright) << upright.error().text();
  EXPECT_EQ(upright->width, 30u);
  EXPECT_EQ(upright->height, 40u);
  EXPECT_EQ(qc::orientation::exif_orientation(*upright->metadata.exif), 1);

  qc::DecodeOptions keep;
  keep.keep_orientation = true;
  auto stored = qc::decode_with(bytes, keep);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->width, 40u);
  EXPECT_EQ(qc::orientation::exif_orientation(*stored->metadata.exif), 6);
  // The upright pixels are the stored ones turned.
  auto turned = qc::Image(*stored).oriented(6);
  EXPECT_EQ(turned->data, upright->data);
}

TEST(DecodeTest, LimitsApplyToTheUprightSize) {
  auto bytes = jpeg_with_orientation(40, 30, 6);
  qc::DecodeOptions o;
  o.limits.max_width = 50;
  o.limits.max_height = 30;
  auto r = qc::decode_with(bytes, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "limit exceeded: dimensions 30x40 exceed max 50x30");
  o.keep_orientation = true;
  EXPECT_TRUE(qc::decode_with(bytes, o));
}

TEST(DecodeTest, FinishDecodeChecksAndOrients) {
  auto img = *qc::Image::from_raw(2, 1, qc::ChannelLayout::Gray, qc::SampleType::U8, {10, 20});
  auto r = qc::finish_decode(img, 8, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, (std::vector<std::uint8_t>{20, 10}));
  qc::DecodeOptions tight;
  tight.limits.max_alloc = 1;
  EXPECT_EQ(qc::finish_decode(img, 1, tight).error().text(), "limit exceeded: 2 bytes exceed max_alloc 1");
  auto empty = *qc::Image::from_raw(0, 0, qc::ChannelLayout::Gray, qc::SampleType::U8, {});
  EXPECT_EQ(qc::finish_decode(empty, 1, {}).error().kind(), qc::CodecErrorKind::InvalidImage);
}

TEST(DecodeTest, PixelBuffersStayWithinTheMemoryBudget) {
  // A header that asks for 100 MB of grey pixels, on a machine said to have
  // 16 MB: refused before the buffer exists.
  Bytes png = qvtest::make_png(1, 1, 0, 8, Bytes{0});
  Bytes ihdr;
  qvtest::put_be32(ihdr, 10000);
  qvtest::put_be32(ihdr, 10000);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  Bytes chunk = qvtest::png_chunk("IHDR", ihdr);
  std::copy(chunk.begin(), chunk.end(), png.begin() + 8);
  setenv("QUORVANTIS_RAM_MB", "16", 1);
  auto r = qc::decode(png);
  // libjpeg buffers whole progressive images itself; it gets the same budget.
  qvtest::JpegSpec spec;
  spec.width = spec.height = 1024;
  spec.progressive = true;
  setenv("QUORVANTIS_RAM_MB", "1", 1);
  auto j = qc::decode(qvtest::make_jpeg(spec, Bytes(1024 * 1024 * 3, 128)));
  unsetenv("QUORVANTIS_RAM_MB");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "limit exceeded: not enough memory for a 95 MB image");
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error().kind(), qc::CodecErrorKind::LimitExceeded);
}
