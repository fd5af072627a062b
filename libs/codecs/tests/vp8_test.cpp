#include "quorvantis/codecs/vp8.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/codecs/orientation.h"
#include "quorvantis/codecs/webp.h"

namespace qc = quorvantis::codecs;
namespace vp8 = quorvantis::codecs::vp8;
using qvtest::Bytes;
using vp8::bool_encoder::BoolEncoder;
using vp8::bool_encoder::Path;

TEST(BoolEncoder, CoderArithmetic) {
  BoolEncoder zeros;
  zeros.put(128, false);
  zeros.put(128, false);
  EXPECT_EQ(std::move(zeros).finish(), (Bytes{0, 0, 0, 0}));

  // A carry runs back over 255 bytes into the byte before them.
  BoolEncoder carry;
  for (int i = 0; i < 24; ++i) carry.put(128, true);  // 3 bytes of ones
  for (int i = 0; i < 8; ++i) carry.put(1, true);
  auto bytes = std::move(carry).finish();
  ASSERT_FALSE(bytes.empty());
  EXPECT_NE(bytes[0], 0xFF);
}

TEST(BoolEncoder, TreeSearches) {
  static constexpr std::int8_t tree[] = {-0, 2, -1, -2};
  Path path;
  EXPECT_TRUE(BoolEncoder::find(tree, 0, 0, path));
  EXPECT_EQ(path, (Path{{0, false}}));
  path.clear();
  EXPECT_FALSE(BoolEncoder::find(tree, 0, 7, path));
  EXPECT_TRUE(path.empty());

  path.clear();
  EXPECT_TRUE(vp8::tree_path::find(0, vp8::tree_path::kEob, path));
  EXPECT_EQ(path, (Path{{0, false}}));
  path.clear();
  EXPECT_TRUE(vp8::tree_path::find(2, 0, path));
  EXPECT_EQ(path, (Path{{1, false}}));
  path.clear();
  EXPECT_TRUE(vp8::tree_path::find(0, 10, path));
  EXPECT_EQ(path, (Path{{0, true}, {1, true}, {2, true}, {3, true}, {6, true}, {8, true}, {10, true}}));
}

TEST(Vp8, QuantiserAndFilter) {
  const std::pair<int, int> qi[] = {{100, 0}, {99, 1},  {95, 5},  {90, 10}, {80, 22},
                                    {75, 28}, {50, 59}, {25, 93}, {0, 127}};
  for (auto [quality, index] : qi) EXPECT_EQ(vp8::quantizer_index(std::uint8_t(quality)), index) << quality;
  EXPECT_EQ(vp8::filter_level(0), 0);
  EXPECT_EQ(vp8::filter_level(1), 4);
  EXPECT_EQ(vp8::filter_level(127), 63);
  auto q = vp8::quant_steps(22);
  EXPECT_EQ(q.y1_dc, 22);
  EXPECT_EQ(q.y1_ac, 26);
  EXPECT_EQ(vp8::quantize(14, 26, false), 0);
  EXPECT_EQ(vp8::quantize(15, 26, false), 1);
  EXPECT_EQ(vp8::quantize(-15, 26, false), -1);
  EXPECT_EQ(vp8::quantize(10, 22, true), 0);
  EXPECT_EQ(vp8::quantize(11, 22, true), 1);
  EXPECT_EQ(vp8::quantize(1000000, 4, false), 2048);
}

TEST(Vp8, TransformsAndPrediction) {
  std::int32_t flat[16], coef[16], back[16];
  for (auto& v : flat) v = 37;
  vp8::transform::fdct(flat, coef);
  EXPECT_EQ(coef[0], 8 * 37);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(coef[i], 0);
  vp8::transform::idct(coef, back);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], 37);

  std::vector<std::uint8_t> plane(32 * 32, 0);
  std::uint8_t out[256];
  const std::pair<int, int> top_left[] = {
      {vp8::DC_PRED, 128}, {vp8::V_PRED, 127}, {vp8::H_PRED, 129}, {vp8::TM_PRED, 129}};
  for (auto [mode, value] : top_left) {
    vp8::predict::predict_block(plane.data(), 32, 0, 0, 16, mode, out);
    EXPECT_EQ(out[0], value);
    EXPECT_EQ(out[255], value);
  }
}

