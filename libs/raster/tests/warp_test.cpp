// Resampling through a matrix: exact moves and turns, colour interpolated
// with alpha, the default pixel outside, and a singular matrix.

#include <gtest/gtest.h>

#include "quorvantis/raster/warp.h"

namespace quorvantis::raster {
namespace {

constexpr color::PixelFormat kWarpRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};

TEST(WarpTest, WholePixelMovesAndTurnsAreExact) {
  Surface s = Surface::create(kWarpRgba8);
  s.write_pixel(0, 0, std::vector<float>{1, 0, 0, 1});
  s.write_pixel(1, 0, std::vector<float>{0, 1, 0, 1});
  s.write_pixel(0, 1, std::vector<float>{0, 0, 1, 1});
  const Rect r{0, 0, 2, 2};
  for (Interp interp : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
    SCOPED_TRACE(static_cast<int>(interp));
    const Surface moved = warp_surface(s, r, {1, 0, 300, 0, 1, 5, 0, 0, 1}, interp);
    EXPECT_EQ(moved.rgba(300, 5), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(moved.rgba(301, 5), (Rgba{0, 1, 0, 1}));
    EXPECT_EQ(moved.rgba(301, 6)[3], 0.0f);
    // A clockwise quarter turn of the 2 x 2 square: (x, y) -> (2 - y, x).
    const Surface turned = warp_surface(s, r, {0, -1, 2, 1, 0, 0, 0, 0, 1}, interp);
    EXPECT_EQ(turned.rgba(1, 0), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(turned.rgba(1, 1), (Rgba{0, 1, 0, 1}));
    EXPECT_EQ(turned.rgba(0, 0), (Rgba{0, 0, 1, 1}));
  }
}

TEST(WarpTest, ColourIsInterpolatedWithAlpha) {
  // Half a pixel between opaque red and transparent black: red at half alpha,
  // not a darkened red.
  Surface s = Surface::create(kWarpRgba8);
  s.write_pixel(0, 0, std::vector<float>{1, 0, 0, 1});
  const Surface half = warp_surface(s, {0, 0, 2, 1}, {1, 0, 0.5, 0, 1, 0, 0, 0, 1}, Interp::Bilinear);
  const Rgba px = half.rgba(1, 0);
  EXPECT_NEAR(px[3], 0.5f, 1.0f / 255.0f);
  EXPECT_NEAR(px[0], 1.0f, 1.0f / 255.0f);

  // A mask keeps its default outside what the source covers.
  Surface mask = Surface::with_default({color::ColorMode::Grayscale, color::SampleType::U8, false}, std::vector<float>{1});
  mask.write_pixel(3, 3, std::vector<float>{0});
  const Surface warped = warp_surface(mask, mask.content_bounds(), {1, 0, 10, 0, 1, 0, 0, 0, 1}, Interp::Nearest);
  EXPECT_EQ(warped.rgba(13, 3)[0], 0.0f);
  EXPECT_EQ(warped.rgba(500, 500)[0], 1.0f);

  EXPECT_TRUE(warp_surface(s, {0, 0, 2, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1}, Interp::Bicubic).tiles().empty());
  EXPECT_EQ(interp_from_text("nearestNeighbor"), Interp::Nearest);
  EXPECT_EQ(interp_from_text("Bilinear"), Interp::Bicubic);
}

}  // namespace
}  // namespace quorvantis::raster
