#include "quorvantis/cms/synth.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/write.h"

namespace quorvantis::cms::synth {
namespace {


TEST(InkProjection, Cases) {
  struct Case {
    std::array<double, 3> in;
    double limit;
    std::array<double, 3> expected;
  } cases[] = {
      {{0.9, 0.9, 0.9}, 1.5, {0.5, 0.5, 0.5}},
      {{1.0, 0.2, 0.0}, 0.9, {0.85, 0.05, 0.0}},
      {{0.5, 0.1, 0.0}, 0.2, {0.2, 0.0, 0.0}},  // second pass after magenta hits 0
      {{0.3, 0.2, 0.1}, 3.0, {0.3, 0.2, 0.1}},
      {{1.4, -0.3, 0.5}, 2.0, {1.0, 0.0, 0.5}},  // only clamped
  };
  for (const auto& c : cases) {
    const auto r = project_ink(c.in, c.limit);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], c.expected[i], 1e-12) << i;
  }
}

TEST(InkProjection, AnUnreachableLimitEndsAfterFourPasses) {
  EXPECT_EQ(project_ink({1.0, 1.0, 1.0}, -1.0), (std::array<double, 3>{0.0, 0.0, 0.0}));
}

const CmykParams& params() {
  static const CmykParams p = CmykParams::coated();
  return p;
}
const CmykModel& model() {
  static const CmykModel m = CmykModel::coated(params().dot_gain);
  return m;
}

TEST(CmykModel, PaperAndInks) {
  EXPECT_EQ(model().paper, (math::Vec3{0.8448159327719462, 0.8761832947230308, 0.7456608434685145}));
  const auto paper = model().lab({0, 0, 0, 0});
  EXPECT_NEAR(paper[0], 100.0, 1e-12);
  EXPECT_NEAR(paper[1], 0.0, 1e-12);
  EXPECT_NEAR(paper[2], 0.0, 1e-12);
  EXPECT_NEAR(model().lab({1, 1, 1, 1})[0], 6.03, 0.01);
  EXPECT_NEAR(model().lab({0, 0, 0, 1})[0], 17.44, 0.01);
  // The black overprint of the paper is the black ink itself.
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(model().primaries[8][j] * model().primaries[8][j], model().xyz({0, 0, 0, 1})[j], 1e-12);
  // Coverage is clamped before the dot gain.
  EXPECT_EQ(model().xyz({-1, 2, 0, 0}), model().xyz({0, 1, 0, 0}));
}

TEST(GamutBoundary, ReachAndMapping) {
  const GamutBoundary b = GamutBoundary::of(model(), params());
  EXPECT_NEAR(b.min_l, 6.09, 0.01);
  ASSERT_EQ(b.max_chroma.size(), 41u * 72);
  EXPECT_TRUE(std::all_of(b.max_chroma.begin(), b.max_chroma.end(), [](double c) { return c >= 0.0; }));
  EXPECT_EQ(b.map({0, 0, 0}), (math::Vec3{b.min_l, 0, 0}));
  EXPECT_NEAR(b.map({100, 0, 0})[0], 100.0, 1e-12);
  EXPECT_EQ(b.map({100.39, 0, 0}), b.map({100, 0, 0}));
  // A chroma beyond the boundary comes inside it with its hue kept.
  const auto far = b.map({50, 120, 0});
  EXPECT_LT(far[1], 120.0);
  EXPECT_NEAR(far[2], 0.0, 1e-9);
  const auto near = b.map({50, 2, 0});  // below the knee: kept
  EXPECT_NEAR(near[1], 2.0, 1e-12);
}

TEST(Separation, BlackGenerationAndInkLimit) {
  // Mid grey of the grid: L* 50.2, a* and b* -0.002.
  const math::Vec3 grey{50.0 * 65535.0 / 65280.0, 0.5 * 65535.0 / 256.0 - 128.0, 0.5 * 65535.0 / 256.0 - 128.0};
  const Separation s = separate(model(), params(), grey, std::nullopt);
  EXPECT_NEAR(s.cmyk[0], 0.38, 0.005);
  EXPECT_NEAR(s.cmyk[1], 0.26, 0.005);
  EXPECT_NEAR(s.cmyk[2], 0.25, 0.005);
  EXPECT_NEAR(s.cmyk[3], 0.21, 0.005);
  EXPECT_LT(s.error, 1e-3);
  // A light colour whose grey component stays under the start gets no black.
  EXPECT_EQ(separate(model(), params(), model().lab({0.15, 0.1, 0.3, 0}), std::nullopt).cmyk[3], 0.0);
  // The solver finds a printable colour from any start.
  const std::vector<Cmy> starts{{0.9, 0.9, 0.9}};
  const auto [cmy, err] = solve_cmy(model(), model().lab({0.2, 0.5, 0.1, 0.3}), starts, 0.3, 2.7);
  EXPECT_NEAR(cmy[0], 0.2, 1e-3);
  EXPECT_NEAR(cmy[1], 0.5, 1e-3);
  EXPECT_NEAR(cmy[2], 0.1, 1e-3);
  EXPECT_LT(err, 1e-3);
}

