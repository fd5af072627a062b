#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <variant>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/effects.h"
#include "quorvantis/compose/fx_maps.h"

namespace quorvantis::compose::effects {
namespace fx_maps_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Map noise_map(std::size_t w, std::size_t h, std::uint32_t seed) {
  Map m = Map::filled(w, h, 0.0f);
  for (float& v : m.values) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f;
  }
  return m;
}

// The zero-extended 2-D convolution of the map with the tent of `size`.
Map convolve(const Map& m, float size) {
  const TentKernel k = tent_kernel(size);
  const auto r = static_cast<std::int64_t>(k.radius);
  const auto w = static_cast<std::int64_t>(m.width), h = static_cast<std::int64_t>(m.height);
  Map out = Map::filled(m.width, m.height, 0.0f);
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      double acc = 0.0;
      for (std::int64_t j = -r; j <= r; ++j)
        for (std::int64_t i = -r; i <= r; ++i) {
          const std::int64_t sx = x - i, sy = y - j;
          if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
          acc += double(k.weights[std::size_t(i + r)]) * double(k.weights[std::size_t(j + r)]) *
                 double(m.values[std::size_t(sy * w + sx)]);
        }
      out.values[std::size_t(y * w + x)] = float(acc);
    }
  return out;
}

TEST(FxMaps, TentKernelExamples) {
  struct Case {
    float size;
    std::int32_t radius;
    std::vector<float> weights;
  };
  const Case cases[] = {
      {2.0f, 2, {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f}},
      {1.0f, 0, {1.0f}},
      {0.0f, 0, {1.0f}},
      {-4.0f, 0, {1.0f}},
      {kNaN, 0, {1.0f}},
  };
  for (const auto& c : cases) {
    const TentKernel k = tent_kernel(c.size);
    EXPECT_EQ(k.radius, c.radius) << c.size;
    EXPECT_EQ(k.weights, c.weights) << c.size;
  }
  EXPECT_EQ(tent_kernel(600.0f).weights, tent_kernel(512.0f).weights);
  EXPECT_EQ(tent_kernel(kInf).radius, 512);
  for (float size : {1.5f, 3.0f, 7.25f, 40.0f}) {
    const TentKernel k = tent_kernel(size);
    EXPECT_EQ(k.weights.size(), std::size_t(2 * k.radius + 1));
    EXPECT_NEAR(std::accumulate(k.weights.begin(), k.weights.end(), 0.0), 1.0, 1e-5) << size;
  }
}

TEST(FxMaps, BoxLineIsTheKernelsBox) {
  const std::vector<double> src = {0.5, 1.0, 0.0, 0.25, 2.0, 0.75, 0.125};
  for (float size : {1.0f, 2.0f, 3.5f, 6.0f}) {
    // The box is the tent's half: its weights are those whose self
    // convolution is the tent, recomputed here from the overlap rule.
    const float h = size * 0.5f;
    const auto r = static_cast<std::int64_t>(std::max(std::ceil(h - 0.5f), 0.0f));
    std::vector<double> box;
    double sum = 0.0;
    for (std::int64_t i = -r; i <= r; ++i) {
      box.push_back(std::max(std::min(i + 0.5, double(h)) - std::max(i - 0.5, -double(h)), 0.0));
      sum += box.back();
    }
    const std::int64_t first = -2;
    std::vector<double> dst(src.size() + 4);
    box_line(src, first, dst, size);
    for (std::size_t j = 0; j < dst.size(); ++j) {
      double expect = 0.0;
      for (std::int64_t i = -r; i <= r; ++i) {
        const std::int64_t k = first + std::int64_t(j) + i;
        if (k >= 0 && k < std::int64_t(src.size())) expect += box[std::size_t(i + r)] / sum * src[std::size_t(k)];
      }
      EXPECT_NEAR(dst[j], expect, 1e-12) << size << " @" << j;
    }
  }
}

TEST(FxMaps, TentIsTheSeparableKernelConvolution) {
  for (float size : {2.0f, 3.0f, 5.5f, 9.0f}) {
    Map m = noise_map(31, 19, 11);
    const Map expect = convolve(m, size);
    tent(m, size);
    for (std::size_t i = 0; i < m.values.size(); ++i) EXPECT_NEAR(m.values[i], expect.values[i], 2e-6f) << size;
  }
}

