#include "quorvantis/algo/motion_fft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "quorvantis/algo/blur.h"
#include "support.h"

namespace quorvantis::algo::blur::motion_fft {
namespace {

using image::Image;

const auto never = [] { return false; };

TEST(FftSize, FiveSmoothLengths) {
  const std::pair<std::size_t, std::optional<std::size_t>> cases[] = {
      {1, 64},      {64, 64},          {65, 72},
      {73, 75},     {126, 128},        {8191, 8192},
      {8192, 8192}, {0, std::nullopt}, {8193, std::nullopt},
      {1513, 1536}};
  for (const auto& [n, size] : cases) EXPECT_EQ(fft_size(n), size) << n;
}

TEST(Taps, OnlyForLongLines) {
  EXPECT_FALSE(taps(0, 63.9f));
  EXPECT_FALSE(taps(0, 2000.5f));
  EXPECT_FALSE(taps(std::numeric_limits<float>::quiet_NaN(), 100));
  const auto t = taps(10, -64);
  ASSERT_TRUE(t);
  const auto direct = motion_taps(10, -64);
  ASSERT_EQ(t->size(), direct.size());
  for (std::size_t i = 0; i < t->size(); ++i) EXPECT_EQ((*t)[i].weight, double{direct[i].weight});
}

TEST(Worthwhile, ThresholdsByChannels) {
  const Rect target{0, 0, 6000, 4000};
  struct Case {
    std::size_t channels, threads;
    float distance;
    Answer answer;
  };
  const Case cases[] = {
      {4, 8, 749, Answer::No},   {4, 8, 750, Answer::Yes}, {3, 8, 999, Answer::No},
      {3, 8, 1000, Answer::Yes}, {1, 8, 1499, Answer::No}, {1, 8, 1500, Answer::Yes},
      {4, 3, 1000, Answer::No},  {6, 8, 1000, Answer::No}, {4, 8, std::numeric_limits<float>::infinity(), Answer::No},
  };
  for (const Case& c : cases)
    EXPECT_EQ(worthwhile(512, target, 1024, c.channels, c.threads, 0, c.distance), c.answer)
        << c.channels << " " << c.threads << " " << c.distance;
  // A small target does not pay: the transforms cost more than the taps.
  EXPECT_EQ(worthwhile(64, Rect{0, 0, 64, 64}, 1024, 4, 8, 0, 800), Answer::No);
}

TEST(GroupSize, Budget) {
  constexpr std::uint64_t mib = 1 << 20;
  EXPECT_EQ(motion_apply::group_size(100 * mib, 32, 40 * mib, 4 * mib, 96, 8), 8u);
  EXPECT_EQ(motion_apply::group_size(100 * mib, 32, 100 * mib, 4 * mib, 96, 8), 3u);
  EXPECT_EQ(motion_apply::group_size(100 * mib, 32, 40 * mib, 4 * mib, 2, 8), 2u);
  EXPECT_EQ(motion_apply::group_size(600 * mib, 32, 1, 1, 2, 8), std::nullopt);
  EXPECT_EQ(motion_apply::group_size(100 * mib, 32, 500 * mib, 1, 2, 8), std::nullopt);
  EXPECT_EQ(motion_apply::group_size(1, 1, 1, 1, 0, 8), std::nullopt);
  EXPECT_EQ(motion_apply::group_size(1, 1, 1, 1, 5, 0), std::nullopt);
}

TEST(ValidRect, Limits) {
  EXPECT_TRUE(motion_apply::valid_rect(Rect{-16384, 0, 0, 10}));
  EXPECT_FALSE(motion_apply::valid_rect(Rect{-16385, 0, 0, 10}));
  EXPECT_FALSE(motion_apply::valid_rect(Rect{-10, 0, 16384, 10}));  // wider than 16384
  EXPECT_FALSE(motion_apply::valid_rect(Rect{5, 0, 5, 10}));
}

// A block of an image filtered by the plan and by the direct kernel.
struct BlockRun {
  Plan plan;
  BlockPair pair;
  Image input;
};

BlockRun block_run(const Rect& out, std::size_t channels, float angle, float distance,
                   const std::function<float(std::int32_t, std::int32_t, std::size_t)>& fill) {
  auto plan = Plan::new_with(128, never, angle, distance);
  EXPECT_TRUE(plan);
  const TapReach& r = plan->reach();
  const Rect read{out.x0 + r.min_dx, out.y0 + r.min_dy, out.x1 + r.max_dx, out.y1 + r.max_dy};
  return BlockRun{std::move(*plan), BlockPair{out, read}, qvtest::image(read, channels, fill)};
}

TEST(PlanFilter, MatchesTheDirectKernel) {
  struct Case {
    std::size_t channels;
    bool alpha;
    float angle, distance;
  };
  const Case cases[] = {{4, true, 30, 100}, {5, true, -120, 70}, {3, false, 90, 65}, {1, false, 200, 90}};
  for (const Case& c : cases) {
    // Opaque noise in the middle over transparency, so the soft ends of the
    // blurred edge are faint.
    auto run = block_run(Rect{0, 0, 120, 100}, c.channels, c.angle, c.distance, [&](auto x, auto y, auto ch) {
      const bool inside = x >= 30 && x < 90 && y >= 20 && y < 80;
      if (c.alpha && ch + 1 == c.channels) return inside ? 1.0f : 0.0f;
      return inside ? qvtest::noise(x, y, ch) : 0.3f;
    });
    const auto fft = run.plan.filter(run.pair, run.input, c.channels, c.alpha, never);
    ASSERT_TRUE(fft) << c.channels;
    const auto direct = motion(run.input, run.pair.out, c.alpha, c.angle, c.distance);
    EXPECT_LT(qvtest::max_diff(*fft, direct), 1e-4f) << c.channels << " " << c.angle;
  }
}

TEST(PlanFilter, RefusedInputs) {
  const auto base = [](auto x, auto y, auto c) { return c == 3 ? 1.0f : qvtest::noise(x, y, c); };
  auto run = block_run(Rect{0, 0, 64, 64}, 4, 0, 80, base);
  ASSERT_TRUE(run.plan.filter(run.pair, run.input, 4, true, never));
  struct Case {
    std::size_t index;
    float value;
  };
  const Case cases[] = {{0, 2e10f}, {1, std::numeric_limits<float>::quiet_NaN()}, {3, 1.5f}, {7, -0.5f}};
  for (const Case& c : cases) {
    Image bad = run.input;
    bad.data[c.index] = c.value;
    EXPECT_FALSE(run.plan.filter(run.pair, bad, 4, true, never)) << c.index << " " << c.value;
  }
  // A block wider than the plan's.
  BlockPair wide = run.pair;
  wide.out.x1 += 100;
  EXPECT_FALSE(run.plan.filter(wide, run.input, 4, true, never));
}

TEST(PlanFilter, SilentInputGivesZeros) {
  auto run = block_run(Rect{0, 0, 64, 64}, 2, 45, 100, [](auto, auto, auto) { return 0.0f; });
  const auto out = run.plan.filter(run.pair, run.input, 2, true, never);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, std::vector<float>(64 * 64 * 2, 0.0f));
}

TEST(PlanTransform, CancelledWithinEightRows) {
  auto plan = Plan::new_with(64, never, 0, 100);
  ASSERT_TRUE(plan);
  std::vector<Complex> grid(plan->sx() * plan->sy()), work(grid.size());
  int calls = 0;
  const auto cancel_after_first = [&] { return calls++ > 0; };
  EXPECT_FALSE(plan->transform(grid, work, {}, Direction::Forward, cancel_after_first));
  EXPECT_EQ(calls, 2);  // before row 0, then before row 8
  std::atomic<int> asked{0};
  EXPECT_FALSE(Plan::new_with(
      64, [&] { return asked++ >= 0; }, 0, 100));
}

TEST(PlanTransform, ForwardThenInverseScalesByTheLength) {
  auto plan = Plan::new_with(64, never, 0, 100);
  ASSERT_TRUE(plan);
  std::vector<Complex> grid(plan->sx() * plan->sy()), work(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i)
    grid[i] = Complex(qvtest::noise(int(i), 0, 0), qvtest::noise(int(i), 1, 0));
  const auto original = grid;
  ASSERT_TRUE(plan->transform(grid, work, {}, Direction::Forward, never));
  ASSERT_TRUE(plan->transform(grid, work, {}, Direction::Inverse, never));
  double worst = 0;
  for (std::size_t i = 0; i < grid.size(); ++i)
    worst = std::max(worst, std::abs(grid[i] / double(grid.size()) - original[i]));
  EXPECT_LT(worst, 1e-12);
}

// Plans are made and dropped on several threads at once; the planner is
// shared. Run under ThreadSanitizer this shows the planner's lock.
TEST(Plan, BuiltFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> built{0};
  const auto run =
      block_run(Rect{0, 0, 64, 64}, 2, 0, 70, [](auto x, auto y, auto c) { return qvtest::noise(x, y, c); });
  const auto expected = run.plan.filter(run.pair, run.input, 2, false, never);
  ASSERT_TRUE(expected);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 3; ++k) {
        auto plan = Plan::new_with(64 + 32 * ((t + k) % 3), never, 0, 70);
        if (!plan) continue;
        if (plan->block() == 128 && plan->filter(run.pair, run.input, 2, false, never) == expected) ++built;
        if (plan->block() != 128) ++built;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(built.load(), 18);
}

TEST(SampleRowPoint, DirectAlphaWeightedSum) {
  const Image img{{1, 1, 0, 0, 0.5f, 0.5f}, Rect{0, 0, 3, 1}, 2};
  const std::vector<Tap> taps{{0.5, -1, 0}, {0.5, 1, 0}};
  const auto p = sample_row_point(img, 1, 0, taps, never);
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ((*p)[1], 0.75f);
  EXPECT_FLOAT_EQ((*p)[0], (0.5f * 1 + 0.5f * 0.25f) / 0.75f);
  const std::vector<Tap> far{{1.0, 2147483647, 0}};
  EXPECT_FALSE(sample_row_point(img, 1, 0, far, never));
}

}  // namespace
}  // namespace quorvantis::algo::blur::motion_fft
