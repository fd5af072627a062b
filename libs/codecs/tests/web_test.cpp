#include "quorvantis/codecs/web.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/jpeg.h"

namespace qc = quorvantis::codecs;
namespace web = quorvantis::codecs::web;
using qvtest::Bytes;
using Palette = std::vector<std::array<std::uint8_t, 3>>;

TEST(Lzw, GoldenCodes) {
  // Clear, 0, end at 3 bits: 100 000 101, least significant bit first.
  EXPECT_EQ(web::lzw_encode(Bytes{0}, 2), (Bytes{0x44, 0x01}));
  // The last code is written as the next free code reaches 8, so the end
  // code takes 4 bits.
  EXPECT_EQ(web::lzw_encode(Bytes{0, 0, 0, 0}, 2), (Bytes{0x84, 0x51}));
  // Empty input: clear and end only.
  EXPECT_EQ(web::lzw_encode(Bytes{}, 2), (Bytes{0x2C}));
  EXPECT_EQ(web::lzw_encode(Bytes{}, 0), web::lzw_encode(Bytes{}, 2));
}

TEST(Gif, GoldenSingleImage) {
  Palette palette{{10, 20, 30}};
  auto gif = web::encode_gif_indexed(1, 1, Bytes{0}, palette, false, 0, false);
  ASSERT_TRUE(gif);
  Bytes expected = {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 10,   20,   30, 0,   0,
                    0,   0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0,  0x3B};
  EXPECT_EQ(*gif, expected);
}

TEST(Gif, LongInputsDecodeInGiflib) {
  // Enough varied data to fill the string table and clear it several times.
  const std::uint32_t w = 300, h = 300;
  Bytes idx = qvtest::pattern(w, h, 1, 9);
  Palette palette(256);
  for (int i = 0; i < 256; ++i) palette[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)};
  for (bool interlace : {false, true}) {
    auto gif = web::encode_gif_indexed(w, h, idx, palette, true, 7, interlace);
    ASSERT_TRUE(gif);
    auto img = qc::decode(*gif);
    ASSERT_TRUE(img) << img.error().text();
    for (std::size_t i = 0; i < idx.size(); ++i) {
      const auto& c = palette[idx[i]];
      ASSERT_EQ(img->data[i * 4 + 3], idx[i] == 7 ? 0 : 255) << i;
      if (idx[i] != 7) {
        ASSERT_EQ(img->data[i * 4], c[0]) << i;
      }
    }
  }
}

TEST(Gif, TablesInterlaceAndErrors) {
  Palette p17(17, {1, 1, 1});
  auto gif = *web::encode_gif_indexed(2, 1, Bytes{16, 0}, p17, false, 0, false);
  EXPECT_EQ(gif[10], 0x80 | 4 << 4 | 4);  // 32 entries
  EXPECT_EQ(gif[13 + 32 * 3 + 10], 5);    // minimum code size

  Palette p8(8, {0, 0, 0});
  Bytes rows = {0, 1, 2, 3, 4};
  auto interlaced = *web::encode_gif_indexed(1, 5, rows, p8, false, 0, true);
  Bytes codes = web::lzw_encode(Bytes{0, 4, 2, 1, 3}, 3);
  std::size_t at = 13 + 24 + 10 + 1;
  EXPECT_EQ(interlaced[at - 2], 0x40);  // image descriptor flags
  EXPECT_EQ(Bytes(interlaced.begin() + long(at) + 1, interlaced.begin() + long(at + 1 + codes.size())), codes);

  EXPECT_EQ(web::encode_gif_indexed(2, 2, Bytes{0, 0, 0}, p8, false, 0, false).error().text(),
            "invalid image: GIF size must be 1..=65535 and match the index data");
  EXPECT_EQ(web::encode_gif_indexed(1, 1, Bytes{8}, p8, false, 0, false).error().text(),
            "invalid image: palette must have 1..=256 entries covering every index");
  EXPECT_FALSE(web::encode_gif_indexed(65536, 1, Bytes(65536, 0), p8, false, 0, false));
  EXPECT_FALSE(web::encode_gif_animated(65536, 1, {}, true));
  EXPECT_EQ(web::encode_gif_animated(1, 1, {}, true).error().text(),
            "invalid image: an animated GIF needs at least one frame");
}

