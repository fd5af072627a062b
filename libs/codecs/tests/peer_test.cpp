// Decoding compared pixel for pixel with real programs: ImageMagick, the
// libjpeg-turbo and libwebp tools and netpbm make the files, and ImageMagick
// or the format's own tool gives the reference pixels. Each test skips when
// its tools are missing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"

namespace qc = quorvantis::codecs;
using qvtest::Bytes;

namespace {

std::string imagemagick() {
  for (const char* name : {"convert-im6.q16", "magick", "convert"})
    if (qvtest::have_tool(name)) return name;
  return {};
}

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    im_ = imagemagick();
    if (im_.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    dir_ = qvtest::temp_dir();
    // A source picture with colour, grey ramps and partial transparency.
    Bytes rgba = qvtest::pattern(kW, kH, 4, 7);
    for (std::uint32_t i = 0; i < kW * kH; ++i) rgba[i * 4 + 3] = std::uint8_t(i % 3 == 0 ? 255 : (i * 37) & 0xFF);
    qvtest::write_file(path("src.png"), qvtest::make_png(kW, kH, 6, 8, rgba));
    qvtest::write_file(path("src.ppm"), qvtest::make_ppm(kW, kH, qvtest::pattern(kW, kH, 3, 9)));
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void need(const std::string& tool) {
    if (!qvtest::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  void sh(const std::string& command) { ASSERT_EQ(qvtest::run("cd " + dir_ + " && " + command), 0) << command; }
  void im(const std::string& args) { sh(im_ + " " + args); }

  // ImageMagick's raw samples of `file` in `map` (gray, rgb, rgba, cmyk).
  Bytes reference(const std::string& file, const std::string& map, int depth, const std::string& pre = "") {
    im(file + " " + pre + " -depth " + std::to_string(depth) + " -endian LSB " + map + ":ref.raw");
    return qvtest::read_file(path("ref.raw"));
  }

  qc::Image decode(const std::string& file, bool keep_orientation = false) {
    qc::DecodeOptions o;
    o.keep_orientation = keep_orientation;
    auto img = qc::decode_with(qvtest::read_file(path(file)), o);
    EXPECT_TRUE(img) << file << ": " << img.error().text();
    return img ? *img : qc::Image{};
  }

  // Compares samples; with alpha, the colour of invisible pixels is free.
  static void expect_same(const Bytes& ours, const Bytes& ref, std::size_t channels, bool alpha, int tolerance,
                          const std::string& what) {
    ASSERT_EQ(ours.size(), ref.size()) << what;
    int worst = 0;
    for (std::size_t p = 0; p < ours.size() / channels; ++p) {
      bool invisible = alpha && ref[p * channels + channels - 1] == 0;
      for (std::size_t c = 0; c < channels; ++c) {
        if (invisible && c + 1 < channels) continue;
        worst = std::max(worst, std::abs(int(ours[p * channels + c]) - int(ref[p * channels + c])));
      }
    }
    EXPECT_LE(worst, tolerance) << what;
  }

  static constexpr std::uint32_t kW = 37, kH = 23;
  std::string im_;
  std::string dir_;
};

struct Case {
  const char* make;  // shell command run in the temp dir; $IM is ImageMagick
  const char* file;
  const char* map;
  int depth;
  qc::ChannelLayout layout;  // the layout the decoder must give
  int tolerance;
  const char* tool = nullptr;  // a program the case needs beside ImageMagick
};

std::string fmt_list(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

class FlatPeerTest : public PeerTest {
 public:
  void check(const Case& c) {
    std::string make = c.make;
    for (std::size_t at; (at = make.find("$IM")) != std::string::npos;) make.replace(at, 3, im_);
    sh(make);
    auto img = decode(c.file);
    if (img.data.empty()) return;
    EXPECT_EQ(img.layout, c.layout) << c.file << " from " << c.make;
    std::string map = c.map;
    qc::ChannelLayout as = map == "gray"   ? qc::ChannelLayout::Gray
                           : map == "rgb"  ? qc::ChannelLayout::Rgb
                           : map == "cmyk" ? qc::ChannelLayout::Cmyk
                                           : qc::ChannelLayout::Rgba;
    auto ours = img.convert(as, c.depth == 16 ? qc::SampleType::U16 : qc::SampleType::U8);
    Bytes ref = reference(c.file, c.map, c.depth);
    std::size_t ch = qc::channels(as) * (c.depth == 16 ? 2 : 1);
    if (c.depth == 16) {
      // Compare 16-bit samples as pairs of bytes: exact only.
      EXPECT_EQ(ours.data, ref) << c.make;
    } else {
      expect_same(ours.data, ref, ch, qc::has_alpha(as), c.tolerance, c.make);
    }
  }
};


// Files made by ImageMagick (and netpbm, where named) decode to the samples
// ImageMagick reads from them.
TEST_F(FlatPeerTest, FilesOfOtherProgramsDecodeAlike) {
  using L = qc::ChannelLayout;
  const Case cases[] = {
      // PNG
      {"$IM src.png -alpha off -define png:color-type=2 a.png", "a.png", "rgb", 8, L::Rgb, 0},
      {"$IM src.png PNG32:a.png", "a.png", "rgba", 8, L::Rgba, 0},
      {"$IM src.png -interlace PNG PNG32:a.png", "a.png", "rgba", 8, L::Rgba, 0},
      {"$IM src.png -alpha off -colorspace gray -depth 8 -define png:color-type=0 a.png", "a.png", "gray", 8, L::Gray,
       0},
      {"$IM src.png -alpha off -colorspace gray -threshold 50% -type bilevel a.png", "a.png", "gray", 8, L::Gray, 0},
      {"$IM src.png -colors 40 PNG8:a.png", "a.png", "rgba", 8, L::Rgba, 0},
      {"$IM src.png -alpha off -depth 16 PNG48:a.png", "a.png", "rgb", 16, L::Rgb, 0},
      {"$IM src.png -colorspace gray -depth 16 -define png:color-type=4 a.png", "a.png", "rgba", 16, L::GrayA, 0},
      // GIF
      {"$IM src.png -colors 64 a.gif", "a.gif", "rgba", 8, L::Rgba, 0},
      // BMP and ICO
      {"$IM src.png -alpha off BMP3:a.bmp", "a.bmp", "rgb", 8, L::Rgb, 0},
      {"$IM src.png -alpha off -colors 200 -type Palette -compress RLE BMP3:a.bmp", "a.bmp", "rgb", 8, L::Rgb, 0},
      {"$IM src.png -alpha off -colors 12 -type Palette -compress RLE BMP3:a.bmp", "a.bmp", "rgb", 8, L::Rgb, 0},
      {"$IM src.png -define bmp:format=bmp4 BMP:a.bmp", "a.bmp", "rgba", 8, L::Rgba, 0},
      {"$IM src.png a.ico", "a.ico", "rgba", 8, L::Rgba, 0},
      {"$IM src.png -resize 256x256! a.ico", "a.ico", "rgba", 8, L::Rgba, 0},
      // Netpbm
      {"cp src.ppm a.ppm", "a.ppm", "rgb", 8, L::Rgb, 0},
      {"pnmtoplainpnm src.ppm > a.ppm", "a.ppm", "rgb", 8, L::Rgb, 0, "pnmtoplainpnm"},
      {"ppmtopgm src.ppm > a.pgm", "a.pgm", "gray", 8, L::Gray, 0, "ppmtopgm"},
      {"ppmtopgm src.ppm | pgmtopbm -threshold > a.pbm", "a.pbm", "gray", 8, L::Gray, 0, "pgmtopbm"},
      {"ppmtopgm src.ppm | pgmtopbm -threshold | pnmtoplainpnm > a.pbm", "a.pbm", "gray", 8, L::Gray, 0,
       "pnmtoplainpnm"},
      {"pnmdepth 65535 src.ppm > a.ppm", "a.ppm", "rgb", 16, L::Rgb, 0, "pnmdepth"},
      {"pnmdepth 1000 src.ppm | pnmtoplainpnm > a.ppm", "a.ppm", "rgb", 16, L::Rgb, 0, "pnmtoplainpnm"},
      {"pamtopam < src.ppm > a.pam", "a.pam", "rgb", 8, L::Rgb, 0, "pamtopam"},
      {"$IM src.png a.pam", "a.pam", "rgba", 8, L::Rgba, 0},
  };
  std::vector<std::string> missing;
  for (const auto& c : cases) {
    if (c.tool && !qvtest::have_tool(c.tool)) {
      missing.emplace_back(c.tool);
      continue;
    }
    check(c);
  }
  if (!missing.empty()) std::cout << "[ SKIPPED  ] cases needing " << fmt_list(missing) << "\n";
}

// ImageMagick 6 stores TGA rows top first under a bottom-left origin, so the
// TGA files and palette BMPs come from netpbm and are read back by netpbm.
TEST_F(PeerTest, NetpbmMadeTgaAndBmp) {
  need("pamtotga");
  need("tgatoppm");
  need("ppmtobmp");
  need("bmptopnm");
  need("pnmquant");
  struct N {
    const char* make;
    const char* file;
    const char* back;
    qc::ChannelLayout layout;
  };
  const N cases[] = {
      {"pamtotga -rgb -norle src.ppm > a.tga", "a.tga", "tgatoppm a.tga", qc::ChannelLayout::Rgb},
      {"pamtotga -rgb src.ppm > a.tga", "a.tga", "tgatoppm a.tga", qc::ChannelLayout::Rgb},
      {"ppmtopgm src.ppm | pamtotga -mono > a.tga", "a.tga", "tgatoppm a.tga | ppmtopgm", qc::ChannelLayout::Gray},
      {"pnmquant 100 src.ppm 2>/dev/null | pamtotga -cmap > a.tga", "a.tga", "tgatoppm a.tga", qc::ChannelLayout::Rgb},
      {"ppmtobmp -bpp 24 src.ppm > a.bmp 2>/dev/null", "a.bmp", "bmptopnm a.bmp", qc::ChannelLayout::Rgb},
      {"pnmquant 200 src.ppm 2>/dev/null | ppmtobmp -bpp 8 > a.bmp 2>/dev/null", "a.bmp", "bmptopnm a.bmp",
       qc::ChannelLayout::Rgb},
      {"pnmquant 12 src.ppm 2>/dev/null | ppmtobmp -bpp 4 > a.bmp 2>/dev/null", "a.bmp", "bmptopnm a.bmp",
       qc::ChannelLayout::Rgb},
      {"ppmtopgm src.ppm | pgmtopbm -threshold | ppmtobmp -bpp 1 > a.bmp 2>/dev/null", "a.bmp",
       "bmptopnm a.bmp | ppmtopgm", qc::ChannelLayout::Rgb},
  };
  for (const auto& c : cases) {
    sh(c.make);
    sh(std::string(c.back) + " > ref.pnm 2>/dev/null");
    auto ours = decode(c.file);
    EXPECT_EQ(ours.layout, c.layout) << c.make;
    auto ref = decode("ref.pnm");
    EXPECT_EQ(ours.convert(ref.layout, ref.sample).data, ref.data) << c.make;
  }
}

TEST_F(PeerTest, FloatMapsAndRadiance) {
  need("pamtopfm");
  // pamtopfm writes big-endian PF files; scaled samples are v / 255.
  sh("pamtopfm src.ppm > a.pfm");
  auto pfm = decode("a.pfm");
  Bytes rgb = qvtest::read_file(path("src.ppm"));
  rgb.erase(rgb.begin(), rgb.end() - kW * kH * 3);
  ASSERT_EQ(pfm.sample, qc::SampleType::F32);
  auto values = pfm.to_normalized();
  ASSERT_EQ(values.size(), rgb.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) ASSERT_NEAR(values[i], rgb[i] / 255.0f, 1e-6f) << i;

  im("src.png -alpha off a.hdr");
  auto hdr = decode("a.hdr");
  ASSERT_EQ(hdr.sample, qc::SampleType::F32);
  // Relabelled so that ImageMagick gives the stored values, not sRGB.
  Bytes ref = reference("a.hdr", "rgb", 16, "-set colorspace sRGB");
  auto ours = hdr.to_normalized();
  ASSERT_EQ(ours.size() * 2, ref.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    float r = float(ref[2 * i] | ref[2 * i + 1] << 8) / 65535.0f;
    ASSERT_NEAR(ours[i], r, 1.0f / 65535.0f + 1e-6f) << i;
  }
}

TEST_F(PeerTest, JpegAgainstDjpeg) {
  need("cjpeg");
  need("djpeg");
  struct J {
    const char* options;
    const char* source;
  };
  const J cases[] = {{"-quality 90", "src.ppm"}, {"-progressive", "src.ppm"},
                     {"-grayscale", "src.ppm"},  {"-restart 1 -sample 1x1", "src.ppm"},
                     {"-arithmetic", "src.ppm"}, {"-quality 50 -optimize", "src.ppm"}};
  for (const auto& c : cases) {
    sh(std::string("cjpeg ") + c.options + " " + c.source + " > a.jpg && djpeg -pnm a.jpg > ref.pnm");
    auto ours = decode("a.jpg");
    auto ref = decode("ref.pnm");
    EXPECT_EQ(ours.layout, ref.layout) << c.options;
    EXPECT_EQ(ours.data, ref.data) << c.options;
  }
}

TEST_F(PeerTest, CmykJpegAgainstImageMagick) {
  im("src.png -alpha off -colorspace CMYK -quality 95 a.jpg");
  auto ours = decode("a.jpg");
  ASSERT_EQ(ours.layout, qc::ChannelLayout::Cmyk);
  expect_same(ours.data, reference("a.jpg", "cmyk", 8), 4, false, 0, "CMYK JPEG");
}

TEST_F(PeerTest, WebPAgainstDwebp) {
  need("cwebp");
  need("dwebp");
  struct W {
    const char* options;
    const char* source;
    qc::ChannelLayout layout;
  };
  const W cases[] = {{"-lossless -exact", "src.png", qc::ChannelLayout::Rgba},
                     {"-q 80", "src.png", qc::ChannelLayout::Rgba},
                     {"-q 75", "src.ppm", qc::ChannelLayout::Rgb}};
  for (const auto& c : cases) {
    sh(std::string("cwebp -quiet ") + c.options + " " + c.source + " -o a.webp && dwebp -quiet a.webp -pam -o ref.pam");
    auto ours = decode("a.webp");
    EXPECT_EQ(ours.layout, c.layout) << c.options;
    auto ref = decode("ref.pam");
    EXPECT_EQ(ours.convert(qc::ChannelLayout::Rgba, qc::SampleType::U8).data, ref.data) << c.options;
  }
}

TEST_F(PeerTest, ExifOrientationsAgainstAutoOrient) {
  const std::uint32_t w = 24, h = 16;
  Bytes rgb = qvtest::pattern(w, h, 3, 5);
  for (std::uint16_t o = 1; o <= 8; ++o) {
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    qvtest::append(app1, qvtest::exif_with_orientation(o));
    qvtest::JpegSpec spec;
    spec.width = w;
    spec.height = h;
    spec.quality = 100;
    spec.markers = {{0xE1, app1}};
    qvtest::write_file(path("o.jpg"), qvtest::make_jpeg(spec, rgb));
    auto ours = decode("o.jpg");
    bool swaps = o >= 5;
    EXPECT_EQ(ours.width, swaps ? h : w) << o;
    Bytes ref = reference("o.jpg", "rgb", 8, "-auto-orient");
    expect_same(ours.data, ref, 3, false, 0, "orientation " + std::to_string(o));
  }
}

}  // namespace