TEST(FxMaps, TentSizesThatDoNotBlur) {
  const Map original = noise_map(12, 9, 5);
  for (float size : {1.0f, 0.0f, -3.0f, kNaN, -kInf}) {
    Map m = original;
    tent(m, size);
    EXPECT_EQ(m.values, original.values) << size;
  }
  Map big = noise_map(40, 30, 2), capped = big;
  tent(big, 600.0f);
  tent(capped, 512.0f);
  EXPECT_EQ(big.values, capped.values);
  Map inf = noise_map(40, 30, 2);
  tent(inf, kInf);
  EXPECT_EQ(inf.values, capped.values);
}

TEST(FxMaps, TentSpreadsALitPixel) {
  struct Case {
    std::size_t x, y;
    bool whole;  // all weight stays in the map
  };
  for (const Case c : {Case{10, 10, true}, Case{0, 10, false}, Case{1, 0, false}}) {
    Map m = Map::filled(21, 21, 0.0f);
    m.values[c.y * 21 + c.x] = 1.0f;
    tent(m, 3.0f);
    double sum = 0.0;
    for (std::size_t y = 0; y < 21; ++y)
      for (std::size_t x = 0; x < 21; ++x) {
        const float v = m.values[y * 21 + x];
        sum += v;
        const bool near = std::abs(std::int64_t(x) - std::int64_t(c.x)) <= 2 &&
                          std::abs(std::int64_t(y) - std::int64_t(c.y)) <= 2;
        if (near)
          EXPECT_GT(v, 1e-3f);
        else
          EXPECT_NEAR(v, 0.0f, 1e-7f);
      }
    if (c.whole)
      EXPECT_NEAR(sum, 1.0, 1e-6);
    else
      EXPECT_LT(sum, 0.99);
  }
}

