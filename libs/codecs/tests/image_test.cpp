#include "quorvantis/codecs/image.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "quorvantis/base/contract.h"

namespace qc = quorvantis::codecs;
using qc::ChannelLayout;
using qc::Image;
using qc::SampleType;

namespace {

Image make(std::uint32_t w, std::uint32_t h, ChannelLayout l, SampleType s, std::vector<std::uint8_t> d) {
  auto img = Image::from_raw(w, h, l, s, std::move(d));
  EXPECT_TRUE(img.has_value());
  return *img;
}

Image from_floats(ChannelLayout l, std::vector<float> v) {
  auto n = static_cast<std::uint32_t>(v.size() / qc::channels(l));
  return *Image::from_f32(n, 1, l, v);
}

}  // namespace

TEST(ImageTest, FromRawChecksTheBufferLength) {
  auto bad = Image::from_raw(2, 2, ChannelLayout::Rgb, SampleType::U8, std::vector<std::uint8_t>(10));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), qc::CodecErrorKind::InvalidImage);
  EXPECT_EQ(bad.error().text(), "invalid image: buffer has 10 bytes, expected 12 for 2x2 Rgb U8");

  auto good = Image::from_raw(2, 2, ChannelLayout::Rgb, SampleType::U8, std::vector<std::uint8_t>(12));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->metadata, qc::Metadata{});
  EXPECT_TRUE(good->warnings.empty());
  EXPECT_FALSE(good->icc);

  EXPECT_TRUE(Image::from_raw(0, 0, ChannelLayout::Gray, SampleType::U8, {}));

  auto overflow = Image::from_raw(0xFFFFFFFF, 0xFFFFFFFF, ChannelLayout::CmykA, SampleType::F32, {});
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().kind(), qc::CodecErrorKind::InvalidImage);
  EXPECT_NE(overflow.error().text().find("overflows"), std::string::npos);
}

TEST(ImageTest, QuantizeRoundsClampsAndKeepsFloats) {
  struct Case {
    float v;
    SampleType s;
    std::vector<std::uint8_t> bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0.5f, SampleType::U8, {128}},
      {-0.1f, SampleType::U8, {0}},
      {1.2f, SampleType::U8, {255}},
      {nan, SampleType::U8, {0}},
      {0.5f, SampleType::U16, {0x00, 0x80}},
      {nan, SampleType::U16, {0, 0}},
      {2.5f, SampleType::F16, {0x00, 0x41}},
      {100000.0f, SampleType::F16, {0x00, 0x7C}},
      {-100000.0f, SampleType::F16, {0x00, 0xFC}},
  };
  for (const auto& c : cases) {
    float v[] = {c.v};
    EXPECT_EQ(qc::quantize(v, c.s), c.bytes) << c.v << " " << qc::variant_name(c.s);
  }
  float odd[] = {-3.75f, nan, std::numeric_limits<float>::infinity()};
  auto f32 = qc::quantize(odd, SampleType::F32);
  for (std::size_t i = 0; i < 3; ++i) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(odd[i]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f32[4 * i + k], std::uint8_t(bits >> (8 * k)));
  }
}

TEST(ImageTest, HalfFloatsRoundTripAndRoundToEven) {
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    float f = qc::f16_to_f32(static_cast<std::uint16_t>(h));
    if (std::isnan(f)) {
      EXPECT_TRUE(std::isnan(qc::f16_to_f32(qc::f32_to_f16(f))));
      continue;
    }
    ASSERT_EQ(qc::f32_to_f16(f), h) << h;
  }
  // Halfway between 1.0 and the next half (1 + 2^-10) goes to the even one.
  EXPECT_EQ(qc::f32_to_f16(1.0f + 0.00048828125f), 0x3C00);
  EXPECT_EQ(qc::f32_to_f16(1.0f + 3 * 0.00048828125f), 0x3C02);
  EXPECT_EQ(qc::f32_to_f16(65520.0f), 0x7C00);  // rounds past the largest half
  EXPECT_EQ(qc::f32_to_f16(std::ldexp(1.0f, -25)), 0x0000);
  EXPECT_EQ(qc::f32_to_f16(std::ldexp(1.5f, -25)), 0x0001);
}

