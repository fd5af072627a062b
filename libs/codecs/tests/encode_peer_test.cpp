// Our writers checked by real readers: dwebp and webpinfo for the VP8
// encoder (bit-exact against our own reconstruction), djpeg, ImageMagick
// and exiftool for the other formats. Each test skips when its tools are
// missing.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/codecs/vp8.h"
#include "quorvantis/codecs/webp.h"

namespace qc = quorvantis::codecs;
namespace vp8 = quorvantis::codecs::vp8;
using qvtest::Bytes;

namespace {

constexpr const char* kIm = "convert-im6.q16";

class EncodePeerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qvtest::temp_dir(); }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void need(const std::string& tool) {
    if (!qvtest::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  int sh(const std::string& command) { return qvtest::run("cd " + dir_ + " && " + command); }
  // Output of a command, through a file.
  std::string capture(const std::string& command) {
    sh(command + " > out.txt 2>&1");
    Bytes b = qvtest::read_file(path("out.txt"));
    return std::string(b.begin(), b.end());
  }

  std::string dir_;
};

// A photo-like picture: smooth gradients, a few edges and some fine noise.
Bytes photo(std::uint32_t w, std::uint32_t h, std::uint32_t channels) {
  Bytes px(std::size_t{w} * h * channels);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      int noise = int((seed >> 16) % 9) - 4;
      double fx = double(x) / w, fy = double(y) / h;
      int r = int(128 + 100 * std::sin(fx * 7 + fy * 3)) + noise;
      int g = int(100 + 80 * std::cos(fy * 9 - fx * 2)) + noise;
      int b = ((x / 37 + y / 29) % 2 ? 190 : 60) + noise;
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * channels];
      p[0] = std::uint8_t(std::clamp(r, 0, 255));
      p[1] = std::uint8_t(std::clamp(g, 0, 255));
      p[2] = std::uint8_t(std::clamp(b, 0, 255));
      if (channels == 4) p[3] = std::uint8_t(x % 7 == 0 ? 255 : (x * 13 + y) & 0xFF);
    }
  return px;
}

Bytes simple_webp(const Bytes& frame) {
  Bytes body{'W', 'E', 'B', 'P'};
  qc::webp::chunk(body, 0x20385056, frame);  // "VP8 "
  Bytes out{'R', 'I', 'F', 'F'};
  for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(body.size() >> s));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}


TEST_F(EncodePeerTest, Vp8FramesDecodeToOurReconstruction) {
  need("dwebp");
  need("webpinfo");
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {17, 17}, {33, 19}, {1000, 700}};
  for (auto [w, h] : sizes) {
    auto planes = vp8::to_yuv420(photo(w, h, 3), w, h, 3);
    for (int quality : {0, 22, 80, 100}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " q" + std::to_string(quality));
      auto frame = vp8::encode_frame_with_reconstruction(planes, std::uint8_t(quality));
      ASSERT_TRUE(frame);
      qvtest::write_file(path("f.webp"), simple_webp(frame->bytes));
      ASSERT_EQ(sh("dwebp -quiet -nofilter -yuv f.webp -o f.yuv"), 0);
      const vp8::Yuv420& r = frame->reconstruction;
      Bytes ours = r.y;
      ours.insert(ours.end(), r.u.begin(), r.u.end());
      ours.insert(ours.end(), r.v.begin(), r.v.end());
      EXPECT_TRUE(qvtest::read_file(path("f.yuv")) == ours);
      EXPECT_NE(capture("webpinfo f.webp").find("No error detected"), std::string::npos);
    }
  }
}

