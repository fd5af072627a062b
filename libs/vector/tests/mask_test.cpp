#include "quorvantis/vector/mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_util.h"

namespace quorvantis::vector {
namespace {

using doc::vector::Path;
using doc::vector::VectorMask;
using geom::Rect;
using fixtures::path_of;
using fixtures::polyline_subpath;

// A square whose border pixels are half covered, over (0, 0)..(4, 4).
Path square_path(bool inverted) { return path_of({polyline_subpath(fixtures::square(0.5, 0.5, 3.5, 3.5))}, inverted); }
Path no_knots(bool inverted) { return path_of({polyline_subpath({}), polyline_subpath({}, false)}, inverted); }
Path single_knot(bool inverted) { return path_of({polyline_subpath({{2, 2}})}, inverted); }

VectorMask mask(Path p, bool enabled = true, float density = 1.0f, float feather = 0.0f) {
  return VectorMask{std::move(p), enabled, true, density, feather};
}

constexpr Rect kRect{0, 0, 4, 4};

TEST(VectorMaskCoverage, ValuesAtInsideEdgeAndOutside) {
  // Pixels sampled: (1, 1) inside, (0, 1) on the edge (half covered),
  // (0, 0) a corner (a quarter), and every value's range.
  struct Case {
    std::string name;
    VectorMask mask;
    float inside, edge, corner;
  };
  const std::vector<Case> cases = {
      {"square", mask(square_path(false)), 1, 0.5f, 0.25f},
      {"inverted square", mask(square_path(true)), 0, 0.5f, 0.75f},
      {"density 0.6", mask(square_path(false), true, 0.6f), 1, 1 - 0.5f * 0.6f, 1 - 0.75f * 0.6f},
      {"inverted with density 0.6", mask(square_path(true), true, 0.6f), 0.4f, 1 - 0.5f * 0.6f, 1 - 0.25f * 0.6f},
      {"density above 1", mask(square_path(false), true, 2.5f), 1, 0.5f, 0.25f},
      {"NaN density counts as full", mask(square_path(false), true, std::nanf("")), 1, 0.5f, 0.25f},
      {"negative density hides nothing", mask(square_path(false), true, -3.0f), 1, 1, 1},
      {"feather takes no part", mask(square_path(false), true, 1.0f, 12.0f), 1, 0.5f, 0.25f},
      {"disabled", mask(square_path(true), false, 0.2f), 1, 1, 1},
      {"no knots", mask(no_knots(false)), 1, 1, 1},
      {"no knots, inverted", mask(no_knots(true)), 0, 0, 0},
      {"no knots, inverted, density 0.6", mask(no_knots(true), true, 0.6f), 0.4f, 0.4f, 0.4f},
      {"single knot", mask(single_knot(false)), 0, 0, 0},
      {"single knot, inverted", mask(single_knot(true)), 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto compiled = CompiledVectorMask::create(c.mask);
    const auto values = compiled.render(kRect);
    ASSERT_EQ(values.size(), 16u);
    EXPECT_FLOAT_EQ(values[1 * 4 + 1], c.inside);
    EXPECT_FLOAT_EQ(values[1 * 4 + 0], c.edge);
    EXPECT_FLOAT_EQ(values[0], c.corner);
    EXPECT_EQ(values, compiled.render_sequential(kRect));
    EXPECT_EQ(values, vector_mask_values(c.mask, kRect));
    for (float v : values) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
}

TEST(VectorMaskCoverage, OnlyEnabledOutlinesUseTheRasterizer) {
  EXPECT_TRUE(std::holds_alternative<float>(CompiledVectorMask::create(mask(square_path(false), false)).source));
  EXPECT_TRUE(std::holds_alternative<float>(CompiledVectorMask::create(mask(no_knots(false))).source));
  EXPECT_TRUE(std::holds_alternative<Rasterizer>(CompiledVectorMask::create(mask(single_knot(false))).source));
  const auto m = CompiledVectorMask::create(mask(square_path(false), false, 0.3f));
  EXPECT_FALSE(m.apply_density);
  EXPECT_FLOAT_EQ(m.density, 0.3f);
}

TEST(VectorMaskCoverage, LargeRectsAndEmptyRects) {
  // Big enough for the parallel path; identical to the sequential one.
  const auto m = CompiledVectorMask::create(mask(
      path_of({polyline_subpath({{3.3, 1.7}, {610.2, 40.5}, {300.9, 190.25}})}, true), true, 0.75f));
  const Rect big{-7, -5, 620, 200};
  const auto values = m.render(big);
  EXPECT_EQ(values, m.render_sequential(big));
  EXPECT_FLOAT_EQ(values.front(), 1.0f);  // outside the inverted path: shown
  EXPECT_FLOAT_EQ(values[(60 + 5) * 627 + (300 + 7)], 0.25f);  // inside: hidden at density 0.75
  EXPECT_TRUE(m.render({5, 5, 5, 50}).empty());
  EXPECT_TRUE(m.render_sequential({5, 5, 1, 50}).empty());
  EXPECT_TRUE(vector_mask_values(mask(no_knots(false)), {0, 0, -3, 3}).empty());
}

}  // namespace
}  // namespace quorvantis::vector
