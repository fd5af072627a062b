// The TIFF writer: what the file holds, read back with our directory reader,
// and every layout, depth and compression round-tripped through the decoder.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "fixtures.h"
#include "quorvantis/codecs/tiff.h"
#include "quorvantis/codecs/tiff_ifd.h"

namespace qc = quorvantis::codecs;
namespace ti = quorvantis::codecs::tiff_ifd;
using qvtest::Bytes;

namespace {

qc::Image tiff_make(std::uint32_t w, std::uint32_t h, qc::ChannelLayout layout, qc::SampleType sample,
               std::uint32_t seed = 1) {
  Bytes data = qvtest::pattern(w, h, qc::channels(layout) * qc::bytes(sample), seed);
  if (sample == qc::SampleType::F32)  // finite floats in 0..1
    for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
      float v = float(data[i]) / 255.0f;
      std::memcpy(data.data() + i, &v, 4);
    }
  return *qc::Image::from_raw(w, h, layout, sample, std::move(data));
}

qc::EncodeOptions opts(std::uint8_t compression, bool metadata = true, bool icc = true) {
  qc::EncodeOptions o;
  o.tiff_compression = compression;
  o.write_metadata = metadata;
  o.embed_icc = icc;
  return o;
}

// The single directory of a written file, tag -> values (as numbers).
struct Written {
  Bytes bytes;
  std::optional<ti::File> file;
  ti::Ifd ifd;

  explicit Written(Bytes b) : bytes(std::move(b)) {
    file = ti::File::parse(bytes);
    EXPECT_TRUE(file);
    if (!file) return;
    auto d = file->ifd(file->first_ifd);
    EXPECT_TRUE(d);
    if (d) ifd = *d;
    EXPECT_EQ(ifd.next, 0u);
  }
  std::vector<std::uint64_t> values(std::uint16_t tag) const {
    return file->tag_uints(ifd.entries, tag, 1u << 20).value_or(std::vector<std::uint64_t>{});
  }
  std::optional<double> real(std::uint16_t tag) const { return file->tag_f64(ifd.entries, tag); }
  bool has(std::uint16_t tag) const { return ti::find(ifd.entries, tag) != nullptr; }
  std::vector<std::uint16_t> tags() const {
    std::vector<std::uint16_t> t;
    for (const auto& e : ifd.entries) t.push_back(e.tag);
    return t;
  }
};

Written write(const qc::Image& img, qc::EncodeOptions o, std::optional<qc::SampleType> s = {},
              std::optional<qc::ChannelLayout> l = {}) {
  auto r = qc::tiff::encode(img, s.value_or(img.sample), l.value_or(img.layout), o);
  EXPECT_TRUE(r) << r.error().text();
  return Written(r ? *r : Bytes{});
}

}  // namespace

TEST(TiffWriteTest, MinimalFileHasTheBaseTags) {
  Written w = write(tiff_make(3, 2, qc::ChannelLayout::Gray, qc::SampleType::U8), opts(0, false, false));
  EXPECT_EQ(w.bytes[0], 'I');
  EXPECT_EQ(w.bytes[2], 42);
  EXPECT_EQ(w.tags(), (std::vector<std::uint16_t>{256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296, 339}));
  EXPECT_EQ(w.values(258), std::vector<std::uint64_t>{8});
  EXPECT_EQ(w.values(259), std::vector<std::uint64_t>{1});
  EXPECT_EQ(w.values(296), std::vector<std::uint64_t>{1});
  EXPECT_EQ(w.real(282), 1.0);
  EXPECT_FALSE(w.has(317));  // no predictor tag without LZW or Deflate
}

