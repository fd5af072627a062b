#include <gtest/gtest.h>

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
