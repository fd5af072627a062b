#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/compose/fx_maps.h"

namespace quorvantis::compose::effects {
namespace fx_distance_test {

// A deterministic pseudo-random sequence for fixtures.
struct Lcg {
  std::uint32_t s;
  std::uint32_t next() { return s = s * 1664525u + 1013904223u; }
  float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }
};

Map map_of(std::size_t w, std::size_t h, std::vector<float> v) { return Map{w, h, std::move(v)}; }

TEST(FxDistance, Dt1MatchesBruteForceEnvelope) {
  const std::vector<std::vector<float>> cases = {
      {1e20f, 0.0f, 1e20f, 1e20f, 0.0f},
      {0.0f},
      {1e20f, 1e20f, 1e20f},
      {3.0f, 0.5f, 9.0f, 0.0f, 4.0f, 16.0f, 2.0f},
      {std::numeric_limits<float>::infinity(), 2.0f, std::numeric_limits<float>::infinity()},
  };
  for (const auto& f : cases) {
    const std::size_t n = f.size();
    std::vector<float> d(n), z(n + 1);
    std::vector<std::uint32_t> v(n), nearest(n);
    dt1(f, d, v, z, nearest);
    for (std::size_t q = 0; q < n; ++q) {
      float best = std::numeric_limits<float>::infinity();
      for (std::size_t p = 0; p < n; ++p) {
        const float dq = static_cast<float>(q) - static_cast<float>(p);
        best = std::min(best, dq * dq + f[p]);
      }
      EXPECT_FLOAT_EQ(d[q], best) << "sample " << q;
      const float dq = static_cast<float>(q) - static_cast<float>(nearest[q]);
      EXPECT_FLOAT_EQ(dq * dq + f[nearest[q]], best) << "nearest of " << q;
    }
  }
  std::vector<float> f(3), d(3), z(3);
  std::vector<std::uint32_t> v(3), nearest(3);
  EXPECT_THROW(dt1(f, d, v, z, nearest), base::ContractViolation);
}

TEST(FxDistance, ExactTransformMatchesBruteForce) {
  const std::size_t w = 23, h = 17;
  Lcg rng{7};
  std::vector<std::uint8_t> seeds(w * h);
  for (auto& s : seeds) s = rng.unit() < 0.05f ? 1 : 0;
  const NearestField f = edt_nearest(seeds, w, h);
  for (std::size_t i = 0; i < w * h; ++i) {
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t j = 0; j < w * h; ++j) {
      if (!seeds[j]) continue;
      const float dx = float(i % w) - float(j % w), dy = float(i / w) - float(j / w);
      best = std::min(best, std::sqrt(dx * dx + dy * dy));
    }
    EXPECT_FLOAT_EQ(f.distances[i], best);
    const std::size_t n = f.nearest[i];
    ASSERT_TRUE(seeds[n]);
    const float dx = float(i % w) - float(n % w), dy = float(i / w) - float(n / w);
    EXPECT_FLOAT_EQ(std::sqrt(dx * dx + dy * dy), best);
  }
  // Without seeds everything is about 1e10 away.
  const NearestField none = edt_nearest(std::vector<std::uint8_t>(12, 0), 4, 3);
  for (float d : none.distances) EXPECT_NEAR(d, 1e10f, 1e4f);
}

