#include "quorvantis/algo/image.h"

#include <gtest/gtest.h>

#include <vector>

#include "support.h"

namespace quorvantis::algo::image {
namespace {

using color::ColorMode;
using color::PixelFormat;
using color::SampleType;

const PixelFormat kRgbF{ColorMode::Rgb, SampleType::F32, false};

float ramp(std::int32_t x, std::int32_t y, std::size_t c) { return static_cast<float>(x * 100 + y * 10 + c); }

TEST(ReadClamped, InsideClipIsThePlainRead) {
  const auto s = qvtest::surface(kRgbF, {0, 0, 8, 8}, ramp);
  const Rect want{1, 2, 5, 6};
  const auto img = Image::read_clamped(s, want, Rect{0, 0, 8, 8});
  ASSERT_TRUE(img);
  EXPECT_EQ(img->data, *s.read_region(want));
  EXPECT_EQ(img->rect, want);
}

TEST(ReadClamped, BeyondClipRepeatsTheEdge) {
  const auto s = qvtest::surface(kRgbF, {0, 0, 8, 8}, ramp);
  const Rect clip{0, 0, 4, 4};
  const auto img = Image::read_clamped(s, Rect{2, 1, 5, 3}, clip);
  ASSERT_TRUE(img);
  for (std::int32_t y = 1; y < 3; ++y) {
    // Column 4 lies outside the clip and repeats column 3.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(img->data[img->index(4, y) + c], ramp(3, y, c));
    EXPECT_EQ(img->data[img->index(3, y)], ramp(3, y, 0));
  }
}

TEST(ReadClamped, DisjointClipReadsDefaultsUnclamped) {
  auto s = raster::Surface::with_default(kRgbF, std::vector<float>{0.25f, 0.5f, 0.75f});
  s.write_region(Rect{0, 0, 2, 2}, std::vector<float>(12, 1.0f));
  const Rect want{0, 0, 300, 2};
  const auto img = Image::read_clamped(s, want, Rect{500, 500, 600, 600});
  ASSERT_TRUE(img);
  EXPECT_EQ(img->data, *s.read_region(want));
  EXPECT_EQ(img->data[img->index(299, 1)], 0.25f);
}

TEST(GetEdge, Modes) {
  const Image img = qvtest::image({0, 0, 10, 3}, 1, [](auto x, auto y, auto) { return float(x + 100 * y); });
  const Rect area{0, 0, 10, 3};
  struct Case {
    std::int32_t x, y;
    EdgeMode mode;
    float expected;
  };
  const Case cases[] = {
      {-1, 0, EdgeMode::Wrap, 9},         {23, 0, EdgeMode::Wrap, 3},     {-1, 4, EdgeMode::Wrap, 109},
      {-5, 1, EdgeMode::Repeat, 100},     {15, 7, EdgeMode::Repeat, 209}, {-1, 0, EdgeMode::Transparent, 0},
      {4, 1, EdgeMode::Transparent, 104},
  };
  for (const Case& c : cases) EXPECT_EQ(img.get_edge(c.x, c.y, 0, c.mode, area), c.expected) << c.x << "," << c.y;
  // An area wider than the image reads 0 where the image has no pixel.
  EXPECT_EQ(img.get_edge(12, 0, 0, EdgeMode::Repeat, Rect{0, 0, 20, 3}), 0.0f);
}

TEST(GetEdge, EmptyAreaReadsZero) {
  const Image img = qvtest::image({0, 0, 4, 4}, 1, [](auto, auto, auto) { return 1.0f; });
  for (EdgeMode m : {EdgeMode::Transparent, EdgeMode::Repeat, EdgeMode::Wrap})
    for (std::int32_t x : {-3, 0, 2, 9}) EXPECT_EQ(img.get_edge(x, 1, 0, m, Rect{2, 2, 2, 5}), 0.0f);
}

TEST(Sample, PixelCentreIsThePixel) {
  const Image img = qvtest::image({3, 4, 7, 8}, 4, [](auto x, auto y, auto c) { return qvtest::noise(x, y, c); });
  std::vector<float> out(4);
  for (bool alpha : {false, true}) {
    img.sample(EdgeMode::Transparent, img.rect, alpha, out, 3.5f, 4.5f);
    for (std::size_t c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(out[c], img.data[c]) << alpha;
  }
}

TEST(Sample, TransparentNeighbourDoesNotDarkenWithAlpha) {
  // Opaque red at x = 0, transparent black at x = 1; halfway is x = 1.0.
  Image img{{1, 0, 0, 1, 0, 0, 0, 0}, Rect{0, 0, 2, 1}, 4};
  std::vector<float> out(4);
  img.sample(EdgeMode::Repeat, img.rect, true, out, 1.0f, 0.5f);
  EXPECT_EQ(out, (std::vector<float>{1, 0, 0, 0.5f}));
  img.sample(EdgeMode::Repeat, img.rect, false, out, 1.0f, 0.5f);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0, 0, 0.5f}));
}

TEST(Sample, AllTransparentTapsGiveZero) {
  Image img{{1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0}, Rect{0, 0, 2, 2}, 4};
  std::vector<float> out(4, 7.0f);
  img.sample(EdgeMode::Repeat, img.rect, true, out, 1.0f, 1.0f);
  EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0}));
}

TEST(Crop, OutsideHalfIsZero) {
  const Image img =
      qvtest::image({0, 0, 4, 2}, 2, [](auto x, auto y, auto c) { return float(1 + x + 10 * y + 100 * c); });
  const auto out = img.crop(Rect{2, 0, 6, 1});
  EXPECT_EQ(out, (std::vector<float>{3, 103, 4, 104, 0, 0, 0, 0}));
  EXPECT_TRUE(img.crop(Rect{1, 1, 1, 5}).empty());
  EXPECT_TRUE((Image{{}, Rect{0, 0, 4, 4}, 0}.crop(Rect{0, 0, 2, 2}).empty()));
}

}  // namespace
}  // namespace quorvantis::algo::image
