// TIFF against the libtiff tools and ImageMagick: files made by tiffcp and
// ImageMagick decode to the same samples as tiff2rgba or ImageMagick give,
// and the files we write pass tiffinfo and are read by ImageMagick and vips.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/tiff.h"

namespace qc = quorvantis::codecs;
using qvtest::Bytes;

namespace {

constexpr std::uint32_t kW = 37, kH = 29;
constexpr const char* kImTiff = "convert-im6.q16";

class TiffPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {kImTiff, "tiffcp", "tiff2rgba", "tiffinfo", "tiffset"})
      if (!qvtest::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    dir_ = qvtest::temp_dir();
    qvtest::write_file(path("src.ppm"), qvtest::make_ppm(kW, kH, qvtest::pattern(kW, kH, 3, 11)));
    // RGBA with every alpha from opaque to clear.
    Bytes pam = qvtest::bytes("P7\nWIDTH " + std::to_string(kW) + "\nHEIGHT " + std::to_string(kH) +
                              "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    Bytes rgba = qvtest::pattern(kW, kH, 4, 5);
    for (std::uint32_t i = 0; i < kW * kH; ++i) rgba[i * 4 + 3] = std::uint8_t(i % 4 == 0 ? 255 : (i * 53) & 0xFF);
    qvtest::append(pam, rgba);
    qvtest::write_file(path("src.pam"), pam);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void sh(const std::string& command) {
    ASSERT_EQ(qvtest::run("cd " + dir_ + " && " + command + " 2>/dev/null"), 0) << command;
  }

  qc::Image ours(const std::string& file, std::optional<std::uint64_t> page = std::nullopt) {
    auto img = qc::tiff::decode_page(qvtest::read_file(path(file)), page, {});
    EXPECT_TRUE(img) << file << ": " << img.error().text();
    return img ? *img : qc::Image{};
  }
  // tiff2rgba's RGBA (alpha 255 where the file has none).
  Bytes libtiff_rgba(const std::string& file) {
    sh("tiff2rgba -c none " + file + " ref.tif");
    auto ref = qc::tiff::decode_page(qvtest::read_file(path("ref.tif")), std::nullopt, {});
    EXPECT_TRUE(ref);
    return ref ? ref->to_rgba8() : Bytes{};
  }
  Bytes magick(const std::string& file, const std::string& map, int depth) {
    sh(std::string(kImTiff) + " " + file + " -depth " + std::to_string(depth) + " -endian LSB " + map + ":ref.raw");
    return qvtest::read_file(path("ref.raw"));
  }
  static int worst(const Bytes& a, const Bytes& b, std::size_t step = 1, std::size_t alpha_every = 0) {
    EXPECT_EQ(a.size(), b.size());
    int w = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); i += step) {
      // The colour of a clear pixel is free.
      if (alpha_every && b[(i / alpha_every) * alpha_every + alpha_every - 1] == 0 && i % alpha_every != alpha_every - 1)
        continue;
      w = std::max(w, std::abs(int(a[i]) - int(b[i])));
    }
    return w;
  }

  std::string dir_;
};


TEST_F(TiffPeerTest, TiffcpMatrixAgainstTiff2rgba) {
  sh(std::string(kImTiff) + " src.ppm -depth 8 -compress none base.tif");
  sh(std::string(kImTiff) + " src.ppm -colorspace gray -depth 8 -compress none grey.tif");
  struct Case {
    const char* source;
    const char* options;
  };
  const Case cases[] = {
      {"base.tif", "-c none -r 5"},       {"base.tif", "-c lzw:2 -r 7"},     {"base.tif", "-c zip:2"},
      {"base.tif", "-c packbits -r 1"},   {"base.tif", "-t -w 16 -l 16"},    {"base.tif", "-p separate -c lzw"},
      {"base.tif", "-t -w 16 -l 16 -p separate -c zip"}, {"base.tif", "-8 -c lzw"}, {"base.tif", "-c jpeg:r"},
      {"grey.tif", "-c jpeg"},            {"grey.tif", "-c lzw:2 -t -w 32 -l 16"}, {"grey.tif", "-8 -p separate"},
  };
  for (const Case& c : cases) {
    sh(std::string("tiffcp ") + c.options + " " + c.source + " a.tif");
    qc::Image img = ours("a.tif");
    EXPECT_EQ(worst(img.to_rgba8(), libtiff_rgba("a.tif")), 0) << c.options;
  }
}