TEST(ImageTest, NormalisationPerSampleType) {
  auto u16 = make(1, 1, ChannelLayout::Gray, SampleType::U16, {0xFF, 0xFF});
  EXPECT_EQ(u16.to_normalized(), std::vector<float>{1.0f});
  auto f16 = *Image::from_f16(1, 1, ChannelLayout::Gray, std::vector<std::uint16_t>{0x4100});
  EXPECT_EQ(f16.sample_normalized(0), 2.5f);
  auto u8 = make(2, 1, ChannelLayout::Gray, SampleType::U8, {0, 51});
  EXPECT_EQ(u8.sample_normalized(1), 51.0f / 255.0f);
  EXPECT_THROW((void)u8.sample_normalized(2), quorvantis::base::ContractViolation);
}

TEST(ImageTest, ConvertColourFamilies) {
  struct Case {
    ChannelLayout from;
    std::vector<float> in;
    ChannelLayout to;
    SampleType sample;
    std::vector<std::uint8_t> out;
  };
  const Case cases[] = {
      {ChannelLayout::Rgb, {1, 0, 0}, ChannelLayout::Gray, SampleType::U8, {54}},
      {ChannelLayout::Gray, {0.5f}, ChannelLayout::Cmyk, SampleType::U8, {0, 0, 0, 128}},
      {ChannelLayout::Rgb, {0, 0, 0}, ChannelLayout::Cmyk, SampleType::U8, {0, 0, 0, 255}},
      {ChannelLayout::Rgb, {1, 1, 1}, ChannelLayout::Cmyk, SampleType::U8, {0, 0, 0, 0}},
      {ChannelLayout::Cmyk, {0, 0, 0, 0}, ChannelLayout::Rgb, SampleType::U8, {255, 255, 255}},
      {ChannelLayout::Rgba, {1, 0.5f, 0, 0}, ChannelLayout::Rgb, SampleType::U8, {255, 128, 0}},
      {ChannelLayout::GrayA, {0.2f, 0.4f}, ChannelLayout::CmykA, SampleType::U8, {0, 0, 0, 204, 102}},
  };
  for (const auto& c : cases) {
    auto img = from_floats(c.from, c.in);
    auto out = img.convert(c.to, c.sample);
    EXPECT_EQ(out.data, c.out) << qc::variant_name(c.from) << " to " << qc::variant_name(c.to);
    EXPECT_EQ(out.layout, c.to);
  }
}

TEST(ImageTest, ConvertKeepsProfileOnlyWithinAFamily) {
  auto img = make(1, 1, ChannelLayout::Cmyk, SampleType::U8, {0, 0, 0, 0});
  img.icc = std::vector<std::uint8_t>{1, 2, 3};
  img.metadata.dpi = std::pair{300.0f, 300.0f};
  img.warnings.push_back({qc::warning::FirstFrame{}});
  auto rgb = img.convert(ChannelLayout::Rgb, SampleType::U8);
  EXPECT_FALSE(rgb.icc);
  EXPECT_EQ(rgb.metadata, img.metadata);
  EXPECT_EQ(rgb.warnings, img.warnings);
  auto cmyka = img.convert(ChannelLayout::CmykA, SampleType::U8);
  EXPECT_EQ(cmyka.icc, img.icc);
  auto same = img.convert(ChannelLayout::Cmyk, SampleType::U8);
  EXPECT_EQ(same, img);
  same.data[0] = 9;
  EXPECT_EQ(img.data[0], 0);
}

TEST(ImageTest, AlphaInsertionAndSampleChanges) {
  auto gray = make(2, 1, ChannelLayout::Gray, SampleType::U8, {7, 9});
  EXPECT_EQ(gray.convert(ChannelLayout::GrayA, SampleType::U8).data, (std::vector<std::uint8_t>{7, 255, 9, 255}));
  auto f16 = *Image::from_f16(1, 1, ChannelLayout::Gray, std::vector<std::uint16_t>{0x3800});
  EXPECT_EQ(f16.convert(ChannelLayout::GrayA, SampleType::F16).data,
            (std::vector<std::uint8_t>{0x00, 0x38, 0x00, 0x3C}));
  auto rgb = make(1, 1, ChannelLayout::Rgb, SampleType::U8, {200, 200, 200});
  auto wide = rgb.convert(ChannelLayout::Rgb, SampleType::U16);
  EXPECT_EQ(wide.sample_normalized(0) * 65535.0f, 51400.0f);
  EXPECT_EQ(wide.convert(ChannelLayout::Rgb, SampleType::U8).data, rgb.data);
  EXPECT_EQ(rgb.to_rgba8(), (std::vector<std::uint8_t>{200, 200, 200, 255}));
}
