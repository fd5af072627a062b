#include "quorvantis/codecs/format.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace qc = quorvantis::codecs;
using qc::Format;
using qvtest::Bytes;

namespace {

Bytes ftyp(std::uint32_t size, std::string_view major, std::vector<std::string_view> compatible, std::size_t pad = 0) {
  Bytes b;
  qvtest::put_be32(b, size);
  qvtest::append(b, qvtest::bytes("ftyp"));
  qvtest::append(b, qvtest::bytes(major));
  qvtest::append(b, Bytes{0, 0, 0, 0});
  for (auto c : compatible) qvtest::append(b, qvtest::bytes(c));
  b.resize(b.size() + pad);
  return b;
}

Bytes tga_header(std::uint8_t type, std::uint8_t depth) {
  Bytes b(18, 0);
  b[2] = type;
  b[12] = 1;
  b[14] = 1;
  b[16] = depth;
  return b;
}

}  // namespace

TEST(FormatTest, DetectTable) {
  Bytes eight_x(64, 'x');
  Bytes ico = {0, 0, 1, 0, 1, 0};
  Bytes ico_empty = {0, 0, 1, 0, 0, 0};
  Bytes bm13 = qvtest::bytes("BM");
  bm13.resize(13);
  Bytes bm14 = bm13;
  bm14.resize(14);
  Bytes brands_late = ftyp(
      100, "isom",
      {"mp41", "mp42", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7", "iso8", "iso9", "isoa", "isob", "isoc", "avif"});
  struct Case {
    Bytes bytes;
    std::optional<Format> format;
  };
  const Case cases[] = {
      {{0xFF, 0xD8}, std::nullopt},
      {{0xFF, 0xD8, 0xFF}, Format::Jpeg},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, Format::Png},
      {{'I', 'I', 0x2B, 0}, Format::Tiff},
      {{'M', 'M', 0, 0x2A}, Format::Tiff},
      {qvtest::bytes(std::string_view("RIFF\0\0\0\0WEBP", 12)), Format::WebP},
      {qvtest::bytes("GIF89a"), Format::Gif},
      {qvtest::bytes("qoif"), Format::Qoi},
      {{0x76, 0x2F, 0x31, 0x01}, Format::OpenExr},
      {qvtest::bytes("#?RGBE"), Format::Hdr},
      {qvtest::bytes("#?RADIANCE"), Format::Hdr},
      {ftyp(24, "mif1", {"avif"}), Format::Avif},
      {ftyp(24, "heic", {"mif1"}), Format::Heif},
      {ftyp(0, "heic", {}, 8), Format::Heif},
      {ftyp(0, "isom", {"heic"}), std::nullopt},  // size 0: major brand only
      {brands_late, std::nullopt},                // "avif" at offset 68 lies past the window
      {bm13, std::nullopt},
      {bm14, Format::Bmp},
      {ico, Format::Ico},
      {ico_empty, std::nullopt},
      {qvtest::bytes("P6\n"), Format::Pnm},
      {qvtest::bytes("Pf "), Format::Pnm},
      {qvtest::bytes("P6\v"), std::nullopt},
      {qvtest::bytes("P8 "), std::nullopt},
      {tga_header(2, 24), Format::Tga},
      {tga_header(2, 8), std::nullopt},
      {tga_header(3, 16), Format::Tga},
      {eight_x, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = qc::detect(c.bytes);
    EXPECT_EQ(got, c.format) << std::string(c.bytes.begin(),
                                            c.bytes.begin() + std::min<std::size_t>(8, c.bytes.size()));
  }
  // The TGA footer decides alone.
  Bytes footer(8, 0xEE);
  qvtest::append(footer, qvtest::bytes(std::string_view("TRUEVISION-XFILE.\0", 18)));
  EXPECT_EQ(qc::detect(footer), Format::Tga);
}

TEST(FormatTest, FromExtension) {
  struct Case {
    const char* name;
    std::optional<Format> format;
  };
  const Case cases[] = {
      {"photo.JPG", Format::Jpeg},      {"JPG", Format::Jpeg},
      {"dir/photo.jfif", Format::Jpeg}, {"c:\\x\\photo.Jpe", Format::Jpeg},
      {"archive.tar.gz", std::nullopt}, {"photo.", std::nullopt},
      {"README", std::nullopt},         {"dir.png/file", std::nullopt},
      {"a.apng", Format::Png},          {"x.pfm", Format::Pnm},
      {"x.hif", Format::Heif},          {"x.vst", Format::Tga},
      {"x.exr", Format::OpenExr},       {"x.HDR", Format::Hdr},
      {"x.dib", Format::Bmp},
  };
  for (const auto& c : cases) EXPECT_EQ(qc::from_extension(c.name), c.format) << c.name;
}

TEST(FormatTest, CapsAndNames) {
  EXPECT_FALSE(qc::caps(Format::Heif).can_encode);
  EXPECT_TRUE(qc::caps(Format::Heif).can_decode);
  EXPECT_FALSE(qc::caps(Format::Avif).can_decode || qc::caps(Format::Avif).can_encode);
  auto jpeg = qc::caps(Format::Jpeg);
  EXPECT_EQ(jpeg.layouts.size(), 3u);
  EXPECT_EQ(jpeg.layouts.back(), qc::ChannelLayout::Cmyk);
  EXPECT_TRUE(jpeg.lossy);
  EXPECT_FALSE(qc::caps(Format::WebP).lossy);
  EXPECT_FALSE(qc::caps(Format::Tiff).exif);
  EXPECT_EQ(qc::caps(Format::OpenExr).samples.front(), qc::SampleType::F16);
  EXPECT_EQ(qc::display_name(Format::Pnm), "Netpbm");
  EXPECT_EQ(qc::display_name(Format::Hdr), "Radiance HDR");
  EXPECT_EQ(qc::variant_name(Format::OpenExr), "OpenExr");
}
