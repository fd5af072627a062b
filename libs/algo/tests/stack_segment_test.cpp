// Stack statistics against a reference written here in double precision,
// the segmentation samplers' flattening and banded reduction, and colour
// decontamination.

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "quorvantis/algo/matting.h"
#include "quorvantis/algo/segment.h"
#include "quorvantis/algo/stack.h"

namespace qv_algo::stack_segment_cases {
namespace {

using namespace quorvantis;
using algo::stack::Mode;
using raster::Rgba;

double reference(std::vector<double> s, Mode mode) {
  const double n = static_cast<double>(s.size());
  const double mean = std::accumulate(s.begin(), s.end(), 0.0) / n;
  const auto moment = [&](int k) {
    double acc = 0;
    for (double v : s) acc += std::pow(v - mean, k);
    return acc / n;
  };
  std::sort(s.begin(), s.end());
  switch (mode) {
    case Mode::Mean: return mean;
    case Mode::Summation: return mean * n;
    case Mode::Median: return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    case Mode::Maximum: return s.back();
    case Mode::Minimum: return s.front();
    case Mode::Range: return s.back() - s.front();
    case Mode::Variance: return moment(2);
    case Mode::StandardDeviation: return std::sqrt(moment(2));
    case Mode::Skewness: {
      const double sd = std::sqrt(moment(2));
      return sd < 1e-6 ? 0.5 : 0.25 * moment(3) / (sd * sd * sd) + 0.5;
    }
    case Mode::Kurtosis: return moment(2) < 1e-12 ? 0.0 : moment(4) / (moment(2) * moment(2)) / 10;
    case Mode::Entropy: {
      if (s.size() == 1) return 0;
      std::map<long, int> bins;
      for (double v : s) bins[std::lround(std::clamp(v, 0.0, 1.0) * 255)] += 1;
      double h = 0;
      for (auto [bin, count] : bins) h -= count / n * std::log2(count / n);
      return h / std::log2(n);
    }
  }
  return 0;
}

TEST(StackCombine, EveryModeAgainstReference) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  // Five images of 64 pixels; image 4 is shorter, image 3 transparent at
  // every third pixel, and a few values repeat so entropy has ties.
  std::vector<std::vector<Rgba>> images(5, std::vector<Rgba>(64));
  images[4].resize(40);
  for (std::size_t k = 0; k < images.size(); ++k)
    for (std::size_t i = 0; i < images[k].size(); ++i) {
      Rgba& p = images[k][i];
      for (int c = 0; c < 3; ++c) p[c] = i % 5 == 0 ? 0.5f : value(rng);
      p[3] = (k == 3 && i % 3 == 0) ? 0.0f : 0.25f + 0.15f * static_cast<float>(k);
    }
  std::vector<std::span<const Rgba>> spans(images.begin(), images.end());
  for (int m = 0; m <= static_cast<int>(Mode::Variance); ++m) {
    const Mode mode = static_cast<Mode>(m);
    const auto out = algo::stack::combine(spans, mode);
    ASSERT_EQ(out.size(), 64u);
    for (std::size_t i = 0; i < out.size(); ++i) {
      float alpha = 0;
      std::array<std::vector<double>, 3> lists;
      for (const auto& img : images)
        if (i < img.size() && img[i][3] > 0) {
          alpha = std::max(alpha, img[i][3]);
          for (int c = 0; c < 3; ++c) lists[c].push_back(img[i][c]);
        }
      EXPECT_EQ(out[i][3], alpha);
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(out[i][c], std::clamp(reference(lists[c], mode), 0.0, 1.0), 2e-5) << "mode " << m << " pixel " << i;
    }
  }
}

TEST(StackCombine, EdgeCases) {
  const std::vector<Rgba> a{{0.2f, 0.4f, NAN, 1.0f}, {0.3f, 0.3f, 0.3f, 0.0f}};
  const std::vector<Rgba> b{{0.6f, 0.9f, 0.5f, 0.5f}};
  const std::vector<std::span<const Rgba>> in{a, b};
  const auto mx = algo::stack::combine(in, Mode::Maximum);
  EXPECT_FLOAT_EQ(mx[0][2], 0.5f) << "NaN ignored";
  EXPECT_EQ(mx[1], (Rgba{0, 0, 0, 0})) << "no contributor";
  EXPECT_FLOAT_EQ(algo::stack::combine(in, Mode::Summation)[0][1], 1.0f) << "clamped";
  const std::vector<std::span<const Rgba>> one{b};
  EXPECT_EQ(algo::stack::combine(one, Mode::Entropy)[0][0], 0.0f);
  EXPECT_EQ(algo::stack::combine(one, Mode::Skewness)[0][0], 0.5f);
  EXPECT_EQ(algo::stack::combine(one, Mode::Kurtosis)[0][0], 0.0f);
  EXPECT_TRUE(algo::stack::combine({}, Mode::Mean).empty());
}

TEST(Segment, FlattenAndReduce) {
  const std::vector<Rgba> px{{1, 0, 0, 1}, {1, 1, 1, 0}, {2, -1, 0, 0.5f}};
  const auto img = algo::segment::RgbImage::from_rgba(px, 3, 1);
  EXPECT_EQ(img.pixels[0], (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(img.pixels[1], (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(img.pixels[2], (std::array<float, 3>{0.75f, 0.25f, 0.25f}));
  // 3 x 2 reduced by 2: a full block and a partial column.
  algo::segment::RgbImage small{3, 2, {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 1}}};
  const auto half = small.downsample(2);
  ASSERT_EQ(half.width, 2u);
  ASSERT_EQ(half.height, 1u);
  EXPECT_EQ(half.pixels[0], (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(half.pixels[1], (std::array<float, 3>{0.5f, 0, 0.5f}));
  EXPECT_EQ(small.downsample(1), small);
}

TEST(Segment, BandedReductionEqualsWholeReduction) {
  raster::Surface s = raster::Surface::create({color::ColorMode::Rgb, color::SampleType::U8, true});
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (std::int32_t y = 0; y < 300; ++y)
    for (std::int32_t x = 0; x < 37; x += 3) {
      const float px[4] = {value(rng), value(rng), value(rng), value(rng)};
      s.write_pixel(x, y, px);
    }
  const algo::segment::SurfaceSampler sampler(s);
  struct Case {
    geom::Rect rect;
    std::size_t step, w, h;
  };
  for (const Case& c : std::vector<Case>{{{0, 0, 37, 300}, 3, 13, 100},
                                         {{0, 0, 5, 5}, 2, 3, 3},
                                         {{-4, 7, 30, 211}, 5, 7, 41},
                                         {{0, 0, 37, 300}, 1, 37, 300},
                                         {{10, 0, 5, 40}, 2, 0, 20}}) {
    const auto banded = sampler.rgb_scaled(c.rect, c.step);
    EXPECT_EQ(banded.width, c.w);
    EXPECT_EQ(banded.height, c.h);
    const auto whole = sampler.rgb(c.rect).downsample(c.step);
    ASSERT_EQ(banded.pixels.size(), whole.pixels.size());
    for (std::size_t i = 0; i < whole.pixels.size(); ++i)
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(banded.pixels[i][k], whole.pixels[i][k], 1e-6f) << i;
  }
}

TEST(Decontaminate, PullsEdgeColoursInward) {
  // Opaque red on x < 10, a half-matted green column at x = 10.
  raster::Surface s = raster::Surface::create({color::ColorMode::Rgb, color::SampleType::F32, true});
  s.fill_rect({0, 0, 10, 16}, std::array<float, 4>{1, 0, 0, 1});
  s.fill_rect({10, 0, 11, 16}, std::array<float, 4>{0, 1, 0, 0.5f});
  const geom::Rect rect{0, 0, 11, 16};
  std::vector<std::uint8_t> matte(11 * 16);
  for (std::size_t i = 0; i < matte.size(); ++i) matte[i] = (i % 11) == 10 ? 128 : 255;
  const auto px = [](const raster::Surface& surface, std::int32_t x) {
    std::array<float, 4> v{};
    surface.read_pixel(x, 8, v);
    return v;
  };
  const auto full = algo::matting::decontaminate(s, rect, matte, 1.0f, 100.0f);
  EXPECT_NEAR(px(full, 10)[0], 1.0f, 1e-5f);
  EXPECT_NEAR(px(full, 10)[1], 0.0f, 1e-5f);
  EXPECT_EQ(px(full, 10)[3], 0.5f);
  EXPECT_EQ(px(full, 5), (std::array<float, 4>{1, 0, 0, 1}));
  // Radius 1 acts as 3; half the amount goes half way (matte 0.5 gives full weight).
  const auto three = algo::matting::decontaminate(s, rect, matte, 3.0f, 100.0f);
  EXPECT_EQ(px(three, 10), px(full, 10));
  EXPECT_NEAR(px(algo::matting::decontaminate(s, rect, matte, 4.0f, 50.0f), 10)[1], 0.5f, 1e-5f);
  EXPECT_EQ(algo::matting::decontaminate(s, rect, matte, 4.0f, 0.0f), s);
  // A matte of the wrong length changes nothing.
  EXPECT_EQ(algo::matting::decontaminate(s, rect, std::vector<std::uint8_t>(3, 128), 4.0f, 100.0f), s);
}

}  // namespace
}  // namespace qv_algo::stack_segment_cases