TEST(Gif, Animated) {
  std::vector<web::GifFrame> frames(3);
  for (std::size_t i = 0; i < 3; ++i) frames[i] = {Bytes(4, std::uint8_t(i)), Palette(3, {9, 9, 9}), std::nullopt, 5};
  auto gif = web::encode_gif_animated(2, 2, frames, true);
  ASSERT_TRUE(gif);
  EXPECT_EQ((*gif)[10], 0x70);
  EXPECT_EQ(std::string(gif->begin() + 16, gif->begin() + 27), "NETSCAPE2.0");
  auto img = qc::decode(*gif);
  ASSERT_TRUE(img) << img.error().text();
  ASSERT_EQ(img->warnings.size(), 1u);
  EXPECT_EQ(img->warnings[0].text(), "only the first of 3 frames was imported");
  frames[2].indices = Bytes(4, 3);
  EXPECT_EQ(web::encode_gif_animated(2, 2, frames, false).error().text(),
            "invalid image: every frame's palette must have 1..=256 entries covering its indices");
}

TEST(Wbmp, GoldenBytes) {
  auto w = web::encode_wbmp(9, 1, Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1});
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, (Bytes{0, 0, 9, 1, 0x80, 0x80}));
  EXPECT_EQ(*web::encode_wbmp(1, 1, Bytes{255}), (Bytes{0, 0, 1, 1, 0}));
  EXPECT_EQ(web::encode_wbmp(2, 1, Bytes{1}).error().text(), "invalid image: WBMP size must match the pixel data");
  const std::pair<std::uint32_t, Bytes> numbers[] = {{0, {0}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {300, {0x82, 0x2C}}};
  for (const auto& [v, bytes] : numbers) {
    Bytes out;
    web::put_multibyte(out, v);
    EXPECT_EQ(out, bytes) << v;
  }
}

TEST(WebJpeg, SettingsFollowQuality) {
  Bytes rgb = qvtest::pattern(16, 16, 3, 1);
  auto sampling = [](const Bytes& f) {
    for (std::size_t p = 2; p + 10 < f.size(); ++p)
      if (f[p] == 0xFF && (f[p + 1] == 0xC0 || f[p + 1] == 0xC2)) return int(f[p + 11]);
    return -1;
  };
  EXPECT_EQ(sampling(*web::encode_jpeg_rgb8(16, 16, rgb, 89, {}, false, false, {}, {})), 0x22);
  EXPECT_EQ(sampling(*web::encode_jpeg_rgb8(16, 16, rgb, 90, {}, false, false, {}, {})), 0x11);
  EXPECT_EQ(*web::encode_jpeg_rgb8(16, 16, rgb, 0, {}, false, false, {}, {}),
            *web::encode_jpeg_rgb8(16, 16, rgb, 1, {}, false, false, {}, {}));

  auto low = *web::encode_jpeg_rgb8(16, 16, rgb, 80, std::pair{0.5f, 0.5f}, false, false, {}, {});
  EXPECT_FALSE(qc::jpeg::scan_metadata(low).dpi);
  auto dpi = *web::encode_jpeg_rgb8(16, 16, rgb, 80, std::pair{150.4f, 9.0f}, false, false, {}, {});
  EXPECT_EQ(qc::jpeg::scan_metadata(dpi).dpi, (std::pair{150.0f, 150.0f}));

  auto progressive = *web::encode_jpeg_rgb8(16, 16, rgb, 80, {}, true, false, {}, {});
  int scans = 0;
  for (std::size_t p = 2; p + 1 < progressive.size(); ++p)
    scans += progressive[p] == 0xFF && progressive[p + 1] == 0xDA;
  EXPECT_EQ(scans, 4);
  EXPECT_TRUE(qc::decode(progressive));

  Bytes fits(65504, ' '), too_long(65505, ' ');
  EXPECT_TRUE(web::encode_jpeg_rgb8(16, 16, rgb, 80, {}, false, false, {}, std::span<const std::uint8_t>(fits)));
  auto refused = web::encode_jpeg_rgb8(16, 16, rgb, 80, {}, false, false, {}, std::span<const std::uint8_t>(too_long));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), qc::CodecErrorKind::Encode);
  EXPECT_EQ(web::encode_jpeg_rgb8(16, 16, Bytes(5), 80, {}, false, false, {}, {}).error().text(),
            "invalid image: RGB data does not match the size");
  EXPECT_EQ(web::encode_jpeg_rgb8(65536, 1, Bytes(65536 * 3), 80, {}, false, false, {}, {}).error().text(),
            "Jpeg: encode failed: JPEG dimensions are limited to 65535");
}
