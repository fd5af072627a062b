#include <gtest/gtest.h>

#include <cmath>

#include "quorvantis/base/par.h"
#include "quorvantis/raw/demosaic.h"

namespace quorvantis::raw::demosaic {
namespace {

constexpr Phase kRggb{0, 1, 1, 2};
const color::Mat3 kCam{0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
constexpr DemosaicMethod kMethods[] = {DemosaicMethod::Bilinear, DemosaicMethod::Mhc, DemosaicMethod::Ahd};

// A padded plane whose crop pixel (x, y) is f(x, y), borders mirrored.
template <class F>
Padded plane(std::uint64_t w, std::uint64_t h, F f) {
  Padded p = Padded::create(w, h);
  for (std::uint64_t y = 0; y < h; ++y)
    for (std::uint64_t x = 0; x < w; ++x) p.data[(y + 6) * p.stride + x + 6] = static_cast<float>(f(x, y));
  p.fill_borders();
  return p;
}

TEST(RawDemosaic, Borders) {
  Padded one = plane(1, 1, [](auto, auto) { return 0.7; });
  for (float v : one.data) EXPECT_EQ(v, 0.7f);
  auto bl = demosaic(one, kRggb, DemosaicMethod::Bilinear, kCam);
  EXPECT_EQ(bl, (std::vector<float>{0.7f, 0.7f, 0.7f}));

  Padded two = plane(2, 3, [](auto x, auto y) { return x + 10.0 * y; });
  const float* row = two.data.data() + 7 * two.stride;  // crop row 1
  EXPECT_EQ(std::vector<float>(row, row + 6), (std::vector<float>{10, 10, 10, 10, 10, 11}));
  EXPECT_EQ(std::vector<float>(row + 8, row + 14), (std::vector<float>{10, 10, 10, 10, 10, 10}));
  // Rows above mirror about the first row: -1 takes row 1, -2 row 2, -3 row 1, -4 row 0.
  auto at = [&](std::uint64_t py) { return two.data[py * two.stride + 6]; };
  EXPECT_EQ(at(5), 10);
  EXPECT_EQ(at(4), 20);
  EXPECT_EQ(at(3), 10);
  EXPECT_EQ(at(2), 0);
  EXPECT_EQ(at(9), 10);  // row 3 takes row 1

  // Wide enough, every border pixel keeps its mosaic colour's parity.
  Padded wide = plane(9, 9, [](auto x, auto y) { return double(x % 2 + 2 * (y % 2)); });
  for (std::uint64_t py = 0; py < wide.height + 12; ++py)
    for (std::uint64_t px = 0; px < wide.stride; ++px)
      ASSERT_EQ(wide.data[py * wide.stride + px], float(px % 2 + 2 * (py % 2))) << px << "," << py;
}

TEST(RawDemosaic, FlatFieldsStayFlat) {
  struct Case {
    const char* what;
    std::array<double, 3> rgb;
  };
  for (Case c : {Case{"grey", {0.5, 0.5, 0.5}}, Case{"colour", {0.2, 0.5, 0.8}}})
    for (DemosaicMethod m : kMethods)
      for (Phase ph : {kRggb, Phase{1, 0, 2, 1}, Phase{2, 1, 1, 0}, Phase{1, 2, 0, 1}}) {
        Padded p = plane(23, 17, [&](auto x, auto y) { return c.rgb[ph[2 * (y % 2) + x % 2]]; });
        auto out = demosaic(p, ph, m, kCam);
        for (std::size_t i = 0; i < out.size(); ++i)
          ASSERT_NEAR(out[i], c.rgb[i % 3], 1e-6) << c.what << " method " << int(m) << " at " << i;
      }
}

TEST(RawDemosaic, BilinearAtRed) {
  Padded p = plane(6, 6, [](auto x, auto y) { return 0.01 * double(x + 7 * y) + 0.003 * double(x * y); });
  auto out = demosaic(p, kRggb, DemosaicMethod::Bilinear, kCam);
  auto v = [&](int x, int y) { return p.data[(y + 6) * p.stride + x + 6]; };
  const int x = 2, y = 2;  // red in RGGB
  const float* o = &out[(y * 6 + x) * 3];
  EXPECT_EQ(o[0], v(x, y));
  EXPECT_EQ(o[1], ((v(x, y - 1) + v(x, y + 1)) + v(x + 1, y) + v(x - 1, y)) * 0.25f);
  EXPECT_EQ(o[2], ((v(x - 1, y - 1) + v(x + 1, y - 1)) + v(x - 1, y + 1) + v(x + 1, y + 1)) * 0.25f);
}

TEST(RawDemosaic, ClampingDiffersByMethod) {
  // Values above 1 pass through bilinear; Malvar-He-Cutler clamps, and
  // overshoots at a strong edge are clamped to 0..1.
  Padded hot = plane(8, 8, [](auto, auto) { return 2.0; });
  EXPECT_EQ(demosaic(hot, kRggb, DemosaicMethod::Bilinear, kCam)[0], 2.0f);
  EXPECT_EQ(demosaic(hot, kRggb, DemosaicMethod::Mhc, kCam)[0], 1.0f);
  Padded edge = plane(16, 16, [](auto x, auto) { return x < 8 ? 0.0 : 1.0; });
  auto mhc = demosaic(edge, kRggb, DemosaicMethod::Mhc, kCam);
  for (float v : mhc) ASSERT_TRUE(v >= 0 && v <= 1);
}

TEST(RawDemosaic, AhdFollowsEdges) {
  // A vertical edge between two greys: interpolating across it makes colour
  // fringes (bilinear), AHD picks the direction along it and stays grey.
  Padded p = plane(40, 24, [](auto x, auto) { return x < 20 ? 0.2 : 0.8; });
  auto worst = [&](DemosaicMethod m) {
    auto out = demosaic(p, kRggb, m, kCam);
    double w = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      double truth = (i / 3) % 40 < 20 ? 0.2 : 0.8;
      w = std::max(w, std::abs(out[i] - truth));
    }
    return w;
  };
  EXPECT_GT(worst(DemosaicMethod::Bilinear), 0.1);
  EXPECT_LT(worst(DemosaicMethod::Ahd), 1e-6);
}

TEST(RawDemosaic, BandsAndThreads) {
  EXPECT_EQ(rows_per_band(70000), 1u);
  EXPECT_EQ(rows_per_band(300), 218u);
  EXPECT_EQ(rows_per_band(100), 256u);
  std::uint32_t state = 5;
  Padded p = plane(77, 71, [&](auto, auto) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / double(1u << 24);
  });
  for (DemosaicMethod m : kMethods) {
    auto many = demosaic(p, kRggb, m, kCam);
    std::vector<float> one;
    {
      base::par::ThreadLimit limit(1);
      one = demosaic(p, kRggb, m, kCam);
    }
    EXPECT_EQ(many, one) << int(m);
  }
  Padded cut = p;
  cut.data.pop_back();
  for (DemosaicMethod m : kMethods) {
    auto zeros = demosaic(cut, kRggb, m, kCam);
    EXPECT_EQ(zeros.size(), 77u * 71 * 3);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](float v) { return v == 0; }));
  }
  EXPECT_EQ(method_name(DemosaicMethod::Mhc), "mhc");
}

}  // namespace
}  // namespace quorvantis::raw::demosaic
