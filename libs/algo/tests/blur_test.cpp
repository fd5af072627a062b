#include "quorvantis/algo/blur.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>

#include "support.h"

namespace quorvantis::algo::blur {
namespace {

using image::Image;

Image noisy(const Rect& r, std::size_t n, std::uint32_t seed = 1) {
  return qvtest::image(r, n, [seed](auto x, auto y, auto c) { return qvtest::noise(x, y, c, seed); });
}

// The tile convolved with h and v in double precision, zeros outside the
// image, premultiplied with alpha.
std::vector<float> conv_reference(const Image& img, const Rect& t, std::span<const float> h, std::span<const float> v,
                                  bool alpha) {
  const std::size_t n = img.channels;
  const auto px = [&](std::int64_t x, std::int64_t y, std::size_t c) {
    if (!img.rect.contains(std::int32_t(x), std::int32_t(y))) return 0.0;
    const float* p = img.data.data() + img.index(std::int32_t(x), std::int32_t(y));
    return alpha && c + 1 < n ? double{p[c]} * p[n - 1] : double{p[c]};
  };
  std::vector<float> out;
  const auto ha = std::int64_t(h.size() / 2), vb = std::int64_t(v.size() / 2);
  for (std::int64_t y = t.y0; y < t.y1; ++y)
    for (std::int64_t x = t.x0; x < t.x1; ++x) {
      std::vector<double> s(n, 0.0);
      for (std::size_t c = 0; c < n; ++c)
        for (std::int64_t j = 0; j < std::int64_t(v.size()); ++j)
          for (std::int64_t i = 0; i < std::int64_t(h.size()); ++i)
            s[c] += double{v[std::size_t(j)]} * h[std::size_t(i)] * px(x - ha + i, y - vb + j, c);
      for (std::size_t c = 0; c < n; ++c) {
        double value = s[c];
        if (alpha && c + 1 < n) value = s[n - 1] > 1e-7 ? s[c] / s[n - 1] : 0.0;
        out.push_back(float(value));
      }
    }
  return out;
}

// Box passes of the given widths over the tile, the image continuing as its
// nearest edge pixel, in double precision.
std::vector<float> box_reference(const Image& img, const Rect& t, std::span<const std::uint64_t> widths, bool alpha) {
  const std::size_t n = img.channels;
  std::int64_t f = 0;
  for (auto w : widths) f += std::int64_t(w >> 1);
  const std::int64_t gw = t.width() + 2 * f, gh = t.height() + 2 * f;
  std::vector<double> e(std::size_t(gw * gh) * n);
  for (std::int64_t y = 0; y < gh; ++y)
    for (std::int64_t x = 0; x < gw; ++x) {
      const auto sx = std::int32_t(std::clamp<std::int64_t>(t.x0 - f + x, img.rect.x0, img.rect.x1 - 1));
      const auto sy = std::int32_t(std::clamp<std::int64_t>(t.y0 - f + y, img.rect.y0, img.rect.y1 - 1));
      const float* p = img.data.data() + img.index(sx, sy);
      for (std::size_t c = 0; c < n; ++c)
        e[std::size_t(y * gw + x) * n + c] = alpha && c + 1 < n ? double{p[c]} * p[n - 1] : p[c];
    }
  // Each pass shrinks the plane by 2r in both directions.
  std::int64_t w = gw, h = gh;
  for (auto width : widths) {
    const auto r = std::int64_t(width >> 1);
    std::vector<double> next(std::size_t((w - 2 * r) * (h - 2 * r)) * n);
    for (std::int64_t y = 0; y < h - 2 * r; ++y)
      for (std::int64_t x = 0; x < w - 2 * r; ++x)
        for (std::size_t c = 0; c < n; ++c) {
          double s = 0;
          for (std::int64_t j = 0; j <= 2 * r; ++j)
            for (std::int64_t i = 0; i <= 2 * r; ++i) s += e[std::size_t((y + j) * w + x + i) * n + c];
          next[std::size_t(y * (w - 2 * r) + x) * n + c] = s / double((2 * r + 1) * (2 * r + 1));
        }
    e.swap(next);
    w -= 2 * r;
    h -= 2 * r;
  }
  std::vector<float> out(e.size());
  for (std::size_t i = 0; i < e.size(); i += n)
    for (std::size_t c = 0; c < n; ++c) {
      double value = e[i + c];
      if (alpha && c + 1 < n) value = e[i + n - 1] > 1e-7 ? e[i + c] / e[i + n - 1] : 0.0;
      out[i + c] = float(value);
    }
  return out;
}

TEST(GaussianKernel, TapsAndIdentity) {
  EXPECT_EQ(gaussian_kernel(0.04f), std::vector<float>{1.0f});
  const auto k = gaussian_kernel(4.0f);
  ASSERT_EQ(k.size(), 25u);
  EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-6);
  for (std::size_t i = 0; i < k.size(); ++i) EXPECT_EQ(k[i], k[k.size() - 1 - i]);
  EXPECT_GT(k[12], k[11]);
  EXPECT_EQ(gaussian_kernel(1.0f).size(), 7u);
}

TEST(BoxWidths, Rules) {
  using W = std::vector<std::uint64_t>;
  struct Case {
    std::uint8_t kind;
    float value;
    std::optional<W> widths;
  };
  const Case cases[] = {
      {0, 5.0f, W{9, 9, 11}},
      {0, 4.0001f, W{7, 9, 9}},
      {0, 100.0f, W{199, 199, 201}},
      {0, 4.0f, std::nullopt},
      {0, std::nanf(""), std::nullopt},
      {1, 4.4f, std::nullopt},
      {1, 4.5f, W{11}},
      {1, 4.6f, W{11}},
      {1, -7.0f, std::nullopt},
      {2, 50.0f, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(box_widths(c.kind, c.value), c.widths) << int(c.kind) << " " << c.value;
}

TEST(BoxPass, RunningSumOverElementsOfAnyWidth) {
  const std::vector<float> line{1, 2, 3, 4, 5, 6, 7};
  std::vector<float> out(5), sums;
  box_pass(line, out, 1, 1, sums);
  EXPECT_EQ(out, (std::vector<float>{2, 3, 4, 5, 6}));
  // The same line as elements of 1 to 7 floats, each component alone.
  for (std::size_t e = 1; e <= 7; ++e) {
    std::vector<float> wide(line.size() * e), wide_out(5 * e);
    for (std::size_t i = 0; i < line.size(); ++i)
      for (std::size_t c = 0; c < e; ++c) wide[i * e + c] = line[i] * float(c + 1);
    box_pass(wide, wide_out, e, 1, sums);
    for (std::size_t i = 0; i < 5; ++i)
      for (std::size_t c = 0; c < e; ++c) ASSERT_EQ(wide_out[i * e + c], out[i] * float(c + 1)) << e;
  }
}

TEST(ConvSep, MatchesTheDirectSum) {
  const Image img = noisy({-3, 5, 40, 33}, 4);
  const Rect tile{2, 9, 30, 30};
  const auto k = gaussian_kernel(1.7f);
  for (bool alpha : {false, true})
    EXPECT_LT(qvtest::max_diff(conv_sep(img, tile, k, k, alpha), conv_reference(img, tile, k, k, alpha)), 2e-6f)
        << alpha;
}

TEST(Gaussian, TinySigmaIsTheIdentityButForTransparentColour) {
  Image img = noisy({0, 0, 8, 8}, 4);
  img.data[3] = 0.0f;  // pixel (0, 0) fully transparent
  const Rect tile{0, 0, 8, 8};
  const auto out = gaussian(img, tile, true, 0.04f);
  std::vector<float> expected = img.data;
  expected[0] = expected[1] = expected[2] = 0.0f;
  EXPECT_LT(qvtest::max_diff(out, expected), 1e-6f);
  EXPECT_EQ(gaussian(img, tile, false, 0.04f), img.data);
}

TEST(Gaussian, BoxPassesAboveSigmaFour) {
  const float sigma = 5.0f;
  const auto reach = std::int32_t(std::ceil(3 * sigma)) + 1;
  const Rect tile{10, 20, 50, 45};
  const Image img = noisy({tile.x0 - reach, tile.y0 - reach, tile.x1 + reach, tile.y1 + reach}, 2);
  const auto widths = *box_widths(0, sigma);
  for (bool alpha : {false, true})
    EXPECT_LT(qvtest::max_diff(gaussian(img, tile, alpha, sigma), box_reference(img, tile, widths, alpha)), 1e-5f);
}

TEST(Boxed, UniformKernelBelowFiveAndBoxesFrom) {
  const Rect tile{0, 0, 30, 20};
  const Image img = noisy({-6, -6, 36, 26}, 3);
  const std::vector<float> nine(9, 1.0f / 9.0f);
  EXPECT_EQ(boxed(img, tile, false, 4.4f), conv_sep(img, tile, nine, nine, false));
  const std::uint64_t eleven[] = {11};
  EXPECT_LT(qvtest::max_diff(boxed(img, tile, false, 4.5f), box_reference(img, tile, eleven, false)), 1e-5f);
  EXPECT_EQ(boxed(img, tile, false, 0.0f), img.crop(tile));
}

TEST(BoxBlur, BeyondTheBoundsTheEdgeRepeats) {
  // A flat image blurred near its edges stays flat.
  const Image img = qvtest::image({0, 0, 20, 20}, 2, [](auto, auto, auto c) { return c == 0 ? 0.25f : 1.0f; });
  const std::uint64_t widths[] = {9, 9, 11};
  const auto out = box_passes(img, img.rect, true, widths);
  for (std::size_t i = 0; i < out.size(); i += 2) {
    ASSERT_NEAR(out[i], 0.25f, 1e-6f);
    ASSERT_NEAR(out[i + 1], 1.0f, 1e-6f);
  }
  // Transparent everywhere: colour 0 and alpha 0.
  const Image clear = qvtest::image({0, 0, 20, 20}, 2, [](auto, auto, auto c) { return c == 0 ? 0.7f : 0.0f; });
  for (float v : box_passes(clear, clear.rect, true, widths)) ASSERT_EQ(v, 0.0f);
}

TEST(BoxBlur, StripsAtMultiplesOf64) {
  const Image img = noisy({0, 0, 300, 10}, 1);
  const auto source = [&](const Rect& row, std::vector<float>& into) -> std::expected<void, base::MemoryShortage> {
    into = img.crop(row);
    return {};
  };
  const std::uint64_t widths[] = {3};
  struct Case {
    Rect target;
    std::vector<std::int32_t> cuts;  // x0 of every strip, then the last x1
  };
  const Case cases[] = {
      {{70, 0, 200, 4}, {70, 128, 192, 200}}, {{70, 0, 100, 4}, {70, 100}}, {{64, 0, 130, 4}, {64, 128, 130}}};
  for (const Case& c : cases) {
    auto strips = box_blur(img.rect, source, c.target, 1, false, widths, raster::interrupt::default_hooks());
    ASSERT_TRUE(strips);
    std::vector<std::int32_t> cuts;
    for (const Strip& s : *strips) cuts.push_back(s.rect.x0);
    cuts.push_back(strips->back().rect.x1);
    EXPECT_EQ(cuts, c.cuts);
  }
}

TEST(BoxBlur, CancellingAtTheLastCheckGivesNothing) {
  const Image img = noisy({0, 0, 200, 30}, 1);
  const auto source = [&](const Rect& row, std::vector<float>& into) -> std::expected<void, base::MemoryShortage> {
    into = img.crop(row);
    return {};
  };
  const std::uint64_t widths[] = {5};
  // 30 + 2 x 2 rows clipped to the bounds (30), 4 strips, then the final check.
  for (int answered_false : {0, 10, 33, 34}) {
    std::atomic<int> calls{0};
    const auto cancelled = [&] { return calls.fetch_add(1) >= answered_false; };
    const auto ignore = [](float) {};
    const FilterHooks hooks{cancelled, ignore};
    auto r = box_blur(img.rect, source, img.rect, 1, false, widths, hooks);
    ASSERT_FALSE(r) << answered_false;
    EXPECT_TRUE(r.error().is_cancelled());
  }
}

TEST(BoxBlur, ARowThatCannotBeReadIsAFailure) {
  const auto source = [](const Rect&, std::vector<float>&) -> std::expected<void, base::MemoryShortage> {
    return std::unexpected(base::MemoryShortage{1000, 10});
  };
  const std::uint64_t widths[] = {5};
  auto r =
      box_blur(Rect{0, 0, 50, 50}, source, Rect{0, 0, 50, 50}, 1, false, widths, raster::interrupt::default_hooks());
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().is_cancelled());
}

}  // namespace
}  // namespace quorvantis::algo::blur
