#include "quorvantis/codecs/webp.h"

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"

namespace qc = quorvantis::codecs;
using qvtest::Bytes;

namespace {

Bytes lossless_rgba(std::uint32_t w, std::uint32_t h, const Bytes& px) {
  std::uint8_t* out = nullptr;
  std::size_t n = WebPEncodeLosslessRGBA(px.data(), int(w), int(h), int(w * 4), &out);
  Bytes b(out, out + n);
  WebPFree(out);
  return b;
}

Bytes lossy_rgb(std::uint32_t w, std::uint32_t h, const Bytes& px) {
  std::uint8_t* out = nullptr;
  std::size_t n = WebPEncodeRGB(px.data(), int(w), int(h), int(w * 3), 90, &out);
  Bytes b(out, out + n);
  WebPFree(out);
  return b;
}

Bytes with_chunks(const Bytes& still, const std::vector<std::pair<const char*, Bytes>>& chunks) {
  WebPData image{still.data(), still.size()};
  WebPMux* mux = WebPMuxCreate(&image, 1);
  for (const auto& [fourcc, data] : chunks) {
    WebPData d{data.data(), data.size()};
    WebPMuxSetChunk(mux, fourcc, &d, 1);
  }
  WebPData out;
  WebPMuxAssemble(mux, &out);
  Bytes b(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  return b;
}

Bytes animation(int frames, std::uint32_t w = 8, std::uint32_t h = 8) {
  WebPAnimEncoderOptions opts;
  WebPAnimEncoderOptionsInit(&opts);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(int(w), int(h), &opts);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  for (int i = 0; i < frames; ++i) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = int(w);
    pic.height = int(h);
    Bytes px = qvtest::pattern(w, h, 4, std::uint32_t(i + 1));
    for (std::size_t k = 3; k < px.size(); k += 4) px[k] = 255;
    WebPPictureImportRGBA(&pic, px.data(), int(w * 4));
    WebPAnimEncoderAdd(enc, &pic, i * 100, &config);
    WebPPictureFree(&pic);
  }
  WebPAnimEncoderAdd(enc, nullptr, frames * 100, nullptr);
  WebPData out;
  WebPDataInit(&out);
  WebPAnimEncoderAssemble(enc, &out);
  Bytes b(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPAnimEncoderDelete(enc);
  return b;
}

}  // namespace

TEST(WebPTest, StillsWithAndWithoutAlpha) {
  Bytes px = qvtest::pattern(13, 7, 4);
  for (std::size_t k = 3; k < px.size(); k += 4) px[k] |= 1;  // the encoder may rewrite invisible pixels
  auto img = qc::decode(lossless_rgba(13, 7, px));
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->layout, qc::ChannelLayout::Rgba);
  EXPECT_EQ(img->data, px);
  auto rgb = qc::decode(lossy_rgb(13, 7, qvtest::pattern(13, 7, 3)));
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->layout, qc::ChannelLayout::Rgb);
}

TEST(WebPTest, MetadataChunks) {
  Bytes base = lossy_rgb(8, 8, qvtest::pattern(8, 8, 3));
  Bytes exif = qvtest::exif_with_orientation(1);
  auto img = qc::decode(with_chunks(base, {{"ICCP", Bytes{1, 2, 3}}, {"EXIF", exif}, {"XMP ", qvtest::bytes("<x/>")}}));
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->icc, (Bytes{1, 2, 3}));
  EXPECT_EQ(img->metadata.exif, exif);
  EXPECT_EQ(img->metadata.xmp, qvtest::bytes("<x/>"));
  auto bad_xmp = qc::decode(with_chunks(base, {{"XMP ", Bytes{0xC3, 0x28}}}));
  ASSERT_TRUE(bad_xmp);
  EXPECT_FALSE(bad_xmp->metadata.xmp);
}

TEST(WebPTest, AnimationsGiveTheirFirstFrame) {
  auto img = qc::decode(animation(12));
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->warnings, (std::vector<qc::DecodeWarning>{{qc::warning::FirstFrame{12}}}));
  Bytes first = qvtest::pattern(8, 8, 4, 1);
  for (std::size_t k = 3; k < first.size(); k += 4) first[k] = 255;
  auto rgba = img->convert(qc::ChannelLayout::Rgba, qc::SampleType::U8);
  EXPECT_EQ(rgba.data, first);
  auto single = qc::decode(animation(1));
  ASSERT_TRUE(single);
  EXPECT_TRUE(single->warnings.empty());
}

TEST(WebPTest, LimitsAndDamage) {
  Bytes file = lossless_rgba(40, 10, qvtest::pattern(40, 10, 4));
  qc::DecodeOptions o;
  o.limits.max_alloc = 40 * 10 * 4 - 1;
  EXPECT_EQ(qc::decode_with(file, o).error().text(), "limit exceeded: 1600 bytes exceed max_alloc 1599");
  Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
  auto r = qc::decode(cut);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().format(), qc::Format::WebP);
}

// A lossy frame claiming far more macroblocks than its first partition can
// describe is refused as damaged from its header, before the size limits
// are looked at and before any pixel memory exists; a real flat picture of
// that kind, whose modes cost the fewest bits, still decodes.
TEST(WebPTest, FramesLargerThanTheirDataAreRefusedFirst) {
  auto lossy_rgba = [](std::uint32_t w, std::uint32_t h) {
    Bytes px = qvtest::pattern(w, h, 4);
    std::uint8_t* out = nullptr;
    std::size_t n = WebPEncodeRGBA(px.data(), int(w), int(h), int(w * 4), 90, &out);
    Bytes b(out, out + n);
    WebPFree(out);
    return b;
  };
  // Every frame and canvas size in the file set to 16383 x 16383.
  auto claim_huge = [](Bytes b) {
    for (std::size_t at = 12; at + 8 <= b.size();) {
      std::uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | std::uint32_t(b[at + 7]) << 24;
      std::uint8_t* d = &b[at + 8];
      if (std::memcmp(&b[at], "VP8X", 4) == 0) d[4] = d[7] = 0xFE, d[5] = d[8] = 0x3F, d[6] = d[9] = 0;
      if (std::memcmp(&b[at], "VP8 ", 4) == 0) d[6] = d[8] = 0xFF, d[7] = d[9] = 0x3F;
      at += 8 + size + (size & 1);
    }
    return b;
  };
  qc::DecodeOptions small;
  small.limits.max_alloc = 100'000'000;  // far below the 805,257,867 bytes claimed
  for (const Bytes& file :
       {claim_huge(lossy_rgb(16, 16, qvtest::pattern(16, 16, 3))), claim_huge(lossy_rgba(16, 16))}) {
    auto r = qc::decode_with(file, small);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "WebP: malformed data: not enough data");
  }
  const std::uint32_t side = 2048;
  auto flat = qc::decode(lossy_rgb(side, side, Bytes(std::size_t{side} * side * 3, 90)));
  ASSERT_TRUE(flat) << flat.error().text();
  EXPECT_EQ(flat->width, side);
}
