#include "quorvantis/codecs/gif_bmp_tga_ico_qoi_hdr.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"

namespace qc = quorvantis::codecs;
using qvtest::Bytes;

namespace {

int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A GIF through giflib with `frames` images of w x h over a 4-colour palette;
// index 3 is transparent in the first frame.
Bytes make_gif(int w, int h, int frames, bool interlace = false) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &err);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 2, 0, map);
  for (int f = 0; f < frames; ++f) {
    GraphicsControlBlock gcb{0, false, 0, f == 0 ? 3 : NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, 0, 0, w, h, interlace, nullptr);
    std::vector<GifPixelType> rows(std::size_t(w) * h);
    for (int i = 0; i < w * h; ++i) rows[std::size_t(i)] = GifPixelType((i + f) % 4);
    if (interlace) {
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < h; y += step[p]) EGifPutLine(gif, &rows[std::size_t(y) * w], w);
    } else {
      EGifPutLine(gif, rows.data(), w * h);
    }
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

Bytes expected_gif_frame(int w, int h) {
  Bytes px;
  const std::uint8_t colors[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int i = 0; i < w * h; ++i) {
    int k = i % 4;
    px.insert(px.end(), colors[k], colors[k] + 3);
    px.push_back(k == 3 ? 0 : 255);
    if (k == 3) px[px.size() - 2] = 0;  // transparent pixels stay (0, 0, 0, 0)
  }
  return px;
}

Bytes bmp24(std::uint32_t w, std::uint32_t h, const Bytes& rgb) {
  std::uint32_t stride = (w * 3 + 3) / 4 * 4;
  Bytes b = qvtest::bytes("BM");
  qvtest::put_le32(b, 54 + stride * h);
  qvtest::put_le32(b, 0);
  qvtest::put_le32(b, 54);
  qvtest::put_le32(b, 40);
  qvtest::put_le32(b, w);
  qvtest::put_le32(b, h);
  qvtest::put_le16(b, 1);
  qvtest::put_le16(b, 24);
  for (int i = 0; i < 6; ++i) qvtest::put_le32(b, 0);
  for (std::uint32_t row = 0; row < h; ++row) {
    std::uint32_t y = h - 1 - row;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgb[(std::size_t{y} * w + x) * 3];
      b.insert(b.end(), {p[2], p[1], p[0]});
    }
    b.resize(b.size() + stride - w * 3);
  }
  return b;
}

Bytes tga(std::uint8_t type, std::uint8_t depth, std::uint32_t w, std::uint32_t h, const Bytes& raw) {
  Bytes b(18, 0);
  b[2] = type;
  b[12] = std::uint8_t(w), b[13] = std::uint8_t(w >> 8);
  b[14] = std::uint8_t(h), b[15] = std::uint8_t(h >> 8);
  b[16] = depth;
  b[17] = 0x20;  // top-left origin
  qvtest::append(b, raw);
  return b;
}

Bytes qoi(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  Bytes b = qvtest::bytes("qoif");
  qvtest::put_be32(b, w);
  qvtest::put_be32(b, h);
  b.push_back(4);
  b.push_back(0);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    b.push_back(0xFF);
    b.insert(b.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i), rgba.begin() + static_cast<std::ptrdiff_t>(i + 4));
  }
  qvtest::append(b, Bytes{0, 0, 0, 0, 0, 0, 0, 1});
  return b;
}

// An ICO holding a 2 x 2 32-bit BMP entry and a 1 x 1 PNG entry.
Bytes ico(const Bytes& bgra_bottom_up, const Bytes& and_mask_rows) {
  Bytes dib;
  qvtest::put_le32(dib, 40);
  qvtest::put_le32(dib, 2);
  qvtest::put_le32(dib, 4);  // doubled height
  qvtest::put_le16(dib, 1);
  qvtest::put_le16(dib, 32);
  for (int i = 0; i < 6; ++i) qvtest::put_le32(dib, 0);
  qvtest::append(dib, bgra_bottom_up);
  qvtest::append(dib, and_mask_rows);
  Bytes png = qvtest::make_png(1, 1, 0, 8, Bytes{7});
  Bytes b = {0, 0, 1, 0, 2, 0};
  auto entry = [&](std::uint8_t w, std::uint16_t bpp, const Bytes& data, std::uint32_t offset) {
    b.insert(b.end(), {w, w, 0, 0});
    qvtest::put_le16(b, 1);
    qvtest::put_le16(b, bpp);
    qvtest::put_le32(b, static_cast<std::uint32_t>(data.size()));
    qvtest::put_le32(b, offset);
  };
  entry(1, 8, png, 6 + 32);
  entry(2, 32, dib, static_cast<std::uint32_t>(6 + 32 + png.size()));
  qvtest::append(b, png);
  qvtest::append(b, dib);
  return b;
}

}  // namespace