TEST(CmykProfile, TablesOfTheCoatedCondition) {
  const auto p = builtin::profile(builtin::Builtin::CoatedCmyk);
  const auto table = [&](const std::optional<profile::Lut>& lut) -> const clut::Clut& {
    return std::get<pipeline::Stage::Clut>(lut->stages.at(1).kind).table;
  };
  // The paper node of the CMYK-to-Lab table, in 16-bit units.
  const auto& a2b = table(p->a2b[0]);
  EXPECT_EQ(std::lround(a2b.data[0] * 65535.0f), 65280);
  EXPECT_EQ(std::lround(a2b.data[1] * 65535.0f), 32768);
  EXPECT_EQ(std::lround(a2b.data[2] * 65535.0f), 32768);

  const std::size_t n = params().b2a_grid;
  auto node = [&](const clut::Clut& t, std::size_t l, std::size_t a, std::size_t b) {
    const std::size_t at = ((l * n + a) * n + b) * 4;
    return std::array<float, 4>{t.data[at], t.data[at + 1], t.data[at + 2], t.data[at + 3]};
  };
  const auto& mapped = table(p->b2a[0]);
  const auto& colorimetric = table(p->b2a[1]);
  const auto black = node(mapped, 0, 10, 10);
  EXPECT_NEAR(black[0] + black[1] + black[2] + black[3], 3.0, 1e-4);
  EXPECT_NEAR(black[0], 0.785, 0.002);
  EXPECT_NEAR(black[3], 0.934, 0.002);
  for (const auto* t : {&mapped, &colorimetric})
    for (float v : node(*t, n - 1, 10, 10)) EXPECT_LE(v, 2.0f / 65535.0f);  // no ink at the white node
  const auto grey = node(mapped, 10, 10, 10);
  EXPECT_NEAR(grey[0], 0.38, 0.005);
  EXPECT_NEAR(grey[3], 0.16, 0.005);
  for (const auto* t : {&mapped, &colorimetric})
    for (std::size_t i = 0; i < t->data.size(); i += 4) {
      const float k = t->data[i + 3];
      ASSERT_LE(t->data[i] + t->data[i + 1] + t->data[i + 2], 3.0f - k + 5e-5f) << i;  // 16-bit storage
    }
}

// The stored profile is this synthesiser's output: a fresh run reproduces it
// (every table entry within one unit of its 16-bit encoding).
TEST(CmykProfile, FreshSynthesisReproducesTheStoredProfile) {
  const profile::Profile fresh = cmyk_profile(params());
  const auto stored_bytes = builtin::stored_coated_cmyk();
  ASSERT_EQ(fresh.encoded->size(), 236844u);
  ASSERT_EQ(stored_bytes.size(), 236844u);
  const auto stored = profile::Profile::parse(stored_bytes).value();
  EXPECT_EQ(stored.description, params().name);
  EXPECT_EQ(stored.copyright, builtin::kCopyright);
  EXPECT_EQ(stored.white_point, (math::Vec3{0.844818115234375, 0.876190185546875, 0.74566650390625}));
  EXPECT_EQ(fresh.white_point, stored.white_point);
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 3; ++i) {
      const auto& a = (side ? fresh.b2a : fresh.a2b)[i];
      const auto& b = (side ? stored.b2a : stored.a2b)[i];
      ASSERT_TRUE(a && b);
      const auto& ta = std::get<pipeline::Stage::Clut>(a->stages.at(1).kind).table;
      const auto& tb = std::get<pipeline::Stage::Clut>(b->stages.at(1).kind).table;
      ASSERT_EQ(ta.grid, tb.grid);
      for (std::size_t k = 0; k < ta.data.size(); ++k)
        ASSERT_LE(std::abs(static_cast<int>(write::entry16(ta.data[k])) - static_cast<int>(write::entry16(tb.data[k]))), 1)
            << side << i << " " << k;
    }
}

}  // namespace
}  // namespace quorvantis::cms::synth
