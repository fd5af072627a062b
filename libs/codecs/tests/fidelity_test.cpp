#include "quorvantis/codecs/fidelity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixtures.h"

namespace qc = quorvantis::codecs;
namespace fw = quorvantis::codecs::fidelity::warning;
using qc::ChannelLayout;
using qc::Format;
using qc::SampleType;
using qc::fidelity::FidelityWarning;

namespace {

qc::Image image(std::uint32_t w, std::uint32_t h, ChannelLayout l, SampleType s, std::uint8_t fill = 255) {
  std::vector<std::uint8_t> data(std::size_t{w} * h * qc::channels(l) * qc::bytes(s), fill);
  if (s == SampleType::F32) {
    std::vector<float> v(std::size_t{w} * h * qc::channels(l), 0.5f);
    return *qc::Image::from_f32(w, h, l, v);
  }
  return *qc::Image::from_raw(w, h, l, s, std::move(data));
}

std::vector<std::string> texts(const qc::Image& img, Format f, qc::EncodeOptions o = {}) {
  std::vector<std::string> out;
  for (const auto& w : qc::fidelity::fidelity_warnings_with(img, f, o)) out.push_back(w.text());
  return out;
}

using Texts = std::vector<std::string>;

}  // namespace

TEST(Plan, ChoosesStoredSampleAndLayout) {
  struct Case {
    SampleType s;
    ChannelLayout l;
    Format f;
    SampleType s2;
    ChannelLayout l2;
  };
  const Case cases[] = {
      {SampleType::U16, ChannelLayout::Rgba, Format::Jpeg, SampleType::U8, ChannelLayout::Rgb},
      {SampleType::U8, ChannelLayout::Gray, Format::Gif, SampleType::U8, ChannelLayout::Rgba},
      {SampleType::F32, ChannelLayout::CmykA, Format::Png, SampleType::U16, ChannelLayout::Rgba},
      {SampleType::U8, ChannelLayout::Rgb, Format::OpenExr, SampleType::F32, ChannelLayout::Rgb},
      {SampleType::F16, ChannelLayout::GrayA, Format::Pnm, SampleType::F32, ChannelLayout::Gray},
      {SampleType::F16, ChannelLayout::Rgba, Format::Hdr, SampleType::F32, ChannelLayout::Rgb},
      {SampleType::U8, ChannelLayout::GrayA, Format::Tga, SampleType::U8, ChannelLayout::GrayA},
      {SampleType::U8, ChannelLayout::Cmyk, Format::Jpeg, SampleType::U8, ChannelLayout::Cmyk},
      {SampleType::U8, ChannelLayout::Gray, Format::WebP, SampleType::U8, ChannelLayout::Rgb},
  };
  for (const auto& c : cases) {
    auto [s2, l2] = qc::fidelity::plan(c.s, c.l, c.f);
    EXPECT_EQ(s2, c.s2) << qc::variant_name(c.f) << " " << qc::variant_name(c.l);
    EXPECT_EQ(l2, c.l2) << qc::variant_name(c.f) << " " << qc::variant_name(c.l);
  }
}

TEST(FidelityWarnings, AlphaDepthAndRange) {
  auto rgba = image(4, 4, ChannelLayout::Rgba, SampleType::U8);
  EXPECT_EQ(texts(rgba, Format::Jpeg), Texts{"lossy compression"});
  rgba.data[7] = 254;
  EXPECT_EQ(texts(rgba, Format::Jpeg), (Texts{"alpha will be discarded", "lossy compression"}));

  auto f32 = image(2, 2, ChannelLayout::Rgb, SampleType::F32);
  EXPECT_EQ(texts(f32, Format::Png), Texts{"32-bit float will be reduced to 16-bit"});
  for (float v : {1.5f, std::nanf("")}) {
    auto hdr = f32;
    std::memcpy(&hdr.data[4], &v, 4);
    EXPECT_EQ(texts(hdr, Format::Png),
              (Texts{"32-bit float will be reduced to 16-bit", "HDR values outside 0..1 will be clipped"}));
  }
  EXPECT_TRUE(texts(image(2, 2, ChannelLayout::Rgb, SampleType::U8), Format::OpenExr).empty());
  EXPECT_TRUE(texts(image(2, 2, ChannelLayout::Rgb, SampleType::U16), Format::OpenExr).empty());
  EXPECT_TRUE(texts(f32, Format::OpenExr).empty());
}