TEST_F(TiffPeerTest, DepthsPalettesAndColourModelsAgainstImageMagick) {
  struct Case {
    const char* make;
    const char* map;
    int depth;
    qc::ChannelLayout layout;
    qc::SampleType sample;
    int tolerance;
  };
  const Case cases[] = {
      {"src.ppm -depth 16 -compress lzw a.tif", "rgb", 16, qc::ChannelLayout::Rgb, qc::SampleType::U16, 0},
      {"src.ppm -colorspace gray -type bilevel a.tif", "gray", 8, qc::ChannelLayout::Gray, qc::SampleType::U8, 0},
      {"src.ppm -colorspace gray -depth 4 a.tif", "gray", 8, qc::ChannelLayout::Gray, qc::SampleType::U8, 0},
      {"src.ppm -colorspace gray -depth 8 -define tiff:photometric=min-is-white a.tif", "gray", 8,
       qc::ChannelLayout::Gray, qc::SampleType::U8, 0},
      // ImageMagick rounds 16-bit colour map entries to 8 bits; we keep the high byte.
      {"src.ppm -colors 16 -type Palette a.tif", "rgb", 8, qc::ChannelLayout::Rgb, qc::SampleType::U8, 1},
      {"src.ppm -colors 200 -type Palette -compress lzw a.tif", "rgb", 8, qc::ChannelLayout::Rgb, qc::SampleType::U8,
       1},
      {"src.ppm -colorspace CMYK -depth 8 a.tif", "cmyk", 8, qc::ChannelLayout::Cmyk, qc::SampleType::U8, 0},
      {"src.pam -depth 8 -define tiff:alpha=unassociated a.tif", "rgba", 8, qc::ChannelLayout::Rgba,
       qc::SampleType::U8, 0},
      {"src.pam -depth 8 -define tiff:alpha=associated a.tif", "rgba", 8, qc::ChannelLayout::Rgba,
       qc::SampleType::U8, 2},
      {"src.pam -depth 16 -define tiff:alpha=unassociated -compress zip a.tif", "rgba", 16, qc::ChannelLayout::Rgba,
       qc::SampleType::U16, 0},
  };
  for (const Case& c : cases) {
    sh(std::string(kImTiff) + " " + c.make);
    qc::Image img = ours("a.tif");
    EXPECT_EQ(img.layout, c.layout) << c.make;
    EXPECT_EQ(img.sample, c.sample) << c.make;
    Bytes ref = magick("a.tif", c.map, c.depth);
    bool alpha = qc::has_alpha(c.layout);
    EXPECT_LE(worst(img.data, ref, 1, alpha ? qc::channels(c.layout) * (c.depth / 8) : 0), c.tolerance) << c.make;
  }
  // Floats: tiffcp applies the floating-point predictor to a file we wrote.
  Bytes floats(kW * kH * 3 * 4);
  Bytes seed = qvtest::pattern(kW, kH, 3, 13);
  for (std::size_t i = 0; i < seed.size(); ++i) {
    float v = float(seed[i]) / 7.0f - 3.0f;
    std::memcpy(floats.data() + 4 * i, &v, 4);
  }
  auto source = *qc::Image::from_raw(kW, kH, qc::ChannelLayout::Rgb, qc::SampleType::F32, floats);
  qc::EncodeOptions plain;
  plain.tiff_compression = 0;
  qvtest::write_file(path("f.tif"), *qc::tiff::encode(source, qc::SampleType::F32, qc::ChannelLayout::Rgb, plain));
  for (const char* options : {"-c zip:3", "-c lzw:3 -t -w 16 -l 16"}) {
    sh(std::string("tiffcp ") + options + " f.tif a.tif");
    EXPECT_EQ(ours("a.tif").data, floats) << options;
  }
}