TEST(TiffWriteTest, LayoutsAndPredictors) {
  struct Case {
    qc::ChannelLayout layout;
    qc::SampleType sample;
    std::uint8_t compression;
    std::uint64_t photometric, predictor;
    bool extra;
  };
  const Case cases[] = {
      {qc::ChannelLayout::Rgba, qc::SampleType::U8, 2, 2, 2, true},
      {qc::ChannelLayout::Rgb, qc::SampleType::F32, 1, 2, 1, false},
      {qc::ChannelLayout::CmykA, qc::SampleType::U16, 1, 5, 2, true},
      {qc::ChannelLayout::GrayA, qc::SampleType::U16, 3, 1, 1, true},
      {qc::ChannelLayout::Cmyk, qc::SampleType::U8, 0, 5, 1, false},
  };
  for (const Case& c : cases) {
    Written w = write(tiff_make(4, 3, c.layout, c.sample), opts(c.compression));
    const std::uint64_t n = qc::channels(c.layout);
    const std::uint64_t bits = qc::bytes(c.sample) * 8;
    const std::uint64_t format = c.sample == qc::SampleType::F32 ? 3 : 1;
    EXPECT_EQ(w.values(262), std::vector<std::uint64_t>{c.photometric});
    EXPECT_EQ(w.values(277), std::vector<std::uint64_t>{n});
    EXPECT_EQ(w.values(258), std::vector<std::uint64_t>(n, bits));
    EXPECT_EQ(w.values(339), std::vector<std::uint64_t>(n, format));
    if (c.compression == 1 || c.compression == 2) {
      EXPECT_EQ(w.values(317), std::vector<std::uint64_t>{c.predictor});
    } else {
      EXPECT_FALSE(w.has(317));
    }
    EXPECT_EQ(w.has(338), c.extra);
    if (c.extra) {
      EXPECT_EQ(w.values(338), std::vector<std::uint64_t>{2});
    }
  }
}

TEST(TiffWriteTest, RowsPerStrip) {
  struct Case {
    std::uint32_t width, height;
    qc::ChannelLayout layout;
    qc::SampleType sample;
    std::uint8_t compression;
    std::uint64_t rows;
    std::size_t strips;
  };
  const Case cases[] = {
      {1000, 1000, qc::ChannelLayout::Rgb, qc::SampleType::U8, 0, 334, 3},
      {4000, 40, qc::ChannelLayout::Rgba, qc::SampleType::U16, 0, 32, 2},
      {2000000, 1, qc::ChannelLayout::Gray, qc::SampleType::U8, 0, 1, 1},
      {10, 7, qc::ChannelLayout::Gray, qc::SampleType::U8, 3, 1, 7},
  };
  for (const Case& c : cases) {
    Written w = write(tiff_make(c.width, c.height, c.layout, c.sample), opts(c.compression));
    EXPECT_EQ(w.values(278), std::vector<std::uint64_t>{c.rows}) << c.width;
    EXPECT_EQ(w.values(273).size(), c.strips) << c.width;
    EXPECT_EQ(w.values(279).size(), c.strips) << c.width;
  }
}

TEST(TiffWriteTest, Metadata) {
  qc::Image img = tiff_make(2, 2, qc::ChannelLayout::Rgb, qc::SampleType::U8);
  img.metadata.dpi = std::pair{72.0f, 72.0f};
  img.metadata.text = {{"artist", "Ann"}, {"Author", "dropped"}, {"Make", "caf\xc3\xa9"}, {"Model", std::string("a\0b", 3)},
                       {"Software", ""},  {"Make", "First"},     {"Make", "Second"}};
  std::string xmp = "<x tiff:Orientation=\"6\" other=\"6\"/>";
  img.metadata.xmp = Bytes(xmp.begin(), xmp.end());
  img.metadata.exif = qvtest::exif_with_orientation(6);
  img.metadata.image_resources = Bytes{};
  img.metadata.image_source_data = qvtest::pattern(100, 100, 1);  // large enough to be hidden from libtiff
  img.icc = Bytes{};

  Written w = write(img, opts(0));
  EXPECT_EQ(w.values(296), std::vector<std::uint64_t>{2});
  EXPECT_EQ(w.real(282), 72.0);
  EXPECT_EQ(w.real(283), 72.0);
  auto text_of = [&](std::uint16_t tag) {
    auto b = w.file->bytes_of(*ti::find(w.ifd.entries, tag));
    return std::string(b->begin(), b->end());
  };
  EXPECT_EQ(text_of(315), std::string("Ann", 4));
  EXPECT_EQ(text_of(271), std::string("Second", 7));
  EXPECT_EQ(text_of(305), std::string(1, '\0'));
  EXPECT_FALSE(w.has(272));
  EXPECT_EQ(text_of(700), "<x tiff:Orientation=\"1\" other=\"6\"/>");
  EXPECT_EQ(ti::find(w.ifd.entries, 700)->field_type, 1);
  EXPECT_EQ(ti::find(w.ifd.entries, 34675)->count, 0u);
  EXPECT_EQ(ti::find(w.ifd.entries, 34675)->field_type, 7);
  EXPECT_FALSE(w.has(34377));
  EXPECT_EQ(ti::find(w.ifd.entries, 37724)->field_type, 7);
  for (std::uint16_t exif_tag : {34665, 37510}) EXPECT_FALSE(w.has(exif_tag));

  // Read back: metadata and profile come through the reader.
  auto back = qc::tiff::decode_page(w.bytes, std::nullopt, {});
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->metadata.dpi, img.metadata.dpi);
  EXPECT_EQ(back->metadata.image_source_data, img.metadata.image_source_data);
  EXPECT_FALSE(back->metadata.exif);
  EXPECT_FALSE(back->icc);  // an empty profile reads as absent

  // Without metadata: no text, XMP or resolution; Photoshop data stays.
  Written bare = write(img, opts(0, false, false));
  EXPECT_EQ(bare.values(296), std::vector<std::uint64_t>{1});
  EXPECT_FALSE(bare.has(700));
  EXPECT_FALSE(bare.has(315));
  EXPECT_FALSE(bare.has(34675));
  EXPECT_TRUE(bare.has(37724));
  img.metadata.dpi = std::pair{300.0f, 0.0f};
  EXPECT_EQ(write(img, opts(0)).real(282), 1.0);
}