TEST(GifBmpTgaIcoQoiHdr, GifFirstFrameAndFrameCount) {
  for (bool interlace : {false, true}) {
    auto img = qc::decode(make_gif(5, 11, 3, interlace));
    ASSERT_TRUE(img) << img.error().text();
    EXPECT_EQ(img->layout, qc::ChannelLayout::Rgba);
    EXPECT_EQ(img->data, expected_gif_frame(5, 11)) << interlace;
    EXPECT_EQ(img->warnings, (std::vector<qc::DecodeWarning>{{qc::warning::FirstFrame{3}}}));
  }
  Bytes three = make_gif(4, 4, 3);
  Bytes no_trailer(three.begin(), three.end() - 1);
  EXPECT_EQ(qc::gif_bmp_tga_ico_qoi_hdr::gif_more_frames(no_trailer), (qc::DecodeWarning{qc::warning::FirstFrame{}}));
  EXPECT_FALSE(qc::gif_bmp_tga_ico_qoi_hdr::gif_more_frames(make_gif(4, 4, 1)));
  // A frame wider than the logical screen is held to the limits as well.
  Bytes wide_frame = make_gif(5, 1, 1);
  wide_frame[6] = 1;  // screen width 1
  qc::DecodeOptions narrow;
  narrow.limits.max_width = 4;
  auto refused = qc::decode_with(wide_frame, narrow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "limit exceeded: dimensions 5x1 exceed max 4x262144");
  Bytes cut(three.begin(), three.begin() + 40);
  auto r = qc::decode(cut);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().format(), qc::Format::Gif);
}

// Whole files decode to their pixels; the same files cut short are refused.
TEST(GifBmpTgaIcoQoiHdr, BmpAndQoiWholeAndCut) {
  // 4 x 3 RLE8: a run, a literal run, end of line, a delta, end of bitmap.
  Bytes rle = {3, 1, 0, 0,        // row 0 (bottom): 1 1 1, end of line
               0, 3, 2, 1, 2, 0,  // row 1: literal 2 1 2 (padded)
               0, 0,              // end of line
               0, 2, 1, 0,        // delta: x + 1
               1, 2, 0, 1};       // row 2: x=1 gets 2, end of bitmap
  Bytes rle8 = qvtest::bytes("BM");
  qvtest::put_le32(rle8, 14 + 40 + 12 + static_cast<std::uint32_t>(rle.size()));
  qvtest::put_le32(rle8, 0);
  qvtest::put_le32(rle8, 14 + 40 + 12);
  qvtest::put_le32(rle8, 40);
  qvtest::put_le32(rle8, 4);
  qvtest::put_le32(rle8, 3);
  qvtest::put_le16(rle8, 1);
  qvtest::put_le16(rle8, 8);
  qvtest::put_le32(rle8, 1);  // BI_RLE8
  for (int i = 0; i < 3; ++i) qvtest::put_le32(rle8, 0);
  qvtest::put_le32(rle8, 3);  // colours used
  qvtest::put_le32(rle8, 0);
  qvtest::append(rle8, Bytes{0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0});  // black, red, blue (BGRx)
  qvtest::append(rle8, rle);
  const Bytes k = {0, 0, 0}, r = {255, 0, 0}, u = {0, 0, 255};
  Bytes rle8_pixels;
  for (const Bytes* px : {&k, &u, &k, &k, &u, &r, &u, &k, &r, &r, &r, &k}) qvtest::append(rle8_pixels, *px);

  const Bytes rgb = qvtest::pattern(5, 3, 3);
  const Bytes rgba = qvtest::pattern(6, 4, 4);
  auto cut = [](Bytes b, std::size_t from_end, std::size_t n) {
    b.erase(b.end() - static_cast<std::ptrdiff_t>(from_end), b.end() - static_cast<std::ptrdiff_t>(from_end - n));
    return b;
  };
  const struct {
    const char* what;
    Bytes file;
    qc::ChannelLayout layout;
    Bytes pixels;
    Bytes cut;  // a part missing
    const char* cut_error;
  } cases[] = {
      {"24-bit BMP", bmp24(5, 3, rgb), qc::ChannelLayout::Rgb, rgb, cut(bmp24(5, 3, rgb), 20, 20),
       "Bmp: malformed data: unexpected end of file"},
      {"RLE8 BMP", rle8, qc::ChannelLayout::Rgb, rle8_pixels, cut(rle8, 9, 9),
       "Bmp: malformed data: unexpected end of file"},
      // The end marker stays; the pixel data before it is missing.
      {"QOI", qoi(6, 4, rgba), qc::ChannelLayout::Rgba, rgba, cut(qoi(6, 4, rgba), 30, 22),
       "Qoi: malformed data: unexpected end of file"},
  };
  for (const auto& c : cases) {
    auto img = qc::decode(c.file);
    ASSERT_TRUE(img) << c.what << ": " << img.error().text();
    EXPECT_EQ(img->layout, c.layout) << c.what;
    EXPECT_EQ(img->data, c.pixels) << c.what;
    auto refused = qc::decode(c.cut);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().text(), c.cut_error) << c.what;
  }
}

