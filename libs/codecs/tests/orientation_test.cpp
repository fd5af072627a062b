#include "quorvantis/codecs/orientation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "quorvantis/codecs/image.h"

namespace qc = quorvantis::codecs;
namespace qo = quorvantis::codecs::orientation;
using qvtest::Bytes;

namespace {

Bytes with_header(Bytes tiff) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  qvtest::append(b, tiff);
  return b;
}

Bytes big_tiff_exif(std::uint16_t value) {
  Bytes b = {'I', 'I', 0x2B, 0, 8, 0, 0, 0};
  for (int k = 0; k < 8; ++k) b.push_back(k == 0 ? 16 : 0);  // IFD0 at 16
  for (int k = 0; k < 8; ++k) b.push_back(k == 0 ? 1 : 0);   // one entry
  qvtest::put_le16(b, 0x0112);
  qvtest::put_le16(b, 3);
  for (int k = 0; k < 8; ++k) b.push_back(k == 0 ? 1 : 0);
  qvtest::put_le16(b, value);
  b.resize(b.size() + 6 + 8);
  return b;
}

// 3 x 2 image whose pixel bytes are their own index.
qc::Image indexed(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> d(std::size_t{w} * h);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i);
  return *qc::Image::from_raw(w, h, qc::ChannelLayout::Gray, qc::SampleType::U8, std::move(d));
}

}  // namespace

TEST(OrientationTest, ReadsTheOrientationEntry) {
  EXPECT_EQ(qo::exif_orientation(qvtest::exif_with_orientation(6)), 6);
  EXPECT_EQ(qo::exif_orientation(with_header(qvtest::exif_with_orientation(6))), 6);
  EXPECT_EQ(qo::exif_orientation(qvtest::exif_with_orientation(8, true)), 8);
  EXPECT_EQ(qo::exif_orientation(big_tiff_exif(3)), 3);
  EXPECT_EQ(qo::exif_orientation(qvtest::exif_with_orientation(9)), 1);
  auto count2 = qvtest::exif_with_orientation(6);
  count2[14] = 2;  // count
  EXPECT_EQ(qo::exif_orientation(count2), 1);
  auto cut = qvtest::exif_with_orientation(6);
  cut.resize(20);
  EXPECT_EQ(qo::exif_orientation(cut), 1);
  EXPECT_EQ(qo::exif_orientation({}), 1);
  EXPECT_FALSE(qo::ifd0_entries(qvtest::bytes("IIxx")));
  auto ifd = qo::ifd0_entries(big_tiff_exif(3));
  ASSERT_TRUE(ifd);
  EXPECT_EQ(ifd->entries_start, 24u);
  EXPECT_EQ(ifd->entry_size, 20);
  EXPECT_TRUE(ifd->big_tiff);
}

TEST(OrientationTest, UprightExifRewritesOnlyTheValue) {
  auto block = with_header(qvtest::exif_with_orientation(6));
  auto up = qo::upright_exif(block);
  ASSERT_TRUE(up);
  ASSERT_EQ(up->size(), block.size());
  std::size_t value = 6 + 8 + 2 + 8;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (i == value)
      EXPECT_EQ((*up)[i], 1);
    else if (i == value + 1)
      EXPECT_EQ((*up)[i], 0);
    else
      EXPECT_EQ((*up)[i], block[i]) << i;
  }
  EXPECT_FALSE(qo::upright_exif(qvtest::exif_with_orientation(1)));
  auto be = qo::upright_exif(qvtest::exif_with_orientation(7, true));
  ASSERT_TRUE(be);
  EXPECT_EQ(qo::exif_orientation(*be), 1);
  EXPECT_EQ((*be)[18], 0);
  EXPECT_EQ((*be)[19], 1);
}

TEST(OrientationTest, UprightXmp) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: unchanged
  };
  const Case cases[] = {
      {R"(<x tiff:Orientation="6"/>)", R"(<x tiff:Orientation="1"/>)"},
      {"<tiff:Orientation>8</tiff:Orientation>", "<tiff:Orientation>1</tiff:Orientation>"},
      {"<x tiff:Orientation = '16'/>", "<x tiff:Orientation = '1'/>"},
      {R"(<x tiff:Orientation="1"/>)", nullptr},
      {"<x other='6'/>", nullptr},
      {"<x tiff:Orientation= 6/>", nullptr},
      {R"(a tiff:Orientation="3" b tiff:Orientation="5")", R"(a tiff:Orientation="1" b tiff:Orientation="1")"},
  };
  for (const auto& c : cases) {
    auto r = qo::upright_xmp(qvtest::bytes(c.in));
    if (!c.out) {
      EXPECT_FALSE(r) << c.in;
    } else {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(std::string(r->begin(), r->end()), c.out);
    }
  }
}