TEST(TiffWriteTest, KindsAndErrors) {
  qc::Image img = tiff_make(5, 4, qc::ChannelLayout::Rgb, qc::SampleType::U16);
  qc::EncodeOptions big = opts(1);
  big.tiff_bigtiff = true;
  Written w = write(img, big);
  EXPECT_EQ(w.bytes[2], 43);
  EXPECT_TRUE(w.file->big);
  EXPECT_EQ(ti::find(w.ifd.entries, 273)->field_type, 16);

  // F16 becomes F32 when planned; asked directly it is refused.
  qc::Image half = tiff_make(2, 2, qc::ChannelLayout::Gray, qc::SampleType::F16);
  EXPECT_EQ(write(half, opts(0), qc::SampleType::F32).values(339), std::vector<std::uint64_t>{3});
  auto refused = qc::tiff::encode(half, qc::SampleType::F16, qc::ChannelLayout::Gray, opts(0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Tiff: encode failed: unsupported Gray F16");
}

TEST(TiffWriteTest, RoundTripsEveryLayoutDepthAndCompression) {
  const qc::ChannelLayout layouts[] = {qc::ChannelLayout::Gray, qc::ChannelLayout::GrayA, qc::ChannelLayout::Rgb,
                                       qc::ChannelLayout::Rgba, qc::ChannelLayout::Cmyk,  qc::ChannelLayout::CmykA};
  const qc::SampleType samples[] = {qc::SampleType::U8, qc::SampleType::U16, qc::SampleType::F32};
  for (auto layout : layouts)
    for (auto sample : samples)
      for (std::uint8_t compression = 0; compression < 4; ++compression)
        for (bool big : {false, true}) {
          qc::Image img = tiff_make(37, 23, layout, sample, compression + 3);
          qc::EncodeOptions o = opts(compression);
          o.tiff_bigtiff = big;
          auto bytes = qc::tiff::encode(img, sample, layout, o);
          ASSERT_TRUE(bytes);
          auto back = qc::tiff::decode_page(*bytes, std::nullopt, {});
          ASSERT_TRUE(back) << back.error().text();
          EXPECT_EQ(back->layout, layout);
          EXPECT_EQ(back->sample, sample);
          EXPECT_EQ(back->data, img.data) << int(layout) << " " << int(sample) << " " << int(compression);
        }
}

TEST(TiffWriteTest, Compressors) {
  // PackBits: runs and literals.
  EXPECT_EQ(qc::tiff::packbits_compress(Bytes{7, 7, 7, 1, 2}), (Bytes{0xFE, 7, 1, 1, 2}));
  EXPECT_EQ(qc::tiff::packbits_compress(Bytes(200, 9)), (Bytes{0x81, 9, 0xB9, 9}));
  // LZW on long, repetitive and random input survives the table resets.
  Bytes noise = qvtest::pattern(300, 300, 1, 5);
  for (const Bytes& data : {Bytes{}, Bytes{42}, Bytes(100000, 3), noise}) {
    auto img = qc::Image::from_raw(static_cast<std::uint32_t>(std::max<std::size_t>(data.size(), 1)), 1,
                                   qc::ChannelLayout::Gray, qc::SampleType::U8,
                                   data.empty() ? Bytes{0} : data);
    auto file = qc::tiff::encode(*img, qc::SampleType::U8, qc::ChannelLayout::Gray, opts(1));
    ASSERT_TRUE(file);
    auto back = qc::tiff::decode_page(*file, std::nullopt, {});
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->data, img->data);
  }
  EXPECT_LT(qc::tiff::lzw_compress(Bytes(100000, 3)).size(), 2000u);
}