TEST_F(EncodePeerTest, LossyWebpWithAlphaAndMetadataPassesWebpinfo) {
  need("webpinfo");
  need("dwebp");
  auto img = *qc::Image::from_raw(45, 31, qc::ChannelLayout::Rgba, qc::SampleType::U8, photo(45, 31, 4));
  img.metadata.exif = qvtest::exif_with_orientation(6);
  img.icc = Bytes(131, 3);
  qc::EncodeOptions o;
  o.webp_lossless = false;
  qvtest::write_file(path("a.webp"), *qc::encode(img, qc::Format::WebP, o));
  EXPECT_NE(capture("webpinfo a.webp").find("No error detected"), std::string::npos);
  ASSERT_EQ(sh("dwebp -quiet -pam a.webp -o a.pam"), 0);
  Bytes pam = qvtest::read_file(path("a.pam"));
  ASSERT_GE(pam.size(), 45u * 31 * 4);
  Bytes alpha;
  for (std::size_t i = pam.size() - 45 * 31 * 4 + 3; i < pam.size(); i += 4) alpha.push_back(pam[i]);
  Bytes ours;
  for (std::size_t i = 3; i < img.data.size(); i += 4) ours.push_back(img.data[i]);
  EXPECT_EQ(alpha, ours);
}

TEST_F(EncodePeerTest, ImageMagickReadsEveryWriter) {
  need(kIm);
  struct Case {
    qc::Format format;
    const char* file;
    qc::ChannelLayout layout;
    int tolerance;
  };
  const Case cases[] = {
      {qc::Format::Png, "a.png", qc::ChannelLayout::Rgba, 0},   {qc::Format::Jpeg, "a.jpg", qc::ChannelLayout::Rgb, 2},
      {qc::Format::WebP, "a.webp", qc::ChannelLayout::Rgba, 0}, {qc::Format::Gif, "a.gif", qc::ChannelLayout::Rgba, 48},
      {qc::Format::Bmp, "a.bmp", qc::ChannelLayout::Rgba, 0},   {qc::Format::Bmp, "b.bmp", qc::ChannelLayout::Rgb, 0},
      {qc::Format::Tga, "a.tga", qc::ChannelLayout::Rgba, 0},   {qc::Format::Tga, "g.tga", qc::ChannelLayout::Gray, 0},
      {qc::Format::Ico, "a.ico", qc::ChannelLayout::Rgba, 0},   {qc::Format::Pnm, "a.pam", qc::ChannelLayout::Rgba, 0},
      {qc::Format::Pnm, "a.ppm", qc::ChannelLayout::Rgb, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::uint32_t w = 40, h = 30;
    auto src = *qc::Image::from_raw(w, h, qc::ChannelLayout::Rgba, qc::SampleType::U8, photo(w, h, 4));
    if (c.format == qc::Format::Gif)
      for (std::size_t i = 3; i < src.data.size(); i += 4) src.data[i] = src.data[i] < 128 ? 0 : 255;
    auto img = src.convert(c.layout, qc::SampleType::U8);
    auto file = qc::encode(img, c.format, {});
    ASSERT_TRUE(file) << file.error().text();
    qvtest::write_file(path(c.file), *file);
    ASSERT_EQ(sh(std::string(kIm) + " " + c.file + " -depth 8 rgba:ref.raw"), 0);
    Bytes ref = qvtest::read_file(path("ref.raw"));
    // A lossy file is compared with what our own decoder makes of it.
    Bytes ours = c.format == qc::Format::Jpeg ? qc::decode(*file)->to_rgba8() : img.to_rgba8();
    ASSERT_EQ(ref.size(), ours.size());
    int worst = 0;
    for (std::size_t p = 0; p < ours.size() / 4; ++p) {
      if (ours[p * 4 + 3] == 0 && ref[p * 4 + 3] == 0) continue;
      for (std::size_t k = 0; k < 4; ++k) worst = std::max(worst, std::abs(ours[p * 4 + k] - ref[p * 4 + k]));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST_F(EncodePeerTest, DjpegReadsOurJpeg) {
  need("djpeg");
  auto img = *qc::Image::from_raw(48, 32, qc::ChannelLayout::Rgb, qc::SampleType::U8, photo(48, 32, 3));
  qc::EncodeOptions o;
  o.jpeg_quality = 95;
  qvtest::write_file(path("a.jpg"), *qc::encode(img, qc::Format::Jpeg, o));
  ASSERT_EQ(sh("djpeg -pnm -outfile a.ppm a.jpg"), 0);
  auto peer = qc::decode(qvtest::read_file(path("a.ppm")));
  auto ours = qc::decode(qvtest::read_file(path("a.jpg")));
  ASSERT_TRUE(peer && ours);
  EXPECT_EQ(peer->data, ours->data);
  double sum = 0;
  for (std::size_t i = 0; i < img.data.size(); ++i) sum += std::abs(img.data[i] - ours->data[i]);
  EXPECT_LE(sum / double(img.data.size()), 6.0);  // 4:2:0 over hard colour edges
}

TEST_F(EncodePeerTest, CmykJpegMatchesImageMagicksConversion) {
  need(kIm);
  Bytes cmyk = photo(32, 24, 4);
  auto img = *qc::Image::from_raw(32, 24, qc::ChannelLayout::Cmyk, qc::SampleType::U8, cmyk);
  qc::EncodeOptions o;
  o.jpeg_quality = 100;
  auto file = *qc::encode(img, qc::Format::Jpeg, o);
  qvtest::write_file(path("c.jpg"), file);
  // Writing then reading is the identity (up to JPEG's own loss).
  auto back = *qc::decode(file);
  int worst = 0;
  for (std::size_t i = 0; i < cmyk.size(); ++i) worst = std::max(worst, std::abs(cmyk[i] - back.data[i]));
  EXPECT_LE(worst, 16);
  // ImageMagick's own CMYK samples and its sRGB conversion agree with ours.
  ASSERT_EQ(sh(std::string(kIm) + " c.jpg -depth 8 cmyk:c.raw"), 0);
  Bytes im_cmyk = qvtest::read_file(path("c.raw"));
  ASSERT_EQ(im_cmyk.size(), back.data.size());
  worst = 0;
  for (std::size_t i = 0; i < im_cmyk.size(); ++i) worst = std::max(worst, std::abs(im_cmyk[i] - back.data[i]));
  EXPECT_LE(worst, 1);
  ASSERT_EQ(sh(std::string(kIm) + " c.jpg -colorspace sRGB -depth 8 rgb:c.rgb"), 0);
  Bytes im_rgb = qvtest::read_file(path("c.rgb"));
  Bytes ours = back.convert(qc::ChannelLayout::Rgb, qc::SampleType::U8).data;
  ASSERT_EQ(im_rgb.size(), ours.size());
  worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(im_rgb[i] - ours[i]));
  EXPECT_LE(worst, 2);
}

TEST_F(EncodePeerTest, ExiftoolSeesUprightMetadataInOrder) {
  need("exiftool");
  auto img = *qc::Image::from_raw(16, 16, qc::ChannelLayout::Rgb, qc::SampleType::U8, photo(16, 16, 3));
  img.metadata.exif = qvtest::exif_with_orientation(6);
  std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='6'/></rdf:RDF></x:xmpmeta>";
  img.metadata.xmp = Bytes(xmp.begin(), xmp.end());
  qc::EncodeOptions lossy;
  lossy.webp_lossless = false;
  const std::pair<qc::Format, const char*> files[] = {{qc::Format::Jpeg, "m.jpg"},
                                                      {qc::Format::Png, "m.png"},
                                                      {qc::Format::WebP, "m.webp"},
                                                      {qc::Format::WebP, "l.webp"}};
  for (auto [format, name] : files) {
    SCOPED_TRACE(name);
    qvtest::write_file(path(name),
                       *qc::encode(img, format, std::string(name) == "l.webp" ? lossy : qc::EncodeOptions{}));
    EXPECT_EQ(capture(std::string("exiftool -s3 -n -IFD0:Orientation ") + name), "1\n");
    EXPECT_EQ(capture(std::string("exiftool -s3 -n -XMP-tiff:Orientation ") + name), "1\n");
    EXPECT_EQ(capture(std::string("exiftool -validate -warning -s3 ") + name).find("Error"), std::string::npos);
  }
  std::string v = capture("exiftool -v1 m.jpg");
  std::size_t app0 = v.find("JPEG APP0"), exif = v.find("ExifByteOrder"), xmp_at = v.find("XMP directory");
  ASSERT_NE(exif, std::string::npos);
  ASSERT_NE(xmp_at, std::string::npos);
  EXPECT_LT(app0, exif);
  EXPECT_LT(exif, xmp_at);
}

}  // namespace
