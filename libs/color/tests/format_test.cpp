#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/debug.h"
#include "quorvantis/base/json.h"
#include "quorvantis/color/format.h"

namespace quorvantis::color {
namespace {

namespace json = base::json;

TEST(PixelFormat, ChannelsAndBytes) {
  struct Case {
    PixelFormat format;
    std::uint32_t channels;
    std::uint32_t bytes;
  };
  const Case cases[] = {
      {{ColorMode::Grayscale, SampleType::U8, false}, 1, 1},
      {{ColorMode::Rgb, SampleType::U8, true}, 4, 4},
      {{ColorMode::Lab, SampleType::U16, true}, 4, 8},
      {{ColorMode::Cmyk, SampleType::F32, true}, 5, 20},
      {{ColorMode::Indexed, SampleType::U8, false}, 3, 3},
      {{ColorMode::Duotone, SampleType::U16, true}, 2, 4},
      {{ColorMode::Multichannel, SampleType::F32, false}, 3, 12},
      {{ColorMode::Bitmap, SampleType::U8, true}, 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.format.channels(), c.channels) << base::debug_text(c.format);
    EXPECT_EQ(c.format.pixel_bytes(), c.bytes) << base::debug_text(c.format);
  }
}

std::array<std::uint8_t, 4> bytes_of(float f) { return std::bit_cast<std::array<std::uint8_t, 4>>(f); }

TEST(ReadSample, DecodesEachSampleType) {
  const std::uint8_t two[] = {0xFF, 0x7F};
  EXPECT_EQ(read_sample(two, SampleType::U16, 0), 32767.0f / 65535.0f);
  EXPECT_EQ(read_sample(two, SampleType::U8, 1), 127.0f / 255.0f);
  EXPECT_EQ(read_sample(two, SampleType::U8, 0), 1.0f);

  std::vector<std::uint8_t> floats;
  for (float f : {1.5f, std::numeric_limits<float>::quiet_NaN(), -0.0f}) {
    auto b = bytes_of(f);
    floats.insert(floats.end(), b.begin(), b.end());
  }
  EXPECT_EQ(read_sample(floats, SampleType::F32, 0), 1.5f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(read_sample(floats, SampleType::F32, 1)),
            std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(read_sample(floats, SampleType::F32, 2)), 0x80000000u);
}

TEST(ReadSample, RefusesASampleOutsideTheBlock) {
  const std::uint8_t three[] = {1, 2, 3};
  EXPECT_THROW(read_sample(three, SampleType::U16, 1), base::ContractViolation);
  EXPECT_THROW(read_sample(three, SampleType::F32, 0), base::ContractViolation);
  EXPECT_THROW(read_sample(three, SampleType::U8, 3), base::ContractViolation);
  EXPECT_THROW(read_sample({}, SampleType::U8, 0), base::ContractViolation);
  EXPECT_THROW(read_sample(three, SampleType::U8, std::numeric_limits<std::size_t>::max()), base::ContractViolation);
}

TEST(SampleEncoding, RoundsHalfUpClampsAndZeroesNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct U8Case {
    float v;
    std::uint8_t expected;
  };
  const U8Case u8[] = {{0.5f, 128}, {0.2f, 51},  {1.2f, 255}, {-0.3f, 0}, {0.998f, 254},
                       {0.999f, 255}, {nan, 0}, {inf, 255},  {-inf, 0},  {-0.0f, 0}};
  for (const U8Case& c : u8) EXPECT_EQ(encode_u8(c.v), c.expected) << c.v;
  struct U16Case {
    float v;
    std::uint16_t expected;
  };
  const U16Case u16[] = {{0.5f, 32768}, {1.0f / 65535.0f, 1}, {2.0f, 65535}, {-1.0f, 0}, {nan, 0}, {inf, 65535}};
  for (const U16Case& c : u16) EXPECT_EQ(encode_u16(c.v), c.expected) << c.v;
}

TEST(SampleEncoding, DecodeThenEncodeGivesBackEveryInteger) {
  for (unsigned v = 0; v <= 255; ++v) {
    const std::uint8_t b[] = {static_cast<std::uint8_t>(v)};
    ASSERT_EQ(encode_u8(read_sample(b, SampleType::U8, 0)), v);
  }
  for (unsigned v = 0; v <= 65535; ++v) {
    const std::uint8_t b[] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    ASSERT_EQ(encode_u16(read_sample(b, SampleType::U16, 0)), v);
  }
}

TEST(SampleEncoding, StoreAndLoadAreLittleEndian) {
  std::uint8_t b[4] = {};
  store_sample(b, SampleType::U16, 0.5f);
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(b[1], 0x80);
  EXPECT_EQ(load_sample(b, SampleType::U16), 32768.0f / 65535.0f);
  store_sample(b, SampleType::F32, -0.0f);
  EXPECT_EQ(b[3], 0x80);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(load_sample(b, SampleType::F32)), 0x80000000u);
  store_sample(b, SampleType::F32, 3.0e38f * 10.0f);
  EXPECT_TRUE(std::isinf(load_sample(b, SampleType::F32)));
  store_sample(b, SampleType::U8, 0.2f);
  EXPECT_EQ(b[0], 51);
}

TEST(PixelFormat, PrintedForm) {
  EXPECT_EQ(base::debug_text(PixelFormat{ColorMode::Rgb, SampleType::U8, true}),
            "PixelFormat { mode: Rgb, sample: U8, alpha: true }");
  EXPECT_EQ(base::debug_text(PixelFormat{ColorMode::Multichannel, SampleType::F32, false}),
            "PixelFormat { mode: Multichannel, sample: F32, alpha: false }");
  EXPECT_EQ(base::debug_text(SampleType::U16), "U16");
}

TEST(PixelFormat, JsonWritesKeysInOrder) {
  EXPECT_EQ(*json::to_json_text(PixelFormat{ColorMode::Rgb, SampleType::U8, true}),
            R"({"mode":"Rgb","sample":"U8","alpha":true})");
  for (std::size_t m = 0; m < kColorModeNames.size(); ++m) {
    for (std::size_t s = 0; s < kSampleTypeNames.size(); ++s) {
      PixelFormat f{static_cast<ColorMode>(m), static_cast<SampleType>(s), m % 2 == 0};
      auto back = json::read_text<PixelFormat>(*json::to_json_text(f));
      ASSERT_TRUE(back.has_value()) << back.error().message;
      EXPECT_EQ(*back, f);
    }
  }
}

TEST(PixelFormat, JsonReading) {
  const PixelFormat lab16{ColorMode::Lab, SampleType::U16, false};
  EXPECT_EQ(json::read_text<PixelFormat>(R"({"mode": "Lab", "sample": "U16", "alpha": false, "extra": [1]})"), lab16);
  EXPECT_EQ(json::read_text<PixelFormat>(R"(["Lab", "U16", false])"), lab16);
  EXPECT_EQ(json::read_text<PixelFormat>(R"([{"Lab": null}, {"U16": null}, false])"), lab16);
  EXPECT_EQ(json::read_text<ColorMode>(R"({"Rgb": null})"), ColorMode::Rgb);
  EXPECT_EQ(json::read_text<SampleType>(R"("F32")"), SampleType::F32);

  struct Case {
    const char* text;
    const char* message;
  };
  const Case failures[] = {
      {R"({"mode": "lab", "sample": "U16", "alpha": false})",
       "unknown variant `lab`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, `Lab`, "
       "`Multichannel`, `Duotone`"},
      {R"({"mode": "Lab", "sample": "U16"})", "missing field `alpha`"},
      {R"({"mode": "Lab", "sample": "u8", "alpha": false})", "unknown variant `u8`, expected one of `U8`, `U16`, `F32`"},
      {R"({"mode": "Lab", "sample": "U8", "alpha": 0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"mode": {"Lab": 1}, "sample": "U8", "alpha": true})", "invalid type: integer `1`, expected unit"},
      {R"({"mode": {"Lab": null, "Rgb": null}, "sample": "U8", "alpha": true})",
       "invalid value: map, expected map with a single key"},
      {R"({"mode": 3, "sample": "U8", "alpha": true})", "invalid type: integer `3`, expected string or map"},
      {R"(["Lab", "U16"])", "invalid length 2, expected struct PixelFormat with 3 elements"},
      {R"(["Lab", "U16", false, true])", "invalid length 4, expected fewer elements in array"},
      {R"("Rgb")", R"(invalid type: string "Rgb", expected struct PixelFormat)"},
  };
  for (const Case& c : failures) {
    auto r = json::read_text<PixelFormat>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace quorvantis::color