TEST(GifBmpTgaIcoQoiHdr, Tga) {
  Bytes gray = qvtest::pattern(4, 2, 1);
  auto t = qc::decode_as_with(tga(3, 8, 4, 2, gray), qc::Format::Tga, {});
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->layout, qc::ChannelLayout::Gray);
  EXPECT_EQ(t->data, gray);
  Bytes bgra = qvtest::pattern(3, 2, 4);
  auto t32 = qc::decode_as_with(tga(2, 32, 3, 2, bgra), qc::Format::Tga, {});
  ASSERT_TRUE(t32);
  EXPECT_EQ(t32->layout, qc::ChannelLayout::Rgba);
  EXPECT_EQ(t32->data[0], bgra[2]);
  EXPECT_EQ(t32->data[3], bgra[3]);
}

TEST(GifBmpTgaIcoQoiHdr, RadianceRunLengthZeroDoesNotHang) {
  // A zero run length and a header cut short once made the decoder spin.
  Bytes zero_run = qvtest::bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n");
  qvtest::append(zero_run, Bytes{2, 2, 0, 8, 0, 0, 0});
  EXPECT_FALSE(qc::decode(zero_run));
  EXPECT_FALSE(qc::decode(qvtest::bytes("#?RADIANCE\n#?")));
}

TEST(GifBmpTgaIcoQoiHdr, BmpWidthLimitBeforeAllocation) {
  Bytes wide = bmp24(1, 1, Bytes{1, 2, 3});
  wide[18] = 0xE0, wide[19] = 0x93, wide[20] = 0x04;  // 300,000 pixels wide
  auto r = qc::decode(wide);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), qc::CodecErrorKind::LimitExceeded);
}

TEST(GifBmpTgaIcoQoiHdr, RadianceHdrIsFloatRgb) {
  Bytes b = qvtest::bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n");
  qvtest::append(b, Bytes{128, 64, 0, 129, 0, 0, 0, 0});
  auto img = qc::decode(b);
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->layout, qc::ChannelLayout::Rgb);
  EXPECT_EQ(img->sample, qc::SampleType::F32);
  // RGBE 128,64,0 @129: mantissa / 256 * 2^(129-128).
  EXPECT_FLOAT_EQ(img->sample_normalized(0), 1.0f);
  EXPECT_FLOAT_EQ(img->sample_normalized(1), 0.5f);
  EXPECT_EQ(img->sample_normalized(3), 0.0f);
}

TEST(GifBmpTgaIcoQoiHdr, IcoTakesTheLargestEntryWithItsMask) {
  // Bottom-up BGRA rows; the mask hides the top-left pixel.
  Bytes bgra = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 128};
  Bytes mask = {0, 0, 0, 0, 0x80, 0, 0, 0};
  auto img = qc::decode(ico(bgra, mask));
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->width, 2u);
  EXPECT_EQ(img->data, (Bytes{9, 8, 7, 0, 12, 11, 10, 128, 3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(GifBmpTgaIcoQoiHdr, ErrorMapping) {
  namespace route = qc::gif_bmp_tga_ico_qoi_hdr;
  using E = route::BackendError;
  EXPECT_EQ(route::map_err(qc::Format::Bmp, {E::Kind::Limit, "Image size exceeds limit"}).text(),
            "limit exceeded: Image size exceeds limit");
  EXPECT_EQ(route::map_err(qc::Format::Tga, {E::Kind::Unsupported, "x"}).text(), "Tga: x");
  EXPECT_EQ(route::map_err(qc::Format::Gif, {E::Kind::Decoding, "y"}).text(), "Gif: malformed data: y");
  EXPECT_EQ(route::decode({}, qc::Format::Png, {}).error().text(), "Png: not handled by image backend");
}
