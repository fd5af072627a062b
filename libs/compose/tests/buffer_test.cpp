#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "compose_test_support.h"

namespace quorvantis::compose::test {
namespace buffer_test {

TEST(Buffer, ToRgba8) {
  Buffer b = Buffer::transparent({0, 0, 2, 1});
  b.pixels[0] = {0.5f, 0.2f, 0.1f, 0.0f};
  b.pixels[1] = {1.5f, -0.2f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
  const auto img = b.to_rgba8();
  EXPECT_EQ(img.width, 2u);
  EXPECT_EQ(img.height, 1u);
  EXPECT_EQ(img.bytes, (std::vector<std::uint8_t>{128, 51, 26, 0, 255, 0, 0, 255}));
  const auto empty = Buffer::transparent(Rect{}).to_rgba8();
  EXPECT_TRUE(empty.bytes.empty());
  EXPECT_EQ(empty.width, 0u);
  EXPECT_EQ(empty.height, 0u);
}

// The documented conversion of one component, written out plainly.
std::uint8_t reference_byte(float v) {
  if (std::isnan(v)) return 0;
  const float c = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
  return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 255.0f));
}

// Every component through to_rgba8 and rgba8_range from every start offset
// (the four-pixel blocks and the remainder), against the reference.
void expect_reference_bytes(const std::vector<float>& values) {
  std::vector<float> v = values;
  v.resize((v.size() + 3) / 4 * 4, 0.0f);
  const auto count = static_cast<std::int32_t>(v.size() / 4);
  Buffer b = Buffer::transparent({0, 0, count, 1});
  std::memcpy(b.pixels.data(), v.data(), v.size() * sizeof(float));
  const Rgba8Image img = b.to_rgba8();
  ASSERT_EQ(img.bytes.size(), v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    ASSERT_EQ(img.bytes[i], reference_byte(v[i])) << "value " << v[i] << " bits " << std::bit_cast<std::uint32_t>(v[i]);
  for (std::size_t begin = 1; begin < 5 && begin < b.pixels.size(); ++begin) {
    std::vector<std::uint8_t> part((b.pixels.size() - begin) * 4, 7);
    b.rgba8_range(begin, b.pixels.size(), part.data());
    ASSERT_TRUE(std::equal(part.begin(), part.end(), img.bytes.begin() + static_cast<std::ptrdiff_t>(begin * 4)));
  }
}

TEST(Buffer, ToRgba8MatchesReferenceAtEdges) {
  using L = std::numeric_limits<float>;
  std::vector<float> v{0.0f, -0.0f, 1.0f, -1.0f, 2.0f, 255.0f, L::infinity(), -L::infinity(), L::quiet_NaN(),
                       -L::quiet_NaN(), L::signaling_NaN(), L::denorm_min(), -L::denorm_min(), L::min(), L::max(),
                       -L::max(), L::epsilon(), std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f),
                       std::bit_cast<float>(0x7fc12345u), std::bit_cast<float>(0xffa00001u)};
  // Each half step j + 1/2 of 255 and its neighbours, where rounding turns.
  for (int j = 0; j <= 255; ++j) {
    const float h = (static_cast<float>(j) + 0.5f) / 255.0f;
    for (float x : {h, std::nextafter(h, 0.0f), std::nextafter(h, 1.0f), static_cast<float>(j) / 255.0f}) v.push_back(x);
  }
  expect_reference_bytes(v);
  // A sweep of bit patterns over the whole float range, both signs.
  std::vector<float> sweep;
  for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 4093) sweep.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  expect_reference_bytes(sweep);
}

TEST(Buffer, OverBackground) {
  Buffer b = Buffer::transparent({0, 0, 2, 1});
  b.pixels[0] = {1, 0, 0, 0.25f};
  const Buffer o = b.over_background({1, 1, 1});
  EXPECT_EQ(o.pixels[0], (Px{1, 0.75f, 0.75f, 1}));
  EXPECT_EQ(o.pixels[1], (Px{1, 1, 1, 1}));
  EXPECT_EQ(b.pixels[0][3], 0.25f);  // the source is not changed
  const Buffer e = Buffer::transparent({4, 4, 2, 9}).over_background({1, 1, 1});
  EXPECT_EQ(e.rect, (Rect{4, 4, 2, 9}));
  EXPECT_TRUE(e.pixels.empty());
}

TEST(Ctx, ForDocument) {
  struct Case {
    ColorMode mode;
    SampleType depth;
    std::optional<float> gamma;
  };
  const Case cases[] = {{ColorMode::Grayscale, SampleType::U8, 1.732f}, {ColorMode::Grayscale, SampleType::F32, 1.0f},
                        {ColorMode::Rgb, SampleType::U16, std::nullopt}, {ColorMode::Duotone, SampleType::U8, 1.732f},
                        {ColorMode::Lab, SampleType::F32, 1.0f},         {ColorMode::Cmyk, SampleType::U8, std::nullopt}};
  for (const Case& c : cases) {
    doc::Document d = make_doc(300, 200, c.mode, c.depth);
    DocCtx dc(d);
    EXPECT_EQ(dc.ctx.linear_gamma, c.gamma);
    EXPECT_EQ(dc.ctx.canvas, (Rect{0, 0, 300, 200}));
    EXPECT_EQ(dc.ctx.mode, c.mode);
    EXPECT_EQ(dc.ctx.doc, &d);
  }
}

}  // namespace buffer_test
}  // namespace quorvantis::compose::test
