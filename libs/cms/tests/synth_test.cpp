#include "quorvantis/cms/synth.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvantis::cms::synth
