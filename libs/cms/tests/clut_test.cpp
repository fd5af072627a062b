#include "quorvantis/cms/clut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quorvantis/base/contract.h"

namespace quorvantis::cms::clut {
namespace {

// A grid whose nodes hold a linear function of their coordinates: every
// interpolation scheme reproduces it exactly (up to rounding).
Clut linear_grid(std::vector<std::size_t> grid, std::size_t outputs) {
  return Clut::sample(std::move(grid), outputs, [&](std::span<const float> x, std::span<float> out) {
    for (std::size_t k = 0; k < out.size(); ++k) {
      float v = 0.1f * static_cast<float>(k);
      for (std::size_t i = 0; i < x.size(); ++i) v += x[i] * static_cast<float>(i + 1) * (k % 2 ? -0.5f : 0.25f);
      out[k] = v;
    }
  });
}

float linear_value(std::span<const float> x, std::size_t k) {
  float v = 0.1f * static_cast<float>(k);
  for (std::size_t i = 0; i < x.size(); ++i)
    v += std::clamp(x[i], 0.0f, 1.0f) * static_cast<float>(i + 1) * (k % 2 ? -0.5f : 0.25f);
  return v;
}

TEST(Clut, EveryArityReproducesALinearFunction) {
  const std::vector<float> point{0.3f, 0.71f, 0.05f, 0.9f, 0.5f, 0.2f};
  for (std::size_t inputs = 1; inputs <= 6; ++inputs) {
    std::vector<std::size_t> grid(inputs, inputs > 4 ? 3 : 5);
    const Clut c = linear_grid(grid, 3);
    std::vector<float> out(3);
    c.eval(std::span(point).first(inputs), out);
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(out[k], linear_value(std::span(point).first(inputs), k), 1e-5) << inputs << " inputs";
  }
}

TEST(Clut, EdgesAndClamping) {
  const Clut c = Clut::create({3, 3, 3}, 1, [] {
    std::vector<float> v(27);
    for (std::size_t i = 0; i < 27; ++i) v[i] = static_cast<float>(i * i);
    return v;
  }());
  float out[1];
  c.eval(std::vector<float>{1, 1, 1}, out);
  EXPECT_EQ(out[0], 26.0f * 26.0f);  // the top node, not past the grid
  float below[1], above[1], zero[1], one[1];
  c.eval(std::vector<float>{-3, -0.1f, -7}, below);
  c.eval(std::vector<float>{0, 0, 0}, zero);
  c.eval(std::vector<float>{4, 1.5f, 9}, above);
  c.eval(std::vector<float>{1, 1, 1}, one);
  EXPECT_EQ(below[0], zero[0]);
  EXPECT_EQ(above[0], one[0]);
}

TEST(Clut, TetrahedralTiesTakeTheFirstRow) {
  // Corner values chosen so that each tetrahedron gives a different answer off the diagonal.
  std::vector<float> v(8);
  for (int i = 0; i < 8; ++i) v[i] = static_cast<float>(1 << i);
  const Clut c = Clut::create({2, 2, 2}, 1, v);
  float out[1];
  c.tetra(0, {4, 2, 1}, {0.5f, 0.5f, 0.5f}, out);
  // Path c000 -> c100 -> c110 -> c111: nodes 0, 4, 6, 7.
  EXPECT_EQ(out[0], 1.0f + (16.0f - 1.0f) * 0.5f + (64.0f - 16.0f) * 0.5f + (128.0f - 64.0f) * 0.5f);
}

TEST(Clut, FourInputsWithFirstFractionZeroUseTheLowerSlice) {
  const Clut c4 = linear_grid({3, 2, 2, 2}, 2);
  const std::vector<float> in{0.5f, 0.2f, 0.6f, 0.3f};
  std::vector<float> out(2);
  c4.eval(in, out);
  std::vector<float> slice(2);
  const std::size_t base = 1 * c4.strides[0];
  c4.tetra(base, {c4.strides[1], c4.strides[2], c4.strides[3]}, {0.2f, 0.6f, 0.3f}, slice);
  EXPECT_EQ(out, slice);
}

TEST(Clut, MultilinearAtANodeIsExact) {
  const Clut c = Clut::create({2, 3}, 1, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f});
  float out[1];
  c.eval(std::vector<float>{1.0f, 0.5f}, out);
  EXPECT_EQ(out[0], 5.5f);
}

TEST(Clut, GridOfOneMakesAnInputConstant) {
  const Clut c = Clut::create({1, 2}, 1, {2.0f, 4.0f});
  float a[1], b[1];
  c.eval(std::vector<float>{0.0f, 0.5f}, a);
  c.eval(std::vector<float>{0.9f, 0.5f}, b);
  EXPECT_EQ(a[0], 3.0f);
  EXPECT_EQ(b[0], 3.0f);
}

TEST(Clut, SampleVisitsNodesInStorageOrder) {
  std::vector<std::pair<float, float>> seen;
  Clut::sample({2, 3}, 1, [&](std::span<const float> x, std::span<float> out) {
    seen.emplace_back(x[0], x[1]);
    out[0] = 0;
  });
  const std::vector<std::pair<float, float>> expected{{0, 0}, {0, 0.5f}, {0, 1}, {1, 0}, {1, 0.5f}, {1, 1}};
  EXPECT_EQ(seen, expected);
}

TEST(Clut, NonFiniteInputsStayInsideTheGrid) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (std::size_t inputs : {1u, 2u, 3u, 4u, 5u}) {
    const Clut c = linear_grid(std::vector<std::size_t>(inputs, 3), 2);
    for (float bad : {nan, inf, -inf}) {
      std::vector<float> in(inputs, bad), out(2);
      c.eval(in, out);  // must not read outside data (checked under the sanitizers)
      if (!std::isnan(bad)) {
        EXPECT_TRUE(std::isfinite(out[0]));
      }
    }
  }
}

TEST(Clut, DimensionsAreAContract) {
  EXPECT_THROW(Clut::create({}, 1, {}), base::ContractViolation);
  EXPECT_THROW(Clut::create({2}, 16, std::vector<float>(32)), base::ContractViolation);
  EXPECT_THROW(Clut::create({2, 2}, 1, std::vector<float>(3)), base::ContractViolation);
  EXPECT_NO_THROW(Clut::create({0, 2}, 1, std::vector<float>(2)));
}

}  // namespace
}  // namespace quorvantis::cms::clut