TEST(FxMaps, RowBandsFollowTheSplitRule) {
  struct Case {
    std::size_t width, values, threads, bands;
  };
  const Case cases[] = {
      {100, 100'000, 8, 8},      // 1,000 rows: bands of 125 rows
      {100, 65'535, 8, 1},       // below 65,536 values: the calling thread
      {100, 100'000, 1, 1},      // one thread
      {256, 1'048'576, 64, 16},  // never more than 16
      {70'000, 140'000, 8, 2},   // no more bands than rows
  };
  for (const auto& c : cases) EXPECT_EQ(rows_par_bands(c.width, c.values, c.threads), c.bands) << c.values;
}

TEST(FxMaps, ThreadCountDoesNotChangeResults) {
  const Map source = noise_map(517, 263, 9);
  auto blur = [&](std::size_t threads) {
    Map m = source;
    if (threads == 0) {
      tent(m, 40.0f);
    } else {
      base::par::ThreadLimit limit(threads);
      tent(m, 40.0f);
    }
    return m.values;
  };
  EXPECT_EQ(blur(1), blur(0));
  EXPECT_EQ(blur(3), blur(0));
}

TEST(FxMaps, RowsParVisitsEveryRowAndRethrows) {
  const std::size_t w = 300, rows = 400;
  std::vector<float> src(w * rows), dst(w * rows, -1.0f);
  std::iota(src.begin(), src.end(), 0.0f);
  rows_par(src, dst, w, [](std::span<const float> s, std::span<float> d) {
    for (std::size_t i = 0; i < s.size(); ++i) d[i] = s[i] * 2.0f;
  });
  for (std::size_t i = 0; i < src.size(); ++i) ASSERT_EQ(dst[i], src[i] * 2.0f);
  EXPECT_THROW(rows_par(src, dst, w,
                        [](std::span<const float> s, std::span<float>) {
                          if (s[0] >= 30'000.0f) throw std::runtime_error("row failed");
                        }),
               std::runtime_error);
  EXPECT_THROW(rows_par(src, std::span<float>(dst).first(10), w, [](std::span<const float>, std::span<float>) {}),
               base::ContractViolation);
  rows_par(src, dst, 0, [](std::span<const float>, std::span<float>) { FAIL(); });
}

TEST(FxMaps, ShiftMovesAndInterpolates) {
  const Map m{4, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Case {
    float dx, dy, fill;
    std::vector<float> expect;
  };
  const Case cases[] = {
      {2.0f, 0.0f, 0.0f, {0, 0, 1, 2, 0, 0, 5, 6}},
      {-1.0f, 1.0f, 9.0f, {9, 9, 9, 9, 2, 3, 4, 9}},
      {0.5f, 0.0f, 0.0f, {0.5f, 1.5f, 2.5f, 3.5f, 2.5f, 5.5f, 6.5f, 7.5f}},
      {0.0f, 0.0f, 0.0f, {1, 2, 3, 4, 5, 6, 7, 8}},
      {kNaN, kNaN, 0.0f, {1, 2, 3, 4, 5, 6, 7, 8}},
      {kInf, 0.0f, 3.0f, {3, 3, 3, 3, 3, 3, 3, 3}},
      {-1e30f, 0.0f, 3.0f, {3, 3, 3, 3, 3, 3, 3, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(m.shifted(c.dx, c.dy, c.fill).values, c.expect) << c.dx << "," << c.dy;
}

TEST(FxMaps, DilateGrowsWithAnAntiAliasedEdge) {
  // One full pixel at the left of a row of seven.
  Map row{7, 1, {1, 0, 0, 0, 0, 0, 0}};
  EXPECT_EQ(dilate(row, 0.0f).values, row.values);
  EXPECT_EQ(dilate(row, kNaN).values, row.values);
  const Map d2 = dilate(row, 2.0f);
  EXPECT_EQ(d2.values[1], 1.0f);  // distance 1
  EXPECT_EQ(d2.values[2], 1.0f);  // distance 2
  EXPECT_EQ(d2.values[3], 0.0f);  // distance 3
  const Map half = dilate(row, 1.5f);
  EXPECT_EQ(half.values[2], 0.5f);
  // Covered pixels gain the amount, capped at 1; a larger value wins.
  const Map partial = dilate(Map{3, 1, {0.25f, 0.0f, 0.75f}}, 0.5f);
  EXPECT_EQ(partial.values[0], 0.75f);
  EXPECT_EQ(partial.values[2], 1.0f);
  EXPECT_EQ(dilate(Map::filled(5, 5, 0.0f), kInf).values, Map::filled(5, 5, 1.0f).values);
}

TEST(FxMaps, DegenerateMaps) {
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{0, 0}, {0, 5}, {1, 1}, {1, 70}, {70, 1}}) {
    Map m = Map::filled(w, h, 1.0f);
    tent(m, 9.0f);
    EXPECT_EQ(m.values.size(), w * h);
    // A line keeps the part of the tent that stays on it.
    if (w * h > 0) {
      EXPECT_LT(m.values[(w * h) / 2], 1.0f);
    }
    EXPECT_EQ(m.shifted(1.5f, -2.0f, 0.0f).values.size(), w * h);
    EXPECT_EQ(dilate(m, 3.0f).values.size(), w * h);
  }
  Map wrong{3, 3, {1.0f}};
  EXPECT_THROW(tent(wrong, 4.0f), base::ContractViolation);
  EXPECT_THROW(wrong.shifted(1.0f, 0.0f, 0.0f), base::ContractViolation);
}

TEST(FxMaps, TransposeSwapsAxes) {
  const std::vector<float> v = {1, 2, 3, 4, 5, 6};  // 3 wide, 2 high
  EXPECT_EQ(transpose_map(v, 3, 2), (std::vector<float>{1, 4, 2, 5, 3, 6}));
  const Map big = noise_map(70, 45, 1);
  EXPECT_EQ(transpose_map(transpose_map(big.values, 70, 45), 45, 70), big.values);
}

TEST(FxMaps, MarginExamples) {
  namespace de = doc::effects;
  auto shadow = [](float distance, float size) {
    de::Shadow s;
    s.common.enabled = true;
    s.distance = distance;
    s.size = size;
    return de::Effect{std::in_place_index<de::kDropShadow>, s};
  };
  de::ColorOverlay overlay;
  overlay.common.enabled = true;
  struct Case {
    std::vector<de::Effect> items;
    std::int32_t margin;
  };
  const Case cases[] = {
      {{shadow(10, 5)}, 17},
      {{de::Effect{std::in_place_index<de::kColorOverlay>, overlay}}, 2},
      {{shadow(600, 400)}, 514},
      {{shadow(kNaN, 3), shadow(kInf, 1)}, 2},
      {{}, 2},
  };
  for (const auto& c : cases) {
    doc::Effects fx;
    fx.items = c.items;
    EXPECT_EQ(margin(fx), c.margin);
  }
}

}  // namespace fx_maps_test
}  // namespace quorvantis::compose::effects
