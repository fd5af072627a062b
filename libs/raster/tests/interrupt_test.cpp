#include "quorvantis/raster/interrupt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quorvantis::raster::interrupt {
namespace {

TEST(Interrupt, DefaultsNeverCancelAndIgnoreProgress) {
  const Hooks& hooks = default_hooks();
  EXPECT_FALSE(hooks.cancelled());
  hooks.progress(0.5f);
  EXPECT_EQ(&hooks, &default_hooks());
  EXPECT_FALSE(never());
  EXPECT_EQ(Cancelled{}, Cancelled{});
}

TEST(Interrupt, SubStepMapsIntoTheParentsRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float from, to, f;
    std::vector<float> reported;
  };
  const Case cases[] = {
      {0.0f, 0.9f, 0.5f, {0.9f * 0.5f}},
      {0.0f, 0.9f, 1.5f, {1.0f}},  // 1.35 clamped
      {0.0f, 0.9f, nan, {}},
      {0.0f, 0.9f, inf, {}},
      {0.0f, 0.9f, -inf, {}},
      {0.4f, 1.0f, 0.5f, {0.4f + (1.0f - 0.4f) * 0.5f}},
      {0.0f, 0.25f, -2.0f, {0.0f}},
      {0.0f, 0.0f, inf, {}},  // 0 x inf is NaN
  };
  for (const Case& c : cases) {
    std::vector<float> seen;
    bool cancel = false;
    auto check = [&] { return cancel; };
    auto sink = [&](float v) { seen.push_back(v); };
    Hooks parent{check, sink};
    SubStep step{parent, c.from, c.to};
    Hooks child = step.hooks();
    child.progress(c.f);
    EXPECT_EQ(seen, c.reported) << c.from << ".." << c.to << " f " << c.f;
    EXPECT_FALSE(child.cancelled());
    cancel = true;
    EXPECT_TRUE(child.cancelled());
  }
}

}  // namespace
}  // namespace quorvantis::raster::interrupt
