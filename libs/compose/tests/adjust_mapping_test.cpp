#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "adjust_test_support.h"

namespace quorvantis::compose::adjust {
namespace adjust_mapping_test {

using namespace test;

float lum(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }
float luma(const Rgb& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

const Rgb kOrange{236.0f / 255.0f, 138.0f / 255.0f, 0.0f};

TEST(PhotoFilter, NeutralFiltersChangeNothingButClamp) {
  const Rgb in{0.2f, 0.5f, 0.9f};
  for (const da::PhotoFilter& f : {da::PhotoFilter{kOrange, 0.0f, true}, da::PhotoFilter{{1, 1, 1}, 1.0f, true},
                                   da::PhotoFilter{{1, 1, 1}, 1.0f, false}}) {
    // Up to the precision of the six-digit matrices.
    expect_near(run1(f, in, kRgb8), in, 5e-5f);
    expect_near(run1(f, in, kFloat), in, 5e-5f);
  }
  expect_near(run1(da::PhotoFilter{kOrange, 0.0f, false}, {1.5f, -0.2f, 0.5f}, kFloat), {1.0f, 0.0f, 0.5f}, 1e-5f);
  const auto m = photo_filter_matrix({1, 1, 1}, false, 1.0f);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(m[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-4f) << i;
}

TEST(PhotoFilter, DensityIsClampedAndNonFiniteReadsZero) {
  EXPECT_EQ(photo_filter_matrix(kOrange, false, 2.0f), photo_filter_matrix(kOrange, false, 1.0f));
  EXPECT_EQ(photo_filter_matrix(kOrange, true, -1.0f), photo_filter_matrix(kOrange, true, 0.0f));
  EXPECT_EQ(photo_filter_matrix(kOrange, false, kNaN), photo_filter_matrix(kOrange, false, 0.0f));
  EXPECT_EQ(photo_filter_matrix(kOrange, false, kInf), photo_filter_matrix(kOrange, false, 0.0f));
}

TEST(PhotoFilter, PreserveLuminosity) {
  const Rgb in{0.25f, 0.2f, 0.15f};
  const da::PhotoFilter orange{kOrange, 1.0f, true};
  // Below 32-bit the display lightness (0.3 / 0.59 / 0.11) is restored.
  const Rgb out8 = run1(orange, in, kRgb8);
  EXPECT_NEAR(lum(out8), lum(in), 1e-5f);
  EXPECT_GT(out8[0] - out8[2], in[0] - in[2]);  // warmer
  const Rgb plain = run1(da::PhotoFilter{kOrange, 1.0f, false}, in, kRgb8);
  EXPECT_GT(std::fabs(lum(plain) - lum(in)), 1e-3f);
  // At 32-bit (linear values) the divided gains keep the luminance Y (this
  // colour is not clipped by the filter).
  const auto y = [](const Rgb& c) { return 0.222504f * c[0] + 0.716878f * c[1] + 0.060618f * c[2]; };
  const Rgb blueish{0.3f, 0.3f, 0.6f};
  EXPECT_NEAR(y(run1(orange, blueish, kFloat)), y(blueish), 1e-5f);
  // Clipping around the restored lightness keeps every channel in 0..1.
  const Rgb bright = run1(orange, {0.95f, 0.98f, 1.0f}, kRgb8);
  for (float v : bright) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(GradientMap, Examples) {
  struct Case {
    std::string name;
    da::GradientMap map;
    Rgb in;
    Rgb expected;
  };
  const Rgb px{0.7f, 0.2f, 0.4f};
  const float t = luma(px);
  const Rgb red{1, 0, 0};
  const Rgb blue{0, 0, 1};
  const Case cases[] = {
      {"black to white gives the luma grey", da::GradientMap{}, px, {t, t, t}},
      {"reversed", da::GradientMap{{{0.0f, {0, 0, 0}}, {1.0f, {1, 1, 1}}}, true, false}, px, {1 - t, 1 - t, 1 - t}},
      {"no stops", da::GradientMap{{}, false, false}, px, {t, t, t}},
      {"one stop", da::GradientMap{{{0.3f, {0.1f, 0.2f, 0.3f}}}, false, false}, px, {0.1f, 0.2f, 0.3f}},
      {"hard edge: at the location", da::GradientMap{{{0.0f, red}, {0.0f, blue}}, false, false}, {0, 0, 0}, red},
      {"hard edge: above it", da::GradientMap{{{0.0f, red}, {0.0f, blue}}, false, false}, {0.01f, 0.01f, 0.01f},
       blue},
      {"between stops", da::GradientMap{{{0.0f, red}, {0.5f, blue}, {1.0f, red}}, false, false},
       {0.25f, 0.25f, 0.25f}, {0.5f, 0, 0.5f}},
      {"beyond the last stop, not clamped", da::GradientMap{{{0.0f, {0, 0, 0}}, {0.5f, {2, 2, 2}}}, false, false},
       {3.0f, 3.0f, 3.0f}, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(run1(c.map, c.in, kFloat), c.expected, 1e-6f);
  }
}

TEST(Dither, OffsetsFollowDocumentCoordinates) {
  const geom::Rect r{0, 0, 4, 4};
  EXPECT_FLOAT_EQ(dither_offset(r, 0), -0.46875f / 255.0f);   // D = 0
  EXPECT_FLOAT_EQ(dither_offset(r, 12), 0.46875f / 255.0f);   // row 3, column 0: D = 15
  EXPECT_FLOAT_EQ(dither_offset(r, 5), -0.21875f / 255.0f);   // D = 4
  // x = -3, y = -6 lies at column 1, row 2 of the pattern: D = 11.
  EXPECT_FLOAT_EQ(dither_offset({-3, -6, 5, 0}, 0), (11.5f * 0.0625f - 0.5f) / 255.0f);
  // A rectangle without width numbers pixels down one column.
  EXPECT_EQ(dither_offset({7, 0, 7, 0}, 2), dither_offset({7, 2, 8, 3}, 0));
  EXPECT_EQ(dither_offset({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 1), dither_offset({0, 0, 4, 4}, 1));
}

std::vector<float> flat(std::size_t pixels, float v) {
  std::vector<float> out;
  for (std::size_t i = 0; i < pixels; ++i) out.insert(out.end(), {v, v, v, 1.0f});
  return out;
}

TEST(Dither, PatternRepeatsAndContinuesAcrossBuffers) {
  const da::GradientMap grey{{{0.0f, {0.5f, 0.5f, 0.5f}}}, false, true};
  const geom::Rect whole{-2, 1, 6, 9};  // 8 x 8
  const auto out = run(grey, flat(64, 0.3f), kRgb8, whole);
  std::set<float> block;
  for (std::size_t y = 0; y < 8; ++y)
    for (std::size_t x = 0; x < 8; ++x) {
      const float v = out[(y * 8 + x) * 4];
      EXPECT_LE(std::fabs(v - 0.5f), 0.46875f / 255.0f + 1e-7f);
      if (x < 4 && y < 4) block.insert(v);
      if (x >= 4) {
        EXPECT_EQ(v, out[(y * 8 + x - 4) * 4]);
      }
      if (y >= 4) {
        EXPECT_EQ(v, out[((y - 4) * 8 + x) * 4]);
      }
    }
  EXPECT_EQ(block.size(), 16u);
  // The same rows as two bands of 3 and 5 rows, each with its own rectangle.
  auto top = run(grey, flat(24, 0.3f), kRgb8, geom::Rect{-2, 1, 6, 4});
  const auto bottom = run(grey, flat(40, 0.3f), kRgb8, geom::Rect{-2, 4, 6, 9});
  top.insert(top.end(), bottom.begin(), bottom.end());
  EXPECT_EQ(top, out);
  // Color Lookup shares the pattern.
  const auto identity = shared(grid(2, [](float r, float g, float b) { return Rgb{r, g, b}; }));
  EXPECT_EQ(run(da::ColorLookup{"", identity, 2, false, true}, flat(64, 0.5f), kRgb8, whole), out);
}

TEST(ColorLookup, IdentityCubeReproducesColours) {
  const auto identity = shared(grid(2, [](float r, float g, float b) { return Rgb{r, g, b}; }));
  for (bool tetrahedral : {false, true}) {
    const da::ColorLookup lookup{"", identity, 2, tetrahedral, false};
    for (const Rgb& c : {Rgb{0.1f, 0.5f, 0.9f}, Rgb{0.7f, 0.3f, 0.3f}, Rgb{1, 0, 1}, Rgb{0.25f, 0.75f, 0.5f}})
      expect_near(run1(lookup, c), c, 1e-6f);
    expect_near(run1(lookup, {1.5f, -0.5f, 0.5f}, kFloat), {1.0f, 0.0f, 0.5f}, 1e-6f);
  }
}

TEST(ColorLookup, TablesThatCannotServeChangeNothing) {
  const auto cube = grid(3, [](float r, float g, float b) { return Rgb{b, g, r}; });
  std::vector<float> short_by_one(cube.begin(), cube.end() - 1);
  const std::vector<float> in{0.2f, 0.4f, 0.6f, 1.0f, 0.9f, 0.1f, 0.5f, 1.0f};
  const da::ColorLookup cases[] = {
      {"no table", nullptr, 3, false, false},
      {"size 1", shared({0.5f, 0.5f, 0.5f}), 1, false, false},
      {"size 0", shared(cube), 0, true, false},
      {"one value short", shared(short_by_one), 3, true, true},
      {"size overflows", shared(cube), 1u << 22, false, false},
      {"3 values each overflow", shared(cube), 2642245, false, false},
  };
  for (const da::ColorLookup& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c, in), in);
    const std::span<const float> values = c.lut ? std::span<const float>(*c.lut) : std::span<const float>();
    EXPECT_EQ(lut3d_sample(values, c.size, 0.2f, 0.4f, 0.6f, c.tetrahedral), (Rgb{0.2f, 0.4f, 0.6f}));
  }
  // A longer list is used from its start.
  auto longer = cube;
  longer.insert(longer.end(), {9.0f, 9.0f, 9.0f});
  EXPECT_EQ(run(da::ColorLookup{"", shared(longer), 3, false, false}, in),
            run(da::ColorLookup{"", shared(cube), 3, false, false}, in));
}

TEST(ColorLookup, TrilinearAndTetrahedralAgree) {
  const auto bumpy = grid(5, [](float r, float g, float b) { return Rgb{r * g, std::sin(3 * b), r + g * b}; });
  for (std::uint32_t i = 0; i < 5; ++i)
    for (std::uint32_t j = 0; j < 5; ++j)
      for (std::uint32_t k = 0; k < 5; ++k) {
        const float r = i / 4.0f, g = j / 4.0f, b = k / 4.0f;
        expect_near(lut3d_sample(bumpy, 5, r, g, b, false), lut3d_sample(bumpy, 5, r, g, b, true), 1e-6f);
      }
  const auto affine = [](float r, float g, float b) {
    return Rgb{0.5f * r - 0.2f * g + 0.1f, g + 0.3f * b, 0.25f * (r + g + b)};
  };
  const auto table = grid(4, affine);
  for (const Rgb& c : {Rgb{0.13f, 0.71f, 0.42f}, Rgb{0.9f, 0.05f, 0.6f}, Rgb{0.33f, 0.34f, 0.35f}, Rgb{1, 1, 0.99f}}) {
    expect_near(lut3d_sample(table, 4, c[0], c[1], c[2], false), affine(c[0], c[1], c[2]), 1e-5f);
    expect_near(lut3d_sample(table, 4, c[0], c[1], c[2], true), affine(c[0], c[1], c[2]), 1e-5f);
  }
  // Outside the affine case the two differ, and apply uses the chosen one.
  const da::ColorLookup tetra{"", shared(bumpy), 5, true, false};
  EXPECT_EQ(run1(tetra, {0.3f, 0.6f, 0.1f}), lut3d_sample(bumpy, 5, 0.3f, 0.6f, 0.1f, true));
  EXPECT_NE(lut3d_sample(bumpy, 5, 0.3f, 0.6f, 0.1f, true), lut3d_sample(bumpy, 5, 0.3f, 0.6f, 0.1f, false));
}

}  // namespace adjust_mapping_test
}  // namespace quorvantis::compose::adjust
