// Shape, Lens and Smart Blur.

#include "quorvantis/algo/blur2.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support.h"

namespace quorvantis::algo {
namespace {

using Span = blur2::Run;
using image::Image;
using params_ext::BlurShape;

std::size_t covered(const blur2::Spans& s) {
  std::size_t n = 0;
  for (const Span& r : s.runs) n += std::size_t(r.x1 - r.x0 + 1);
  return n;
}

TEST(ShapeSpans, Shapes) {
  struct Case {
    BlurShape shape;
    float radius;
    double area;
  };
  const Case cases[] = {
      {BlurShape::Circle, 1, 5},
      {BlurShape::Square, 2, 25},
      {BlurShape::Ring, 1, 4},
      {BlurShape::Diamond, 2, 13},
      {BlurShape::Circle, 0.3f, 1},
      {BlurShape::Square, 0, 1},
      {BlurShape::Cross, 10, 7 * 21 + 14 * 7},
  };
  for (const Case& c : cases) {
    const auto p = shape_blur::Prepared::create(c.shape, c.radius);
    EXPECT_EQ(p.spans.area, c.area) << base::enum_name(c.shape) << " " << c.radius;
    EXPECT_EQ(covered(p.spans), std::size_t(c.area));
  }
  const auto ring = shape_blur::Prepared::create(BlurShape::Ring, 1).spans;
  EXPECT_EQ(ring.runs, (std::vector<Span>{{-1, 0, 0}, {0, -1, -1}, {0, 1, 1}, {1, 0, 0}}));
  const auto cross = shape_blur::Prepared::create(BlurShape::Cross, 10).spans;
  EXPECT_EQ(cross.runs.front(), (Span{-10, -3, 3}));
  EXPECT_EQ(cross.runs[7], (Span{-3, -10, 10}));
  EXPECT_EQ(shape_blur::Prepared::create(BlurShape::Circle, 5000).spans,
            shape_blur::Prepared::create(BlurShape::Circle, 1000).spans);
  EXPECT_EQ(shape_blur::Prepared::create(BlurShape::Star, std::nanf("")).spans.area, 1.0);
}

TEST(ShapeInside, Outlines) {
  struct Case {
    BlurShape shape;
    float x, y;
    bool inside;
  };
  const Case cases[] = {
      {BlurShape::Triangle, 0, -0.99f, true},  {BlurShape::Triangle, 0, 0.8f, false},
      {BlurShape::Triangle, 0.9f, 0.7f, true}, {BlurShape::Hexagon, 0.99f, 0, true},
      {BlurShape::Hexagon, 0, 0.9f, false},    {BlurShape::Star, 0, -0.95f, true},
      {BlurShape::Star, 0.5f, -0.5f, false},   {BlurShape::Heart, 0, 0, true},
      {BlurShape::Heart, 0, 1.0f, false},      {BlurShape::Cross, 0.3f, 0.9f, true},
      {BlurShape::Cross, 0.31f, 0.9f, false},  {BlurShape::Ring, 0.5f, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blur2::shape_inside(c.shape)(c.x, c.y), c.inside) << base::enum_name(c.shape) << " " << c.x << "," << c.y;
}

TEST(ShapeBlur, MatchesTheDirectMean) {
  const Rect tile{0, 0, 30, 25};
  for (BlurShape shape : {BlurShape::Circle, BlurShape::Ring, BlurShape::Star, BlurShape::Heart})
    for (bool alpha : {false, true}) {
      const float radius = 6.5f;
      const Image src =
          qvtest::image({-8, -8, 38, 33}, 4, [](auto x, auto y, auto c) { return qvtest::noise(x, y, c); });
      const auto prepared = shape_blur::Prepared::create(shape, radius);
      const auto out = prepared.checked_run(src, tile, alpha);
      ASSERT_TRUE(out);
      std::vector<float> expected;
      for (std::int32_t y = tile.y0; y < tile.y1; ++y)
        for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
          double s[4] = {};
          for (const Span& r : prepared.spans.runs)
            for (std::int32_t dx = r.x0; dx <= r.x1; ++dx) {
              const float* p = src.data.data() + src.index(x + dx, y + r.dy);
              for (int c = 0; c < 4; ++c) s[c] += alpha && c < 3 ? double{p[c] * p[3]} : double{p[c]};
            }
          for (int c = 0; c < 4; ++c) {
            const double mean = s[c] / prepared.spans.area, a = s[3] / prepared.spans.area;
            expected.push_back(float(alpha && c < 3 ? mean / a : mean));
          }
        }
      EXPECT_LT(qvtest::max_diff(*out, expected), 1e-5f) << base::enum_name(shape) << " " << alpha;
    }
}

TEST(ShapeBlur, CheckedRunRefusals) {
  const auto p = shape_blur::Prepared::create(BlurShape::Square, 1);
  Image src = qvtest::image({0, 0, 4, 4}, 2, [](auto, auto, auto) { return 0.5f; });
  EXPECT_EQ(p.checked_run(src, Rect{1, 1, 1, 3}, false), std::vector<float>{});
  EXPECT_EQ(p.checked_run(Image{{}, src.rect, 0}, src.rect, false), std::vector<float>{});
  src.data.pop_back();
  EXPECT_EQ(p.checked_run(src, src.rect, false), std::nullopt);
  // Tables above 2^29 values are refused before anything is allocated.
  const Image huge{{}, Rect{0, 0, 60000, 60000}, 1};
  EXPECT_EQ(p.checked_run(huge, Rect{0, 0, 1, 1}, false), std::nullopt);
}

Image lens_source(bool alpha) {
  return qvtest::image({-20, -20, 60, 60}, alpha ? 4 : 3, [](auto x, auto y, auto c) {
    if (c == 3) return x < 20 ? 1.0f : 0.0f;
    return qvtest::noise(x, y, c);
  });
}

TEST(LensBlur, DepthDecidesTheRadius) {
  const Rect tile{0, 0, 40, 40};
  const Image src = lens_source(true);
  blur2::LensBlurParams p;
  p.radius = 8;
  p.depth = params_ext::DepthSource::Transparency;
  p.focalDistance = 255;
  const auto out = blur2::lens_blur(src, tile, color::ColorMode::Rgb, true, p);
  // Focal depth 1: opaque pixels stay sharp (up to premultiplying).
  for (std::int32_t y = 0; y < 40; ++y)
    for (std::int32_t x = 0; x < 20; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(out[std::size_t(y * 40 + x) * 4 + c], src.data[src.index(x, y) + c], 1e-6f) << x << "," << y;
  // Depth "none": every pixel at the full radius, the same as no depth map.
  blur2::LensBlurParams none = p;
  none.depth = params_ext::DepthSource::None;
  blur2::LensBlurParams mask = p;
  mask.depth = params_ext::DepthSource::LayerMask;
  EXPECT_EQ(blur2::lens_blur(src, tile, color::ColorMode::Rgb, true, none),
            blur2::lens_blur(src, tile, color::ColorMode::Rgb, true, mask));
  EXPECT_GT(qvtest::max_diff(blur2::lens_blur(src, tile, color::ColorMode::Rgb, true, none), out), 0.05f);
}

TEST(LensBlur, IrisParameters) {
  const Rect tile{0, 0, 40, 40};
  const Image src = lens_source(false);
  const auto run = [&](std::uint32_t blades, float curvature) {
    blur2::LensBlurParams p;
    p.radius = 10;
    p.blades = blades;
    p.curvature = curvature;
    return blur2::lens_blur(src, tile, color::ColorMode::Rgb, false, p);
  };
  EXPECT_EQ(run(0, 0), run(3, 0));
  EXPECT_EQ(run(2, 0), run(3, 0));
  EXPECT_EQ(run(12, 0), run(8, 0));
  EXPECT_NE(run(5, 0), run(6, 0));
  EXPECT_EQ(run(5, 100), run(7, 100));  // curvature 100: a circle whatever the blades
}

TEST(LensBlur, NoiseFollowsPositionAndSeed) {
  const Image src = lens_source(false);
  blur2::LensBlurParams p;
  p.radius = 3;
  p.noise = 40;
  p.seed = 5;
  const Rect whole{0, 0, 40, 40};
  const auto all = blur2::lens_blur(src, whole, color::ColorMode::Rgb, false, p);
  const auto part = blur2::lens_blur(src, Rect{10, 20, 30, 25}, color::ColorMode::Rgb, false, p);
  for (std::int32_t y = 20; y < 25; ++y)
    for (std::int32_t x = 10; x < 30; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(part[std::size_t((y - 20) * 20 + x - 10) * 3 + c], all[std::size_t(y * 40 + x) * 3 + c]);
  p.seed = 6;
  EXPECT_NE(blur2::lens_blur(src, whole, color::ColorMode::Rgb, false, p), all);
  // Monochromatic grain: the same offset in every channel.
  p.noise = 100;
  p.monochromatic = true;
  blur2::LensBlurParams clean = p;
  clean.noise = 0;
  const auto grainy = blur2::lens_blur(src, whole, color::ColorMode::Rgb, false, p);
  const auto plain = blur2::lens_blur(src, whole, color::ColorMode::Rgb, false, clean);
  for (std::size_t i = 0; i < grainy.size(); i += 3) {
    const float d = grainy[i] - plain[i];
    ASSERT_NEAR(grainy[i + 1] - plain[i + 1], d, 1e-6f);
    ASSERT_NEAR(grainy[i + 2] - plain[i + 2], d, 1e-6f);
  }
}

TEST(LensBlur, HighlightsAreBoosted) {
  const Image src{{0.5f, 0.5f, 0.5f}, Rect{0, 0, 1, 1}, 3};
  blur2::LensBlurParams p;
  p.brightness = 100;
  EXPECT_EQ(blur2::lens_blur(src, src.rect, color::ColorMode::Rgb, false, p), (std::vector<float>{2.5f, 2.5f, 2.5f}));
  const Image ink{{0.5f, 0.5f, 0.5f, 0.5f}, Rect{0, 0, 1, 1}, 4};
  EXPECT_EQ(blur2::lens_blur(ink, ink.rect, color::ColorMode::Cmyk, false, p),
            (std::vector<float>{0.9f, 0.9f, 0.9f, 0.9f}));
  p.brightness = 0;
  EXPECT_EQ(blur2::lens_blur(src, src.rect, color::ColorMode::Rgb, false, p), src.data);
}

TEST(SmartBlur, Offsets) {
  using params_ext::BlurQuality;
  const auto xs = [](const std::vector<std::array<std::int32_t, 2>>& o) {
    std::vector<std::int32_t> v;
    for (const auto& p : o)
      if (p[1] == o.front()[1]) v.push_back(p[0]);
    return v;
  };
  const auto medium = blur2::smart_offsets(10, BlurQuality::Medium);
  EXPECT_EQ(medium.front()[1], -10);
  EXPECT_NE(std::find(medium.begin(), medium.end(), std::array<std::int32_t, 2>{0, 0}), medium.end());
  const auto low = blur2::smart_offsets(10, BlurQuality::Low);
  EXPECT_EQ(std::find(low.begin(), low.end(), std::array<std::int32_t, 2>{0, 0}), low.end());
  // Radius 10, low: step 3 from -10; the first row inside the disc is -7.
  EXPECT_EQ(xs(low), (std::vector<std::int32_t>{-7, -4, -1, 2, 5}));
  EXPECT_EQ(blur2::smart_offsets(0.1f, BlurQuality::High), (std::vector<std::array<std::int32_t, 2>>{{0, 0}}));
  EXPECT_EQ(blur2::smart_offsets(100, BlurQuality::High).size() <= 23u * 23u, true);
}

TEST(SmartBlur, Modes) {
  using params_ext::BlurQuality;
  using params_ext::SmartBlurMode;
  Image img = qvtest::image({0, 0, 9, 9}, 2, [](auto, auto, auto c) { return c == 0 ? 0.4f : 1.0f; });
  const Rect tile{1, 1, 8, 8};
  const auto normal =
      blur2::smart_blur(img, tile, color::ColorMode::Grayscale, true, BlurQuality::High, 5, 10, SmartBlurMode::Normal);
  for (std::size_t i = 0; i < normal.size(); i += 2) ASSERT_NEAR(normal[i], 0.4f, 1e-6f);
  img.data[img.index(4, 4)] = 0.9f;
  const auto edges =
      blur2::smart_blur(img, tile, color::ColorMode::Grayscale, true, BlurQuality::Low, 5, 10, SmartBlurMode::EdgeOnly);
  for (std::int32_t y = 1; y < 8; ++y)
    for (std::int32_t x = 1; x < 8; ++x) {
      const bool plus = (x == 4 && std::abs(y - 4) <= 1) || (y == 4 && std::abs(x - 4) <= 1);
      const std::size_t i = std::size_t((y - 1) * 7 + x - 1) * 2;
      EXPECT_EQ(edges[i], plus ? 1.0f : 0.0f) << x << "," << y;
      EXPECT_EQ(edges[i + 1], 1.0f);
    }
  // A difference of exactly the tolerance counts as similar.
  Image pair{{0.0f, 10.0f / 255.0f}, Rect{0, 0, 2, 1}, 1};
  EXPECT_EQ(blur2::smart_blur(pair, pair.rect, color::ColorMode::Grayscale, false, BlurQuality::High, 1, 10,
                              SmartBlurMode::EdgeOnly),
            (std::vector<float>{0, 0}));
}

}  // namespace
}  // namespace quorvantis::algo
