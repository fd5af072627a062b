// The exact distance transform against brute force, and the mask
// operations built on it.

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "quorvantis/engine/selection.h"

namespace qv_engine::selection_distance_cases {
namespace {

using namespace quorvantis;
using namespace quorvantis::engine;

std::vector<float> brute(const std::vector<std::uint8_t>& set, std::size_t w, std::size_t h) {
  std::vector<float> out(w * h, std::numeric_limits<float>::infinity());
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t v = 0; v < h; ++v)
        for (std::size_t u = 0; u < w; ++u) {
          if (!set[v * w + u]) continue;
          const double dx = double(x) - double(u), dy = double(y) - double(v);
          out[y * w + x] = std::min(out[y * w + x], static_cast<float>(std::sqrt(dx * dx + dy * dy)));
        }
  return out;
}

TEST(SelectionDistance, MatchesBruteForce) {
  struct Case {
    std::size_t w, h;
    double density;
  };
  std::mt19937 rng(7);
  for (const Case& c : std::vector<Case>{{1, 1, 1.0}, {13, 1, 0.2}, {1, 9, 0.3}, {37, 23, 0.02}, {40, 40, 0.5}, {300, 3, 0.001}}) {
    std::bernoulli_distribution on(c.density);
    std::vector<std::uint8_t> set(c.w * c.h);
    for (auto& b : set) b = on(rng) ? 1 : 0;
    set[(c.w * c.h) / 2] = 1;
    const auto got = selection::edt(set, c.w, c.h);
    const auto want = brute(set, c.w, c.h);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << c.w << "x" << c.h << " at " << i;
  }
}

TEST(SelectionDistance, EdgeCases) {
  const std::vector<std::uint8_t> none(6, 0);
  for (float d : selection::edt(none, 3, 2)) EXPECT_TRUE(std::isinf(d));
  EXPECT_TRUE(selection::edt(none, 4, 2).empty()) << "buffer shorter than the size";
  EXPECT_TRUE(selection::edt({}, 0, 5).empty());
}

TEST(SelectionDistance, ExpandContractAndSurface) {
  // One covered pixel in the middle of 7 x 7.
  std::vector<float> v(49, 0.0f);
  v[24] = 1.0f;
  const auto grown = selection::expand(v, 7, 7, 1.5f);
  EXPECT_EQ(grown[24 - 8], 1.0f) << "diagonal, distance 1.41";
  EXPECT_EQ(grown[24 - 2], 0.0f) << "distance 2";
  const auto shrunk = selection::contract(grown, 7, 7, 1.0f);
  EXPECT_EQ(shrunk[24], 1.0f);
  EXPECT_EQ(shrunk[24 - 1], 0.0f);
  const raster::Surface s = selection::mask_to_surface(std::vector<float>{0.0f, 2.0f, 0.5f, 0.0f}, {10, 10, 12, 12});
  EXPECT_EQ(s.format(), (color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false}));
  float px = 0;
  s.read_pixel(11, 10, std::span(&px, 1));
  EXPECT_EQ(px, 1.0f);
  s.read_pixel(10, 11, std::span(&px, 1));
  EXPECT_NEAR(px, 0.5f, 1.0f / 255);
}

}  // namespace
}  // namespace qv_engine::selection_distance_cases
