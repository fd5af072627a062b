#include "quorvantis/io/pixels.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvantis::io::pixels {
namespace {

TEST(Pixels, BandsCoverTheIndicesInOrder) {
  struct Case {
    std::size_t n, p;
    std::vector<Range> ranges;
  };
  const Case cases[] = {
      {0, 4, {}},
      {10, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
      {3, 8, {{0, 1}, {1, 2}, {2, 3}}},
      {8, 1, {{0, 8}}},
      {8, 0, {{0, 8}}},
      {64, 32, {{0, 2},   {2, 4},   {4, 6},   {6, 8},   {8, 10},  {10, 12}, {12, 14}, {14, 16},
                {16, 18}, {18, 20}, {20, 22}, {22, 24}, {24, 26}, {26, 28}, {28, 30}, {30, 32},
                {32, 34}, {34, 36}, {36, 38}, {38, 40}, {40, 42}, {42, 44}, {44, 46}, {46, 48},
                {48, 50}, {50, 52}, {52, 54}, {54, 56}, {56, 58}, {58, 60}, {60, 62}, {62, 64}}},
  };
  for (const Case& c : cases) EXPECT_EQ(bands_for(c.n, c.p), c.ranges) << c.n << " over " << c.p;
  EXPECT_GE(processors(), 1u);
  EXPECT_LE(processors(), 32u);
}

TEST(Pixels, ParMapKeepsRangeOrder) {
  const std::vector<Range> ranges = bands_for(1000, 7);
  const auto sums = par_map(ranges, [](const Range& r) {
    std::size_t s = 0;
    for (std::size_t i = r.begin; i < r.end; ++i) s += i;
    return std::to_string(r.begin) + ":" + std::to_string(s);
  });
  ASSERT_EQ(sums.size(), ranges.size());
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    std::size_t s = 0;
    for (std::size_t i = ranges[k].begin; i < ranges[k].end; ++i) s += i;
    EXPECT_EQ(sums[k], std::to_string(ranges[k].begin) + ":" + std::to_string(s));
  }
}

}  // namespace
}  // namespace quorvantis::io::pixels