TEST(Vp8, ProbabilityAdaptation) {
  EXPECT_EQ(vp8::adapt(128, 23, 0), 128);   // too few counts
  EXPECT_EQ(vp8::adapt(128, 24, 0), 255);   // saves 24 bits
  EXPECT_EQ(vp8::adapt(128, 13, 11), 128);  // saves almost nothing
}

TEST(Vp8, TokenWalk) {
  vp8::Counts counts{};
  vp8::Block empty_after_y2;
  empty_after_y2.first = 1;
  empty_after_y2.end = 1;
  vp8::count_tokens(counts, 0, empty_after_y2, 0);
  EXPECT_EQ(counts[0][1][0][0][0], 1u);  // one end-of-block at position 1, band 1
}

TEST(Vp8, FrameLayoutAndSkips) {
  for (auto [w, h] : {std::pair{1u, 1u}, std::pair{17u, 17u}, std::pair{33u, 5u}}) {
    Bytes rgb = qvtest::pattern(w, h, 3, 5);
    auto planes = vp8::to_yuv420(rgb, w, h, 3);
    EXPECT_EQ(planes.u.size(), std::size_t((w + 1) / 2) * ((h + 1) / 2));
    auto frame = vp8::encode_frame(planes, 80);
    ASSERT_TRUE(frame);
    const Bytes& f = *frame;
    EXPECT_EQ(f[0] & 0x1F, 0x10);  // key frame, version 0, shown
    std::uint32_t first = (f[0] | f[1] << 8 | f[2] << 16) >> 5;
    EXPECT_LT(10 + first, f.size());
    EXPECT_EQ(Bytes(f.begin() + 3, f.begin() + 6), (Bytes{0x9D, 0x01, 0x2A}));
    EXPECT_EQ(f[6] | f[7] << 8, int(w));
  }
  // A flat grey image skips every macroblock.
  Bytes grey(32 * 32 * 3, 130);  // Y, U and V all 128
  auto planes = vp8::to_yuv420(grey, 32, 32, 3);
  vp8::Encoder enc(planes, 22);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 2; ++x) enc.encode_macroblock(x, y);
  for (const auto& mb : enc.macroblocks()) EXPECT_TRUE(mb.skip);

  vp8::Yuv420 bad = planes;
  bad.u.pop_back();
  EXPECT_EQ(vp8::encode_frame(bad, 80).error(), vp8::FrameError::PlaneSizes);
  bad.width = 0;
  EXPECT_EQ(vp8::encode_frame(bad, 80).error(), vp8::FrameError::Dimensions);
}

TEST(Vp8, ColourConversion) {
  Bytes px = {255, 0, 0, 9, 0, 0, 255, 9};
  auto yuv = vp8::to_yuv420(px, 2, 1, 4);
  EXPECT_EQ(yuv.y, (Bytes{82, 41}));
  EXPECT_EQ(yuv.u.size(), 1u);
  // Average (128, 0, 128): U = floor((-38*128 + 112*128 + 128) / 256) + 128.
  EXPECT_EQ(yuv.u[0], (((-38 * 128 + 112 * 128 + 128) >> 8) + 128));
  EXPECT_EQ(yuv.v[0], (((112 * 128 - 18 * 128 + 128) >> 8) + 128));
}

namespace {

// Chunks of a RIFF WebP file after "WEBP": (id, payload).
std::vector<std::pair<std::string, Bytes>> riff_chunks(const Bytes& f) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (std::size_t p = 12; p + 8 <= f.size();) {
    std::uint32_t n = f[p + 4] | f[p + 5] << 8 | f[p + 6] << 16 | std::uint32_t(f[p + 7]) << 24;
    out.emplace_back(std::string(f.begin() + long(p), f.begin() + long(p) + 4),
                     Bytes(f.begin() + long(p) + 8, f.begin() + long(p) + 8 + n));
    p += 8 + n + (n & 1);
  }
  return out;
}

qc::EncodeOptions lossy(std::uint8_t quality = 80) {
  qc::EncodeOptions o;
  o.webp_lossless = false;
  o.webp_quality = quality;
  return o;
}

qc::Image rgba(std::uint32_t w, std::uint32_t h) {
  Bytes px = qvtest::pattern(w, h, 4, 2);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return *qc::Image::from_raw(w, h, qc::ChannelLayout::Rgba, qc::SampleType::U8, std::move(px));
}