TEST(FxDistance, ChamferUsesItsNeighbourCosts) {
  const std::size_t w = 7, h = 7, seed = 3 * w + 3;
  std::vector<float> init(w * h, kFarDistance);
  init[seed] = 0.0f;
  const NearestField f = chamfer_from(std::move(init), w, h);
  struct Case {
    std::size_t x, y;
    float d;
  };
  const Case cases[] = {{4, 3, 1.0f},        {2, 2, 1.4142135f}, {5, 4, 2.236068f},
                        {6, 3, 3.0f},        {5, 5, 2.828427f},  {0, 0, 4.2426405f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(f.distances[c.y * w + c.x], c.d) << c.x << "," << c.y;
  for (std::size_t n : f.nearest) EXPECT_EQ(n, seed);
}

TEST(FxDistance, SignedChamferFieldsAgreeWithThePropagation) {
  // Blobs of random coverage with NaN sprinkled in, on shapes down to one
  // pixel wide.
  const std::pair<std::size_t, std::size_t> sizes[] = {{37, 29}, {1, 9}, {9, 1}, {3, 4}, {4, 2}, {5, 5}};
  for (const auto& [w, h] : sizes) {
    Lcg rng{static_cast<std::uint32_t>(w * 31 + h)};
    std::vector<float> c(w * h);
    for (float& v : c) {
      const float u = rng.unit();
      v = u < 0.6f ? 0.0f : u < 0.62f ? std::numeric_limits<float>::quiet_NaN() : rng.unit();
    }
    std::vector<float> init(c.size());
    for (std::size_t i = 0; i < c.size(); ++i)
      init[i] = c[i] > kCoverageThreshold ? 1.0f - std::min(c[i], 1.0f) : kFarDistance;
    const NearestField f = chamfer_from(init, w, h);
    const std::vector<float> d = dist_outside_by(Map{w, h, c}, true);
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (c[i] > kCoverageThreshold)
        EXPECT_EQ(d[i], -0.5f);
      else
        EXPECT_EQ(d[i], f.distances[i] - 0.5f) << w << "x" << h << " @" << i;
    }
  }
}

TEST(FxDistance, SignedFieldExamples) {
  // A 5 x 1 row: full, full, 0.25, empty, empty.
  const Map row = map_of(5, 1, {1.0f, 1.0f, 0.25f, 0.0f, 0.0f});
  const auto out_exact = dist_outside_by(row, false);
  const auto in_exact = dist_inside_by(row, false);
  const auto out_chamfer = dist_outside_by(row, true);
  const auto in_chamfer = dist_inside_by(row, true);
  struct Case {
    const std::vector<float>* field;
    std::size_t x;
    float value;
  };
  const Case cases[] = {
      {&out_exact, 0, -0.5f},  {&out_exact, 2, -0.5f},  {&out_exact, 3, 1.25f},   {&out_exact, 4, 2.25f},
      {&in_exact, 3, -0.5f},   {&in_exact, 1, 1.5f},    {&out_chamfer, 3, 1.25f}, {&out_chamfer, 4, 2.25f},
      {&in_chamfer, 3, -0.5f}, {&in_chamfer, 2, -0.25f}, {&in_chamfer, 1, 0.75f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ((*c.field)[c.x], c.value) << c.x;

  // A fully covered pixel next to an uncovered one is 0.5 inside.
  const Map pair = map_of(2, 1, {1.0f, 0.0f});
  EXPECT_FLOAT_EQ(dist_inside_by(pair, false)[0], 0.5f);
}

TEST(FxDistance, NothingToMeasureFromIsFarAway) {
  const Map empty = Map::filled(6, 4, 0.0f);
  const Map full = Map::filled(6, 4, 1.0f);
  for (float d : dist_outside_by(empty, true)) EXPECT_EQ(d, kFarDistance - 0.5f);
  for (float d : dist_inside_by(full, true)) EXPECT_EQ(d, kFarDistance - 0.5f);
  for (float d : dist_outside_by(empty, false)) EXPECT_NEAR(d, 1e10f, 1e4f);
  for (float d : dist_inside_by(full, false)) EXPECT_NEAR(d, 1e10f, 1e4f);
  EXPECT_TRUE(dist_outside_by(Map{}, false).empty());
  EXPECT_THROW(dist_outside_by(map_of(3, 3, {1.0f}), true), base::ContractViolation);
}

TEST(FxDistance, LocalCoverageNormalisesFlatAreas) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Row 0: a half-transparent plateau with a rim; row 1: NaN neighbours.
  const Map m = map_of(5, 2, {0.0f, 0.1f, 0.5f, 0.5f, 0.001f, nan, 0.0f, 0.0f, 0.0f, 0.0f});
  const Map l = local_coverage(m);
  EXPECT_FLOAT_EQ(l.values[1], 0.2f);    // rim: 0.1 / 0.5
  EXPECT_FLOAT_EQ(l.values[2], 1.0f);    // plateau
  EXPECT_FLOAT_EQ(l.values[3], 1.0f);
  EXPECT_EQ(l.values[4], 0.001f);        // uncovered keeps its value
  EXPECT_EQ(l.values[0], 0.0f);
  EXPECT_TRUE(std::isnan(l.values[5]));  // uncovered, kept
}

TEST(FxDistance, FieldKindsFollowTheirDefinitions) {
  const std::size_t w = 9, h = 7;
  Lcg rng{3};
  std::vector<float> c(w * h);
  for (std::size_t y = 2; y < 5; ++y)
    for (std::size_t x = 2; x < 7; ++x) c[y * w + x] = 0.4f + 0.6f * rng.unit();
  const Map m{w, h, c};
  std::vector<float> inverted = c;
  for (float& v : inverted) v = 1.0f - v;
  struct Case {
    FieldKind kind;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {FieldKind::OutsideExact, dist_outside_by(m, false)},
      {FieldKind::InsideExact, dist_inside_by(m, false)},
      {FieldKind::Outside, dist_outside_by(m, true)},
      {FieldKind::InsideOpaque, dist_outside_by(Map{w, h, inverted}, true)},
      {FieldKind::Inside, dist_inside_by(m, true)},
      {FieldKind::OutsideNormalised, dist_outside_by(local_coverage(m), true)},
  };
  for (const auto& k : cases) EXPECT_EQ(distance_field(k.kind, c, w, h), k.expected) << static_cast<int>(k.kind);
}

}  // namespace fx_distance_test
}  // namespace quorvantis::compose::effects
