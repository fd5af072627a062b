// Mask surfaces: reading coverage, feathering and combining selections.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/raster/blur.h"
#include "quorvantis/raster/mask.h"
#include "quorvantis/raster/selection_combine.h"

namespace quorvantis::raster {
namespace mask_test {

using selection::CombineMode;

const interrupt::Hooks& plain() { return interrupt::default_hooks(); }

Surface mask_with(const Rect& r, float v) {
  Surface m = mask::empty();
  m.fill_rect(r, std::span<const float>(&v, 1));
  return m;
}

std::vector<float> values(const Surface& s, const Rect& r) { return mask::coverage(&s, r); }

TEST(Mask, CoverageIsTheFirstChannel) {
  const Rect r{-1, 0, 2, 1};
  EXPECT_EQ(mask::coverage(nullptr, r), std::vector<float>(3, 0.0f));
  Surface rgb = Surface::create(PixelFormat{color::ColorMode::Rgb, color::SampleType::F32, false});
  const float px[3] = {0.25f, 0.5f, 0.75f};
  rgb.fill_rect(Rect{0, 0, 1, 1}, px);
  EXPECT_EQ(mask::coverage(&rgb, r), (std::vector<float>{0.0f, 0.25f, 0.0f}));
  EXPECT_EQ(mask::empty().format(), mask::kFormat);
  EXPECT_TRUE(mask::empty().tiles().empty());
}

TEST(SelectionCombine, Values) {
  struct Case {
    float current, shape;
    CombineMode mode;
    float expect;
  };
  const Case cases[] = {
      {0.5f, 0.25f, CombineMode::Replace, 0.25f},  {0.5f, 0.25f, CombineMode::Add, 0.5f},
      {0.5f, 0.75f, CombineMode::Add, 0.75f},      {0.5f, 0.5f, CombineMode::Subtract, 0.25f},
      {1.0f, 1.0f, CombineMode::Subtract, 0.0f},   {0.8f, 0.0f, CombineMode::Subtract, 0.8f},
      {0.5f, 0.25f, CombineMode::Intersect, 0.25f}, {0.0f, 1.0f, CombineMode::Intersect, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(selection::combine_value(c.current, c.shape, c.mode), c.expect)
        << c.current << " " << c.shape << " " << selection::kCombineModeNames[std::size_t(c.mode)];
}

// A region wider than 1 MiB of values per 200 rows, so that it is combined
// in several bands, with soft values across band edges.
TEST(SelectionCombine, EveryPixelInEveryBandAndNothingOutside) {
  const Rect region{-3, 0, 5300, 420};
  const Surface current = mask_with(Rect{0, 100, 5000, 400}, 0.6f);
  Surface shape = mask::empty();
  for (std::int32_t y = 0; y < 420; y += 7) {
    const float v = float(y % 256) / 255.0f;
    shape.fill_rect(Rect{-10, y, 5400, y + 3}, std::span<const float>(&v, 1));
  }
  const Surface outside = mask_with(Rect{5300, 0, 5310, 10}, 1.0f);
  for (CombineMode mode : {CombineMode::Replace, CombineMode::Add, CombineMode::Subtract, CombineMode::Intersect}) {
    Surface dst = outside;
    ASSERT_TRUE(selection::combine_with(dst, &current, shape, mode, region, plain()));
    const std::vector<float> o = values(current, region), s = values(shape, region), got = values(dst, region);
    for (std::size_t i = 0; i < got.size(); ++i) {
      // What the 8-bit mask stores of the combined value.
      const float expect = std::floor(selection::combine_value(o[i], s[i], mode) * 255.0f + 0.5f) / 255.0f;
      ASSERT_EQ(got[i], expect) << selection::kCombineModeNames[std::size_t(mode)] << " @" << i;
    }
    EXPECT_EQ(values(dst, Rect{5300, 0, 5310, 10}), std::vector<float>(100, 1.0f));
  }
}

TEST(SelectionCombine, WithoutCurrentAndWhenNothingStays) {
  const Rect region{0, 0, 40, 30};
  const Surface shape = mask_with(Rect{5, 5, 20, 20}, 0.5f);
  struct Case {
    CombineMode mode;
    bool selects;
  };
  for (const Case c : {Case{CombineMode::Replace, true}, Case{CombineMode::Add, true},
                       Case{CombineMode::Subtract, false}, Case{CombineMode::Intersect, false}}) {
    Surface dst = mask_with(region, 1.0f);
    ASSERT_TRUE(selection::combine_with(dst, nullptr, shape, c.mode, region, plain()));
    EXPECT_EQ(!dst.tiles().empty(), c.selects) << selection::kCombineModeNames[std::size_t(c.mode)];
    if (c.selects) EXPECT_EQ(values(dst, region), values(shape, region));
  }
  Surface rgb = Surface::create(PixelFormat{color::ColorMode::Rgb, color::SampleType::U8, false});
  EXPECT_THROW((void)selection::combine_with(rgb, nullptr, shape, CombineMode::Add, region, plain()),
               base::ContractViolation);
}

TEST(SelectionCombine, CancelledLeavesDstAsItWas) {
  const Rect region{0, 0, 5000, 1000};
  const Surface shape = mask_with(region, 1.0f);
  Surface dst = mask_with(Rect{0, 0, 3, 3}, 0.5f);
  const Surface before = dst;
  std::atomic<int> polls{0};
  auto second_band = [&] { return ++polls > 1; };
  auto ignore = [](float) {};
  const auto r = selection::combine_with(dst, nullptr, shape, CombineMode::Add, region, {second_band, ignore});
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<interrupt::Cancelled>(r.error()));
  EXPECT_EQ(dst, before);
}

TEST(Feather, IsTheGaussianOfHalfTheRadius) {
  const Rect region{0, 0, 48, 40};
  const Surface shape = mask_with(Rect{10, 8, 30, 30}, 1.0f);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float radius, sigma;
  };
  const Case cases[] = {{4.0f, 2.0f}, {0.15f, 0.075f}, {-3.0f, 0.0f}, {std::nanf(""), 0.0f}, {inf, 100000.0f}};
  for (const Case& c : cases) {
    Surface feathered = mask::empty(), blurred = mask::empty();
    ASSERT_TRUE(mask::feather_with(feathered, shape, c.radius, region, plain()));
    ASSERT_TRUE(blur::gaussian_with(blurred, shape, blur::Gaussian{c.sigma}, region, plain()));
    EXPECT_EQ(feathered, blurred) << c.radius;
  }
  // Pixels outside the region count as uncovered: the edge at the region's
  // side softens as an edge towards nothing does.
  Surface edge = mask::empty();
  ASSERT_TRUE(mask::feather_with(edge, mask_with(region, 1.0f), 4.0f, region, plain()));
  EXPECT_LT(values(edge, Rect{0, 20, 1, 21})[0], 0.75f);
  EXPECT_EQ(values(edge, Rect{24, 20, 25, 21})[0], 1.0f);
}

}  // namespace mask_test
}  // namespace quorvantis::raster
