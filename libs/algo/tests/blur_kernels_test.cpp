// Surface, Radial and Motion Blur.

#include <gtest/gtest.h>

#include <cmath>

#include "quorvantis/algo/blur.h"
#include "support.h"

namespace quorvantis::algo::blur {
namespace {

using image::Image;

// Surface Blur by its definition, in double precision.
std::vector<float> surface_reference(const Image& img, const Rect& t, bool alpha, float radius, float threshold) {
  const std::size_t n = img.channels, colours = alpha ? n - 1 : n;
  const auto r = std::int64_t(std::round(std::max(radius, 0.0f)));
  const double f = (std::max(threshold, 1.0f) / 255.0f) * 2.5f;
  std::vector<float> out = img.crop(t);
  std::size_t i = 0;
  for (std::int64_t y = t.y0; y < t.y1; ++y)
    for (std::int64_t x = t.x0; x < t.x1; ++x, i += n)
      for (std::size_t c = 0; c < colours; ++c) {
        const double centre = out[i + c];
        double num = 0, den = 0;
        for (std::int64_t dy = -r; dy <= r; ++dy)
          for (std::int64_t dx = -r; dx <= r; ++dx) {
            const auto px = std::int32_t(x + dx), py = std::int32_t(y + dy);
            const bool inside = img.rect.contains(px, py);
            if (alpha && (!inside || !(img.data[img.index(px, py) + n - 1] > 0))) continue;
            const double v = inside ? img.data[img.index(px, py) + c] : 0.0;
            const double w = std::max(0.0, 1.0 - std::abs(v - centre) / f);
            num += w * v;
            den += w;
          }
        out[i + c] = den > 0 ? float(num / den) : float(centre);
      }
  return out;
}

TEST(SurfaceBlur, MethodChoice) {
  const Image bytes =
      qvtest::image({-20, -20, 60, 60}, 3, [](auto x, auto y, auto c) { return qvtest::noise8(x, y, c); });
  const Image floats =
      qvtest::image({-20, -20, 60, 60}, 3, [](auto x, auto y, auto c) { return qvtest::noise(x, y, c); });
  const Rect tile{0, 0, 40, 40};
  struct Case {
    const Image& img;
    float radius, threshold;
    SurfaceMethod method;
  };
  const Case cases[] = {
      {bytes, 5, 10, SurfaceMethod::Histogram},  // 121 > 4 x 11 + 1 + 2 x 25
      {bytes, 4, 10, SurfaceMethod::Direct},     // 81 <= 37 + 50
      {floats, 5, 10, SurfaceMethod::Direct},   {floats, 10, 10, SurfaceMethod::RankTree},
      {floats, 9, 10, SurfaceMethod::Direct},   {bytes, 10, 102, SurfaceMethod::RankTree},  // Q = 255: 441 <= 85 + 510
      {bytes, 9, 102, SurfaceMethod::Direct},
  };
  for (const Case& c : cases)
    EXPECT_EQ(surface_method(c.img, tile, false, c.radius, c.threshold), c.method) << c.radius << " " << c.threshold;
}

TEST(SurfaceBlur, ThreeMethodsMatchTheDefinition) {
  const Rect tile{0, 0, 24, 20};
  const Image bytes = qvtest::image({-12, -12, 36, 32}, 4, [](auto x, auto y, auto c) {
    return c == 3 ? (qvtest::noise(x, y, 9) < 0.2f ? 0.0f : qvtest::noise8(x, y, c)) : qvtest::noise8(x, y, c);
  });
  // The tile reaches beyond the image on the left, where nothing counts (or
  // counts as 0 without alpha).
  const Image cut = qvtest::image({3, -12, 36, 32}, 3, [](auto x, auto y, auto c) { return qvtest::noise8(x, y, c); });
  for (const Image* img : {&bytes, &cut})
    for (bool alpha : {false, true}) {
      if (alpha && img->channels != 4) continue;
      for (float radius : {2.0f, 11.0f})
        for (float threshold : {2.0f, 40.0f}) {
          const auto expected = surface_reference(*img, tile, alpha, radius, threshold);
          for (SurfaceMethod m : {SurfaceMethod::Direct, SurfaceMethod::Histogram, SurfaceMethod::RankTree})
            EXPECT_LT(qvtest::max_diff(surface_by(m, *img, tile, alpha, radius, threshold), expected), 1e-5f)
                << int(m) << " alpha " << alpha << " r " << radius << " t " << threshold;
        }
    }
}

TEST(SurfaceBlur, FarNeighboursHaveNoInfluence) {
  // A lone pixel among neighbours that differ by more than F keeps its value.
  Image img = qvtest::image({0, 0, 9, 9}, 1, [](auto, auto, auto) { return 0.2f; });
  img.data[img.index(4, 4)] = 0.8f;
  const auto out = surface(img, img.rect, false, 3, 10);
  EXPECT_EQ(out[img.index(4, 4)], 0.8f);
  EXPECT_NEAR(out[img.index(3, 4)], 0.2f, 1e-6f);
  // Threshold 2: F = 0.019607844 and a difference of F weighs nothing.
  Image pair{{0.5f, 0.5f + 0.019607844f}, Rect{0, 0, 2, 1}, 1};
  EXPECT_EQ(surface_by(SurfaceMethod::Direct, pair, pair.rect, false, 1, 2)[0], 0.5f);
}

TEST(RadialBlur, AmountZeroKeepsTheImage) {
  const Image img = qvtest::image({0, 0, 16, 12}, 4, [](auto x, auto y, auto c) {
    return c == 3 ? (x < 4 ? 0.0f : 1.0f) : qvtest::noise(x, y, c);
  });
  const KernelContext ctx{img.rect, color::ColorMode::Rgb, true};
  for (RadialMethod m : {RadialMethod::Spin, RadialMethod::Zoom}) {
    const auto out = radial(img, img.rect, ctx, m, RadialQuality::Best, 0.0f, 0.3f, 0.6f);
    std::vector<float> expected = img.data;
    for (std::size_t i = 0; i < expected.size(); i += 4)
      if (expected[i + 3] == 0.0f) expected[i] = expected[i + 1] = expected[i + 2] = 0.0f;
    EXPECT_LT(qvtest::max_diff(out, expected), 1e-6f);
  }
}

TEST(RadialBlur, SamplesAlongTheLineAndTheArc) {
  // One row with a step; the centre far to the left, so zoom reads along x.
  const Image img = qvtest::image({0, 0, 64, 1}, 1, [](auto x, auto, auto) { return x < 32 ? 0.0f : 1.0f; });
  const KernelContext ctx{Rect{-1000, 0, 64, 1}, color::ColorMode::Grayscale, false};
  const auto zoom = radial(img, Rect{32, 0, 33, 1}, ctx, RadialMethod::Zoom, RadialQuality::Best, 10.0f, 0.0f, 0.5f);
  // L = 1032.5, k = 0.05: 52 samples reach 51.6 pixels towards the centre.
  const double expected = [] {
    double s = 0;
    const int n = 52;
    for (int i = 0; i <= n; ++i) {
      const double x = -1000.0 + 1032.5 * (1.0 - i * 0.05 / n);
      s += std::clamp(x - 31.5, 0.0, 1.0);
    }
    return s / (n + 1);
  }();
  EXPECT_NEAR(zoom[0], expected, 1e-4);
  // At the centre itself both samples fall on the pixel.
  const KernelContext at_pixel{Rect{0, 0, 64, 1}, color::ColorMode::Grayscale, false};
  for (RadialMethod m : {RadialMethod::Spin, RadialMethod::Zoom})
    EXPECT_EQ(radial(img, Rect{32, 0, 33, 1}, at_pixel, m, RadialQuality::Draft, 100.0f, 32.5f / 64.0f, 0.5f)[0], 1.0f);
}

TEST(MotionTaps, ShortLines) {
  const auto taps = motion_taps(0.0f, 1.0f);
  ASSERT_EQ(taps.size(), 3u);
  EXPECT_EQ(taps[0], (MotionTap{-1, 0, 0.25f}));
  EXPECT_EQ(taps[1], (MotionTap{0, 0, 0.5f}));
  EXPECT_EQ(taps[2], (MotionTap{1, 0, 0.25f}));
  float sum = 0;
  for (const auto& t : motion_taps(37.0f, 25.3f)) sum += t.weight;
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

TEST(MotionBlur, Direction) {
  const Rect tile{0, 0, 20, 20};
  const Image img = qvtest::image({-10, -10, 30, 30}, 2, [](auto x, auto y, auto c) { return qvtest::noise(x, y, c); });
  EXPECT_EQ(motion(img, tile, false, 30, 0.4f), img.crop(tile));
  // Angle 90 blurs vertically: a horizontally constant image is unchanged by
  // it, a vertically constant one is not.
  const Image rows = qvtest::image(img.rect, 1, [](auto, auto y, auto) { return qvtest::noise(0, y, 0); });
  const Image cols = qvtest::image(img.rect, 1, [](auto x, auto, auto) { return qvtest::noise(x, 0, 0); });
  EXPECT_LT(qvtest::max_diff(motion(cols, tile, false, 90, 6), cols.crop(tile)), 1e-6f);
  EXPECT_GT(qvtest::max_diff(motion(rows, tile, false, 90, 6), rows.crop(tile)), 0.05f);
  EXPECT_LT(qvtest::max_diff(motion(img, tile, true, 0, 7), motion(img, tile, true, 180, 7)), 1e-5f);
}

}  // namespace
}  // namespace quorvantis::algo::blur