TEST_F(TiffPeerTest, ThumbnailFirstAndMultiPage) {
  // A reduced-resolution thumbnail in front of the full image, each with its
  // own orientation.
  sh(std::string(kImTiff) + " src.ppm -resize 8x6! -depth 8 thumb.tif && tiffset -s 254 1 thumb.tif && "
                        "tiffset -s 274 3 thumb.tif");
  sh(std::string(kImTiff) + " src.ppm -depth 8 full.tif && tiffset -s 274 6 full.tif");
  sh("tiffcp thumb.tif full.tif both.tif");
  auto img = qc::decode(qvtest::read_file(path("both.tif")));
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->width, kH);
  EXPECT_EQ(img->height, kW);
  EXPECT_TRUE(img->warnings.empty());
  Bytes ref = magick("full.tif -auto-orient", "rgb", 8);
  EXPECT_EQ(img->data, ref);
  EXPECT_EQ(ours("both.tif", 0).width, 8u);

  sh("tiffcp full.tif full.tif thumb.tif three.tif");
  auto multi = ours("three.tif");
  ASSERT_EQ(multi.warnings.size(), 1u);
  EXPECT_EQ(multi.warnings[0].text(), "only the first of 2 pages was imported");
}

TEST_F(TiffPeerTest, WrittenFilesPassTiffinfoAndAreReadByOthers) {
  Bytes rgba = qvtest::pattern(kW, kH, 4, 3);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // opaque: peers agree on colour
  auto image = *qc::Image::from_raw(kW, kH, qc::ChannelLayout::Rgba, qc::SampleType::U8, rgba);
  image.metadata.text = {{"Software", "quorvantis"}};
  image.metadata.dpi = std::pair{300.0f, 300.0f};
  image.metadata.image_resources = qvtest::pattern(64, 1, 1);
  const qc::ChannelLayout layouts[] = {qc::ChannelLayout::Rgba, qc::ChannelLayout::Rgb, qc::ChannelLayout::Gray,
                                       qc::ChannelLayout::Cmyk};
  for (auto layout : layouts)
    for (std::uint8_t compression = 0; compression < 4; ++compression)
      for (bool big : {false, true}) {
        qc::EncodeOptions o;
        o.tiff_compression = compression;
        o.tiff_bigtiff = big;
        auto bytes = qc::tiff::encode(image, qc::SampleType::U8, layout, o);
        ASSERT_TRUE(bytes);
        qvtest::write_file(path("ours.tif"), *bytes);
        std::string what = std::string(qc::variant_name(layout)) + " " + std::to_string(compression) +
                           (big ? " BigTIFF" : "");
        ASSERT_EQ(qvtest::run("cd " + dir_ + " && tiffinfo -D ours.tif > info.txt 2> warn.txt"), 0) << what;
        EXPECT_TRUE(qvtest::read_file(path("warn.txt")).empty()) << what;
        qc::Image stored = image.convert(layout, qc::SampleType::U8);
        const char* map = layout == qc::ChannelLayout::Rgba   ? "rgba"
                          : layout == qc::ChannelLayout::Rgb  ? "rgb"
                          : layout == qc::ChannelLayout::Gray ? "gray"
                                                              : "cmyk";
        EXPECT_EQ(magick("ours.tif", map, 8), stored.data) << what;
        if (qvtest::have_tool("vips") && layout != qc::ChannelLayout::Cmyk) {
          sh("vips copy ours.tif vips.tif[compression=none]");
          auto back = qc::tiff::decode_page(qvtest::read_file(path("vips.tif")), std::nullopt, {});
          ASSERT_TRUE(back) << back.error().text();
          EXPECT_EQ(back->data, stored.data) << what;
        }
      }
}

}  // namespace
