#include "quorvantis/codecs/error.h"

#include <gtest/gtest.h>

#include "quorvantis/codecs/options.h"

namespace qc = quorvantis::codecs;
using qc::CodecError;
using qc::Format;

TEST(ErrorTest, DisplayTexts) {
  EXPECT_EQ(CodecError::unrecognized().text(), "unrecognized image format");
  EXPECT_EQ(CodecError::unsupported(Format::Avif, "decoding is not available for this format").text(),
            "Avif: decoding is not available for this format");
  EXPECT_EQ(CodecError::malformed(Format::Png, "bad CRC").text(), "Png: malformed data: bad CRC");
  EXPECT_EQ(CodecError::limit("x").text(), "limit exceeded: x");
  EXPECT_EQ(CodecError::encode(Format::OpenExr, "y").text(), "OpenExr: encode failed: y");
  EXPECT_EQ(CodecError::invalid_image("z").text(), "invalid image: z");
  // A source error is carried by its display text.
  auto wrapped = CodecError::malformed(Format::Jpeg, CodecError::limit("deep"));
  EXPECT_EQ(wrapped.message(), "limit exceeded: deep");
  EXPECT_EQ(wrapped.format(), Format::Jpeg);
  EXPECT_FALSE(CodecError::limit("x").format());
}

TEST(ErrorTest, WarningTexts) {
  using qc::DecodeWarning;
  namespace w = qc::warning;
  EXPECT_EQ(DecodeWarning{w::FirstFrame{}}.text(), "only the first frame of the animation was imported");
  EXPECT_EQ(DecodeWarning{w::FirstFrame{12}}.text(), "only the first of 12 frames was imported");
  EXPECT_EQ(DecodeWarning{w::FirstPage{}}.text(), "only the first page of the file was imported");
  EXPECT_EQ(DecodeWarning{w::FirstPage{3}}.text(), "only the first of 3 pages was imported");
  EXPECT_EQ(DecodeWarning{w::Truncated{Format::Jpeg}}.text(),
            "JPEG data ends early (the file is truncated or damaged); part of the image is missing");
  EXPECT_EQ(DecodeWarning{(w::DeepFlattened{Format::OpenExr, 7})}.text(),
            "OpenEXR deep data was composited into a flat image (up to 7 samples per pixel); per-pixel depth is not "
            "kept");
}

TEST(LimitsTest, TestsRunInOrder) {
  const qc::Limits d;
  struct Case {
    std::uint32_t w, h;
    std::uint64_t bpp;
    const char* text;  // nullptr: passes
  };
  const Case cases[] = {
      {0, 10, 1, "invalid image: zero-sized image 0x10"},
      {262144, 1, 1, nullptr},
      {262145, 1, 1, "limit exceeded: dimensions 262145x1 exceed max 262144x262144"},
      {32768, 32768, 1, nullptr},
      {32768, 32769, 1, "limit exceeded: 1073774592 pixels exceed max 1073741824"},
      {32768, 32768, 8, nullptr},
      {32768, 32768, 16, "limit exceeded: 17179869184 bytes exceed max_alloc 8589934592"},
      {2, 1, UINT64_MAX, "limit exceeded: 18446744073709551615 bytes exceed max_alloc 8589934592"},
  };
  for (const auto& c : cases) {
    auto r = d.check_bytes(c.w, c.h, c.bpp);
    if (!c.text)
      EXPECT_TRUE(r) << c.w << "x" << c.h;
    else
      EXPECT_EQ(r.error().text(), c.text);
  }
  EXPECT_FALSE(d.check(32768, 32768, qc::ChannelLayout::Rgba, qc::SampleType::F32));
  EXPECT_TRUE(d.check(32768, 32768, qc::ChannelLayout::Rgba, qc::SampleType::U16));
}

TEST(OptionsTest, Defaults) {
  qc::EncodeOptions e;
  EXPECT_TRUE(e.jpeg_subsampling && e.webp_lossless && e.embed_icc && e.write_metadata);
  EXPECT_FALSE(e.png_interlace || e.tiff_bigtiff);
  EXPECT_EQ(e.png_compression, 2);
  EXPECT_EQ(e.tiff_compression, 2);
  EXPECT_EQ(e.exr_compression, 3);
  EXPECT_EQ(e.jpeg_quality, 90);
  EXPECT_EQ(e.webp_quality, 80);
  qc::DecodeOptions o;
  EXPECT_EQ(o.limits.max_pixels, 1u << 30);
  EXPECT_EQ(o.limits.max_alloc, 8589934592u);
  EXPECT_FALSE(o.keep_orientation);
}
