#include <gtest/gtest.h>

#include "fx_test_support.h"
#include "quorvantis/compose/shape_split.h"

namespace quorvantis::compose::test {
namespace shape_split_test {

constexpr Rect kCanvas{0, 0, 64, 64};

doc::vector::ShapeLayer shape(double inset, std::optional<doc::vector::ShapeStroke> stroke, float fill_alpha = 1.0f) {
  doc::vector::ShapeLayer s;
  s.path = rect_path(inset, inset, 64 - inset, 64 - inset);
  s.fill = doc::Fill{rgb(1, 0.5f, 0, fill_alpha)};
  s.stroke = std::move(stroke);
  return s;
}

doc::vector::ShapeStroke stroke(float width = 4.0f) {
  doc::vector::ShapeStroke st;
  st.width = width;
  st.paint = rgb(0, 0, 1);
  return st;
}

PixelVector pixels(const raster::Surface& s, const Rect& r) {
  PixelVector out(static_cast<std::size_t>(r.area()));
  s.read_rgba_into(r, out);
  return out;
}

TEST(ShapeSplit, NoStrokeNoSplit) {
  const auto before = shape_split::testing::entries();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(shape_split::split(shape(8, std::nullopt), kCanvas, SampleType::U8));
  EXPECT_EQ(shape_split::testing::entries(), before);
}

TEST(ShapeSplit, EntriesPerRectangleAndSampleType) {
  const auto s = shape(8.5, stroke());
  const auto renders = shape_split::testing::renders();
  const auto a = shape_split::split(s, kCanvas, SampleType::U8);
  ASSERT_TRUE(a);
  (void)shape_split::split(s, Rect{0, 0, 32, 32}, SampleType::U8);
  (void)shape_split::split(s, kCanvas, SampleType::F32);
  EXPECT_EQ(shape_split::testing::renders() - renders, 3u);
  const auto again = shape_split::split(s, kCanvas, SampleType::U8);
  EXPECT_EQ(shape_split::testing::renders() - renders, 3u);  // a hit
  EXPECT_EQ(again->first, a->first);
  EXPECT_EQ(again->second, a->second);
  // Fill and stroke apart: the fill has no blue, the stroke no orange.
  EXPECT_EQ(a->first.rgba(32, 32), (Px{1, 128.0f / 255.0f, 0, 1}));
  EXPECT_EQ(a->second.rgba(32, 32)[3], 0.0f);
  EXPECT_EQ(a->second.rgba(8, 32), (Px{0, 0, 1, 1}));
}

TEST(ShapeSplit, AtMost32EntriesLeastRecentlyUsedOut) {
  const auto first = shape(1.5, stroke());
  (void)shape_split::split(first, kCanvas, SampleType::U8);
  for (int i = 0; i < 40; ++i) {
    (void)shape_split::split(shape(2.0 + i * 0.25, stroke()), kCanvas, SampleType::U8);
    EXPECT_LE(shape_split::testing::entries(), shape_split::kMaxEntries);
  }
  const auto renders = shape_split::testing::renders();
  (void)shape_split::split(first, kCanvas, SampleType::U8);
  EXPECT_EQ(shape_split::testing::renders() - renders, 1u);  // evicted long ago
}

TEST(ShapeSplit, StrokeCorrectedAgainstTheStoredRendering) {
  // A half-transparent fill, so the correction has work to do everywhere.
  auto s = shape(10, stroke(6), 0.5f);
  const auto plain = shape_split::split(s, kCanvas, SampleType::F32);
  s.cache = vector::render_shape(s, kRgbaF, kCanvas);
  const auto corrected = shape_split::split(s, kCanvas, SampleType::F32);
  ASSERT_TRUE(plain && corrected);
  const auto p = pixels(plain->second, kCanvas), c = pixels(corrected->second, kCanvas);
  const auto f = pixels(plain->first, kCanvas);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (f[i][3] >= 0.999f || !(p[i][3] > 0.002f)) continue;
    for (int ch = 0; ch < 4; ++ch) ASSERT_NEAR(c[i][ch], p[i][ch], 2e-5f) << i;
  }
}

TEST(ShapeSplit, CorrectionWhereTheStrokeIsClearOrTheFillOpaque) {
  auto s = shape(10, stroke(4));
  // A rendering that is more opaque than the fill where the stroke is
  // clear, and paints over the opaque fill.
  raster::Surface rendering = vector::render_shape(s, kRgbaF, kCanvas);
  rendering.write_pixel(2, 2, std::vector<float>{0.2f, 0.9f, 0.3f, 0.6f});
  rendering.write_pixel(32, 32, std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f});
  s.cache = rendering;
  const auto parts = shape_split::split(s, kCanvas, SampleType::F32);
  ASSERT_TRUE(parts);
  // Fill alpha 0 there: Q = C.a, colour C.
  const Px clear = parts->second.rgba(2, 2);
  EXPECT_NEAR(clear[3], 0.6f, 1e-6f);
  EXPECT_NEAR(clear[1], 0.9f, 1e-6f);
  EXPECT_EQ(parts->second.rgba(32, 32)[3], 0.0f);  // the opaque fill is not touched
}

}  // namespace shape_split_test
}  // namespace quorvantis::compose::test
