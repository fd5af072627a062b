// Tilt-Shift, Iris, Field, Spin and Path Blur.

#include "quorvantis/algo/gallery.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorvantis/algo/fxutil.h"
#include "support.h"

namespace quorvantis::algo::gallery {
namespace {

using image::Image;
using params_ext::BlurPath;
using params_ext::FieldPin;
using params_ext::IrisPin;
using params_ext::SpinPin;

Image stripes(const Rect& r, std::size_t n = 3) {
  return qvtest::image(r, n, [n](auto x, auto y, auto c) {
    if (n == 4 && c == 3) return 1.0f;
    return ((x / 3 + y / 5) % 2) ? 0.9f : 0.1f + 0.1f * float(c);
  });
}

// The pixel of `out` at (x, y) of a result over `r`.
float at(const std::vector<float>& out, const Rect& r, std::int32_t x, std::int32_t y, std::size_t c, std::size_t n) {
  return out[(std::size_t(y - r.y0) * std::size_t(r.width()) + std::size_t(x - r.x0)) * n + c];
}

// The window blurred uniformly at `sigma`, as the levels compute it.
std::vector<float> blurred(const Image& src, const Rect& out, float sigma) {
  std::vector<float> w = src.data;
  fxutil::gauss_blur_n(w, src.width(), src.height(), src.channels, sigma);
  Image b{w, src.rect, src.channels};
  return b.crop(out);
}

TEST(Levels, Sigmas) { EXPECT_EQ(levels(300), (std::array<float, 7>{0, 9.375f, 18.75f, 37.5f, 75, 150, 300})); }

TEST(TiltShift, BandAndUnchangedCases) {
  const Rect bounds{0, 0, 1000, 500};
  const Rect out{0, 60, 4, 440};
  const Image src = stripes({-30, 30, 34, 470});
  const KernelContext ctx{bounds, color::ColorMode::Rgb, false};
  EXPECT_EQ(tilt_shift(src, out, ctx, 0.4f, 0.5f, 0.5f, 0, 0.1f, 0.2f), src.crop(out));
  const auto r = tilt_shift(src, out, ctx, 10, 0.5f, 0.5f, 0, 0.1f, 0.2f);
  const auto full = blurred(src, out, 6.0f);
  // D = 500: rows within 50 pixels of row 250 are sharp, beyond 150 fully
  // blurred; columns play no part.
  for (std::int32_t y : {210, 250, 289})
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(at(r, out, 2, y, c, 3), src.data[src.index(2, y) + c]) << y;
  for (std::int32_t y : {60, 99, 401, 439})
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(at(r, out, 1, y, c, 3), at(full, out, 1, y, c, 3), 1e-5f) << y;
  // Transition 0 eases in over 0.001 D instead of dividing by 0.
  const auto hard = tilt_shift(src, out, ctx, 10, 0.5f, 0.5f, 0, 0.1f, 0.0f);
  for (float v : hard) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(at(hard, out, 1, 301, 0, 3), at(full, out, 1, 301, 0, 3), 1e-5f);
}

TEST(IrisBlur, SharpInsideBlurredOutside) {
  const Rect bounds{0, 0, 1000, 1000};
  const KernelContext ctx{bounds, color::ColorMode::Rgb, false};
  const Rect out{500, 300, 502, 720};
  const Image src = stripes({470, 270, 532, 750});
  EXPECT_EQ(iris(src, out, ctx, {}), src.crop(out));
  EXPECT_EQ(iris(src, out, ctx, {IrisPin{.blur = 0}}), src.crop(out));
  const IrisPin pin{.x = 0.5f, .y = 0.5f, .radiusX = 0.2f, .radiusY = 0.2f, .feather = 0.5f, .blur = 10};
  const auto r = iris(src, out, ctx, {pin});
  const auto full = blurred(src, out, 6.0f);
  for (std::int32_t y : {420, 500, 579})
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(at(r, out, 500, y, c, 3), src.data[src.index(500, y) + c]) << y;
  for (std::int32_t y : {300, 700, 719})
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(at(r, out, 500, y, c, 3), at(full, out, 500, y, c, 3), 1e-5f) << y;
  // A second pin that is sharp at the top makes that part sharp too.
  const IrisPin top{.x = 0.5f, .y = 0.3f, .radiusX = 0.05f, .radiusY = 0.05f, .feather = 0.5f, .blur = 10};
  const auto two = iris(src, out, ctx, {pin, top});
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(at(two, out, 500, 300, c, 3), src.data[src.index(500, 300) + c]);
}

TEST(FieldBlur, WeightedPins) {
  const Rect bounds{0, 0, 200, 100};
  const KernelContext ctx{bounds, color::ColorMode::Rgb, true};
  const Image src = stripes({-40, -40, 240, 140}, 4);
  const Rect out{0, 0, 200, 100};
  const auto one = field(src, out, ctx, {FieldPin{0.1f, 0.2f, 20}});
  const auto uniform = blurred(src, out, 12.0f);
  EXPECT_LT(qvtest::max_diff(one, uniform), 1e-5f);
  // Two pins of blur 0 and 100, midway between them: sigma 30.
  const auto two = field(src, Rect{100, 50, 101, 51}, ctx, {FieldPin{0.25f, 0.505f, 0}, FieldPin{0.75f, 0.505f, 100}});
  const auto mid = blurred(src, Rect{100, 50, 101, 51}, 30.0f);
  EXPECT_LT(qvtest::max_diff(two, mid), 1e-5f);
}

TEST(SpinBlur, Pins) {
  // The pin's centre, (120.5, 120.5), is the centre of pixel (120, 120).
  const Rect bounds{0, 0, 241, 241};
  const KernelContext ctx{bounds, color::ColorMode::Rgb, true};
  const Image src = stripes(bounds, 4);
  EXPECT_EQ(spin(src, bounds, ctx, {}), src.crop(bounds));
  const SpinPin still{.radiusX = 0.5f, .radiusY = 0.5f, .blurAngle = 0};
  EXPECT_LT(qvtest::max_diff(spin(src, bounds, ctx, {still}), src.crop(bounds)), 1e-5f);
  const SpinPin pin{.radiusX = 0.5f, .radiusY = 0.5f, .blurAngle = 90};
  const auto r = spin(src, bounds, ctx, {pin});
  for (std::size_t c = 0; c < 4; ++c)
    EXPECT_NEAR(at(r, bounds, 120, 120, c, 4), src.data[src.index(120, 120) + c], 1e-6f);
  EXPECT_EQ(at(r, bounds, 0, 0, 0, 4), src.data[src.index(0, 0)]);  // outside the pin
  EXPECT_NE(at(r, bounds, 180, 120, 0, 4), src.data[src.index(180, 120)]);
  // In an overlap only the first pin acts.
  const SpinPin other{.radiusX = 0.5f, .radiusY = 0.5f, .blurAngle = 10};
  EXPECT_EQ(spin(src, bounds, ctx, {pin, other}), r);
}

TEST(PathBlur, Paths) {
  const Rect bounds{0, 0, 100, 100};
  const KernelContext ctx{bounds, color::ColorMode::Rgb, false};
  const Image src = stripes({-30, -30, 130, 130});
  const Rect out{0, 0, 100, 100};
  EXPECT_EQ(path(src, out, ctx, {}), src.crop(out));
  EXPECT_EQ(path(src, out, ctx, {BlurPath{{{0.5f, 0.5f}}, 50, 0}}), src.crop(out));
  EXPECT_EQ(path(src, out, ctx, {BlurPath{{{0.2f, 0.5f}, {0.8f, 0.5f}}, 0, 0}}), src.crop(out));
  const auto fwd = path(src, out, ctx, {BlurPath{{{0.2f, 0.5f}, {0.8f, 0.5f}}, 40, 0}});
  EXPECT_EQ(path(src, out, ctx, {BlurPath{{{0.2f, 0.5f}, {0.8f, 0.5f}}, -40, 0}}), fwd);
  // A horizontal path smears along x: columns 3 wide alternate, so rows differ.
  EXPECT_GT(qvtest::max_diff(fwd, src.crop(out)), 0.1f);
  // Taper 100: the pixels nearest the last point keep their value.
  const auto taper = path(src, out, ctx, {BlurPath{{{0.2f, 0.5f}, {0.8f, 0.5f}}, 40, 100}});
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(at(taper, out, 95, 50, c, 3), src.data[src.index(95, 50) + c]);
  // Two paths in opposite directions at equal distance cancel.
  const auto opposed =
      path(src, Rect{50, 50, 51, 51}, ctx,
           {BlurPath{{{0.2f, 0.3f}, {0.8f, 0.3f}}, 40, 0}, BlurPath{{{0.8f, 0.71f}, {0.2f, 0.71f}}, 40, 0}});
  EXPECT_EQ(opposed, src.crop(Rect{50, 50, 51, 51}));
}

}  // namespace
}  // namespace quorvantis::algo::gallery