std::vector<std::string> ids(const Bytes& f) {
  std::vector<std::string> out;
  for (auto& [id, p] : riff_chunks(f)) out.push_back(id);
  return out;
}

}  // namespace

TEST(WebpWrite, LossyContainer) {
  auto img = rgba(300, 200);
  auto simple = *qc::encode(img, qc::Format::WebP, lossy());
  EXPECT_EQ(ids(simple), std::vector<std::string>{"VP8 "});
  EXPECT_EQ(simple[4] | simple[5] << 8 | simple[6] << 16 | simple[7] << 24, int(simple.size() - 8));

  img.data[3] = 254;
  img.metadata.exif = qvtest::exif_with_orientation(6);
  std::string xmp(1001, ' ');
  img.metadata.xmp = Bytes(xmp.begin(), xmp.end());
  auto extended = *qc::encode(img, qc::Format::WebP, lossy());
  EXPECT_EQ(ids(extended), (std::vector<std::string>{"VP8X", "ALPH", "VP8 ", "EXIF", "XMP "}));
  auto chunks = riff_chunks(extended);
  EXPECT_EQ(chunks[0].second, (Bytes{0x18 | 0x04, 0, 0, 0, 0x2B, 0x01, 0, 0xC7, 0, 0}));
  EXPECT_EQ(chunks[1].second.size(), 1u + 300 * 200);
  EXPECT_EQ(chunks[1].second[0], 0);
  EXPECT_EQ(chunks[1].second[1], 254);
  EXPECT_EQ(chunks[4].second.size(), 1001u);
  EXPECT_EQ(extended.size() % 2, 0u);
  auto back = qc::decode(extended);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->data[3], 254);
  EXPECT_EQ(qc::orientation::exif_orientation(*back->metadata.exif), 1);

  qc::EncodeOptions no_meta = lossy();
  no_meta.write_metadata = false;
  img.data[3] = 255;
  EXPECT_EQ(ids(*qc::encode(img, qc::Format::WebP, no_meta)), std::vector<std::string>{"VP8 "});
  EXPECT_EQ(*qc::encode(img, qc::Format::WebP, lossy(255)), *qc::encode(img, qc::Format::WebP, lossy(100)));
}

TEST(WebpWrite, SizeLimitsOfBothRoads) {
  // libwebp stops at 16,383 pixels per side, one short of the container's
  // limit; the entry point and the lossy road both hold to it.
  auto wide = rgba(16384, 1);
  EXPECT_EQ(qc::encode(wide, qc::Format::WebP, {}).error().text(),
            "WebP: encode failed: dimensions exceed 16383x16383");
  EXPECT_EQ(qc::webp::encode(wide, qc::SampleType::U8, qc::ChannelLayout::Rgba, lossy()).error().text(),
            "WebP: encode failed: lossy WebP holds at most 16383 pixels per side");
  EXPECT_EQ(qc::webp::encode(wide, qc::SampleType::U8, qc::ChannelLayout::Rgba, {}).error().text(),
            "WebP: encode failed: Invalid dimensions");
  EXPECT_TRUE(qc::encode(rgba(16383, 1), qc::Format::WebP, lossy()));
  EXPECT_TRUE(qc::encode(rgba(16383, 1), qc::Format::WebP, {}));
}

TEST(WebpWrite, GreyIsCodedAsRgb) {
  Bytes g = qvtest::pattern(9, 7, 1, 4);
  auto grey = *qc::Image::from_raw(9, 7, qc::ChannelLayout::Gray, qc::SampleType::U8, g);
  auto back = qc::decode(*qc::encode(grey, qc::Format::WebP, {}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->layout, qc::ChannelLayout::Rgb);
  EXPECT_EQ(back->convert(qc::ChannelLayout::Gray, qc::SampleType::U8).data, g);
}

TEST(WebpWrite, Chunk) {
  Bytes buf;
  qc::webp::chunk(buf, 0x20504D58, Bytes{1, 2, 3});  // "XMP "
  EXPECT_EQ(buf, (Bytes{'X', 'M', 'P', ' ', 3, 0, 0, 0, 1, 2, 3, 0}));
}
