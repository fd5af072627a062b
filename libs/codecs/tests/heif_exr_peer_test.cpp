// HEIF against heif-enc and heif-convert, OpenEXR against exrheader and
// ImageMagick. Each test skips when its tools are missing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/exr.h"

namespace qc = quorvantis::codecs;
using qvtest::Bytes;

namespace {

class HeifExrPeerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qvtest::temp_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void need(const std::string& tool) {
    if (!qvtest::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void sh(const std::string& command) {
    ASSERT_EQ(qvtest::run("cd " + dir_ + " && " + command + " > /dev/null 2>&1"), 0) << command;
  }
  qc::Image decode(const std::string& file, qc::DecodeOptions o = {}) {
    auto img = qc::decode_with(qvtest::read_file(path(file)), o);
    EXPECT_TRUE(img) << file << ": " << img.error().text();
    return img ? *img : qc::Image{};
  }
  std::string dir_;
};


TEST_F(HeifExrPeerTest, HeifAgainstHeifConvert) {
  need("heif-enc");
  need("heif-convert");
  struct Case {
    int color_type, depth;
    const char* options;
    qc::ChannelLayout layout;
    qc::SampleType sample;
  };
  const Case cases[] = {
      {2, 8, "-q 80", qc::ChannelLayout::Rgb, qc::SampleType::U8},
      {6, 8, "-q 80", qc::ChannelLayout::Rgba, qc::SampleType::U8},
      {2, 16, "-q 80 -b 10", qc::ChannelLayout::Rgb, qc::SampleType::U16},
  };
  for (const Case& c : cases) {
    const std::uint32_t w = 128, h = 96;  // a size heif-enc stores as one coded image
    const std::uint32_t n = c.color_type == 6 ? 4 : 3;
    Bytes rows = qvtest::pattern(w, h, n * (c.depth / 8), 3);
    qvtest::write_file(path("src.png"), qvtest::make_png(w, h, std::uint8_t(c.color_type), std::uint8_t(c.depth), rows));
    sh(std::string("heif-enc ") + c.options + " src.png -o a.heic");
    sh("heif-convert a.heic ref.png");
    qc::Image ours = decode("a.heic");
    qc::Image ref = decode("ref.png");
    EXPECT_EQ(ours.layout, c.layout) << c.options;
    EXPECT_EQ(ours.sample, c.sample) << c.options;
    EXPECT_EQ(ours.width, w);
    if (c.sample == qc::SampleType::U8) {
      EXPECT_EQ(ours.data, ref.data) << c.options;
    } else {
      // Both hold the 10-bit samples stretched to 16 bits; allow rounding.
      auto a = ours.to_normalized(), b = ref.to_normalized();
      ASSERT_EQ(a.size(), b.size());
      float worst = 0;
      for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
      EXPECT_LE(worst, 1.0f / 1023) << c.options;
    }
  }
}

// heif-enc stores sizes its encoder must pad as a one-tile grid; grids are
// refused like every derived image.
TEST_F(HeifExrPeerTest, HeifGridsAreRefused) {
  need("heif-enc");
  qvtest::write_file(path("src.png"), qvtest::make_png(66, 50, 2, 8, qvtest::pattern(66, 50, 3)));
  sh("heif-enc -q 80 src.png -o grid.heic");
  auto img = qc::decode(qvtest::read_file(path("grid.heic")));
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error().text(), "Heif: the image is an overlay, an identity derivation or not HEVC-coded");
}

TEST_F(HeifExrPeerTest, ExrFilesAreReadByOthers) {
  need("exrheader");
  need("vips");
  Bytes data = qvtest::pattern(9, 7, 4 * 4, 2);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    float v = float(data[i]) / 255.0f;
    std::memcpy(data.data() + i, &v, 4);
  }
  auto img = *qc::Image::from_raw(9, 7, qc::ChannelLayout::Rgba, qc::SampleType::F32, data);
  for (std::uint8_t compression : {0, 1, 2, 3, 4}) {
    auto bytes = qc::exr::encode(img, qc::SampleType::F32, qc::ChannelLayout::Rgba, compression);
    ASSERT_TRUE(bytes);
    qvtest::write_file(path("a.exr"), *bytes);
    ASSERT_EQ(qvtest::run("cd " + dir_ + " && exrheader a.exr > header.txt 2>&1"), 0);
    std::string header;
    for (auto b : qvtest::read_file(path("header.txt"))) header.push_back(char(b));
    EXPECT_NE(header.find("dataWindow (type box2i): (0 0) - (8 6)"), std::string::npos) << header;
    for (const char* c : {"A, 32-bit floating-point", "B, 32-bit floating-point", "R, 32-bit floating-point"})
      EXPECT_NE(header.find(c), std::string::npos) << header;
    // vips reads through the library's half-float RGBA interface and keeps
    // alpha in 0..255, so the colour channels are compared.
    sh("vips copy a.exr v.tif[compression=none]");
    auto back = qc::decode(qvtest::read_file(path("v.tif")));
    ASSERT_TRUE(back) << back.error().text();
    auto a = back->to_normalized(), b = img.to_normalized();
    ASSERT_EQ(a.size(), b.size());
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (i % 4 != 3) worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, 1.0f / 1024) << int(compression);
  }
}

}  // namespace