TEST(FidelityWarnings, ColourAndCompression) {
  auto cmyk = image(2, 2, ChannelLayout::Cmyk, SampleType::U8, 0);
  cmyk.icc = std::vector<std::uint8_t>(16, 1);
  EXPECT_EQ(texts(cmyk, Format::Png), (Texts{"CMYK will be converted to Rgb (not colour-managed)",
                                             "ICC profile not supported; it will be dropped"}));
  EXPECT_EQ(texts(cmyk, Format::Jpeg), Texts{"lossy compression"});

  auto gray_alpha = image(2, 2, ChannelLayout::GrayA, SampleType::U8);
  gray_alpha.data[1] = 128;
  EXPECT_EQ(texts(gray_alpha, Format::Gif), (Texts{"alpha will be reduced to on/off transparency",
                                                   "colours will be quantized to a 256-colour palette"}));
  EXPECT_EQ(texts(image(3, 3, ChannelLayout::Rgb, SampleType::U8), Format::Gif),
            Texts{"colours will be quantized to a 256-colour palette"});

  qc::EncodeOptions lossy;
  lossy.webp_lossless = false;
  EXPECT_TRUE(texts(image(2, 2, ChannelLayout::Rgb, SampleType::U8), Format::WebP).empty());
  EXPECT_EQ(texts(image(2, 2, ChannelLayout::Rgb, SampleType::U8), Format::WebP, lossy), Texts{"lossy compression"});
  EXPECT_EQ(texts(image(2, 2, ChannelLayout::Rgb, SampleType::U8), Format::Heif),
            Texts{"HEIF cannot be written in this build"});
}

TEST(FidelityWarnings, SizeLimits) {
  EXPECT_EQ(texts(image(300, 2, ChannelLayout::Rgba, SampleType::U8), Format::Ico),
            Texts{"image exceeds the format maximum of 256x256"});
  EXPECT_TRUE(texts(image(256, 2, ChannelLayout::Rgba, SampleType::U8), Format::Ico).empty());
}

TEST(FidelityWarnings, Metadata) {
  auto img = image(2, 2, ChannelLayout::Rgb, SampleType::U8);
  img.metadata.exif = qvtest::exif_with_orientation(1);
  img.metadata.xmp = std::vector<std::uint8_t>{'<', 'x', '/', '>'};
  img.metadata.dpi = std::pair{72.0f, 72.0f};
  img.metadata.text = {{"Title", "x"}};
  qc::EncodeOptions off;
  off.write_metadata = false;
  EXPECT_TRUE(texts(img, Format::Bmp, off).empty());
  EXPECT_EQ(
      texts(img, Format::Bmp),
      (Texts{"EXIF not supported; it will be dropped", "XMP not supported; it will be dropped",
             "resolution (DPI) not supported; it will be dropped", "text metadata not supported; it will be dropped"}));
  EXPECT_EQ(texts(img, Format::Tiff), Texts{"EXIF not supported; it will be dropped"});

  auto jpeg = image(2, 2, ChannelLayout::Rgb, SampleType::U8);
  jpeg.metadata.exif = std::vector<std::uint8_t>(70000, 0);
  EXPECT_EQ(texts(jpeg, Format::Jpeg),
            (Texts{"lossy compression", "EXIF (70000 bytes) is too large for the format; it will be dropped"}));
  jpeg.metadata.exif = std::vector<std::uint8_t>(65527, 0);
  EXPECT_EQ(texts(jpeg, Format::Jpeg), Texts{"lossy compression"});
}