TEST(OrientationTest, TurnsPixelsByTheTable) {
  struct Case {
    std::uint16_t o;
    std::uint32_t w, h;
    std::vector<std::uint8_t> out;
  };
  // Source 3 x 2: 0 1 2 / 3 4 5.
  const Case cases[] = {
      {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}},
      {4, 3, 2, {3, 4, 5, 0, 1, 2}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
      {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}}, {9, 3, 2, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    auto r = indexed(3, 2).oriented(c.o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width, c.w);
    EXPECT_EQ(r->height, c.h);
    EXPECT_EQ(r->data, c.out) << c.o;
  }
}

TEST(OrientationTest, LargeImagesMatchAPlainLoop) {
  // Bands and column blocks must not change the result; 5-byte pixels
  // exercise an odd pixel size.
  const std::uint32_t w = 150, h = 70;
  auto src = *qc::Image::from_raw(w, h, qc::ChannelLayout::CmykA, qc::SampleType::U8, qvtest::pattern(w, h, 5));
  for (std::uint16_t o = 2; o <= 8; ++o) {
    auto r = qc::Image(src).oriented(o);
    ASSERT_TRUE(r);
    for (std::uint32_t y = 0; y < r->height; ++y)
      for (std::uint32_t x = 0; x < r->width; ++x) {
        std::uint32_t sx = 0, sy = 0;
        switch (o) {
          case 2:
            sx = w - 1 - x, sy = y;
            break;
          case 3:
            sx = w - 1 - x, sy = h - 1 - y;
            break;
          case 4:
            sx = x, sy = h - 1 - y;
            break;
          case 5:
            sx = y, sy = x;
            break;
          case 6:
            sx = y, sy = h - 1 - x;
            break;
          case 7:
            sx = w - 1 - y, sy = h - 1 - x;
            break;
          case 8:
            sx = w - 1 - y, sy = x;
            break;
        }
        ASSERT_EQ(
            0, std::memcmp(&r->data[(std::size_t{y} * r->width + x) * 5], &src.data[(std::size_t{sy} * w + sx) * 5], 5))
            << "orientation " << o << " at " << x << "," << y;
      }
  }
}

TEST(OrientationTest, MetadataAndErrors) {
  auto img = indexed(2, 1);
  img.metadata.dpi = std::pair{300.0f, 72.0f};
  img.metadata.exif = qvtest::exif_with_orientation(6);
  img.metadata.xmp = qvtest::bytes(R"(<x tiff:Orientation="6"/>)");
  img.icc = std::vector<std::uint8_t>{1};
  img.warnings.push_back({qc::warning::FirstFrame{2}});
  auto r = std::move(img).oriented(6);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, (std::vector<std::uint8_t>{0, 1}));  // A above B
  EXPECT_EQ(r->metadata.dpi, (std::pair{72.0f, 300.0f}));
  EXPECT_EQ(qo::exif_orientation(*r->metadata.exif), 1);
  EXPECT_EQ(std::string(r->metadata.xmp->begin(), r->metadata.xmp->end()), R"(<x tiff:Orientation="1"/>)");
  EXPECT_EQ(r->icc, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(r->warnings.size(), 1u);

  auto empty = *qc::Image::from_raw(0, 5, qc::ChannelLayout::Rgb, qc::SampleType::U8, {});
  auto err = qc::Image(empty).oriented(3);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().text(), "invalid image: cannot orient Rgb U8 0x5");
  EXPECT_TRUE(qc::Image(empty).oriented(1));
}

TEST(OrientationTest, RefusesABufferTheMachineCannotGive) {
  // 100 MB of pixels against a 16 MB budget.
  setenv("QUORVANTIS_RAM_MB", "16", 1);
  auto big = *qc::Image::from_raw(10000, 10000, qc::ChannelLayout::Gray, qc::SampleType::U8,
                                  std::vector<std::uint8_t>(100000000));
  auto r = std::move(big).oriented(6);
  unsetenv("QUORVANTIS_RAM_MB");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "limit exceeded: cannot allocate 100000000 bytes to orient the image");
}
