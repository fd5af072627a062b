#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "quorvantis/algo/tone.h"
#include "quorvantis/base/par.h"
#include "quorvantis/color/convert.h"
#include "support.h"

namespace tone_adjust_test {

using namespace quorvantis::algo::tone;
namespace par = quorvantis::base::par;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> picture(std::size_t w, std::size_t h, float scale = 1.0f) {
  std::vector<float> out(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        out[(y * w + x) * 4 + c] =
            scale * qvtest::noise(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), c, 11);
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 1.0f;
  return out;
}

float luma601(const float* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

HdrToning plain_hdr() {
  HdrToning p;
  p.strength = 0;
  p.detail = 0;
  p.saturation = 0;
  return p;
}

TEST(HdrToning, NeutralParametersKeepInRangeColours) {
  const std::size_t w = 30, h = 20;
  std::vector<float> buf = picture(w, h, 0.8f);
  buf[0] = buf[1] = buf[2] = 1.0f;  // luma 1: scaled by 1 / 1.0001
  const std::vector<float> before = buf;
  hdr_toning(buf, w, h, plain_hdr());
  for (std::size_t i = 1; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(buf[4 * i + c], before[4 * i + c], 2e-5f) << i;
  EXPECT_NEAR(buf[0], 1.0f / 1.0001f, 1e-6f);
}

TEST(HdrToning, CurveOrderOnePointAndEnds) {
  const std::size_t w = 8, h = 8;
  const std::vector<float> src = picture(w, h, 0.7f);
  auto run = [&](std::vector<CurvePoint> curve) {
    HdrToning p = plain_hdr();
    p.curve = std::move(curve);
    std::vector<float> buf = src;
    hdr_toning(buf, w, h, p);
    return buf;
  };
  EXPECT_EQ(run({{0.2f, 0.9f}}), run({}));
  EXPECT_EQ(run({{1.0f, 1.0f}, {0.5f, 0.2f}, {0.0f, 0.0f}}), run({{0.0f, 0.0f}, {0.5f, 0.2f}, {1.0f, 1.0f}}));
  // Beyond the last input, the last output; the colour follows v / luma.
  const auto flat = run({{0.0f, 0.0f}, {0.01f, 0.3f}});
  for (std::size_t i = 0; i < w * h; ++i) {
    const float* px = src.data() + 4 * i;
    const float y = luma601(px);
    // Colours that the scaling pushes past 1 are clamped: left out.
    if (y < 0.02f || std::max({px[0], px[1], px[2]}) * 0.3f / y >= 1.0f) continue;
    ASSERT_NEAR(luma601(flat.data() + 4 * i), 0.3f * y / (y + 1e-4f), 1e-4f) << i;
  }
}

TEST(HdrToning, GammaAndRadiusLimits) {
  const std::size_t w = 16, h = 12;
  const std::vector<float> src = picture(w, h, 0.6f);
  auto run = [&](float gamma, float radius) {
    HdrToning p = plain_hdr();
    p.gamma = gamma;
    p.radius = radius;
    std::vector<float> buf = src;
    hdr_toning(buf, w, h, p);
    return buf;
  };
  EXPECT_EQ(run(100.0f, 30), run(4.0f, 30));
  EXPECT_EQ(run(0.0f, 30), run(0.1f, 30));
  EXPECT_EQ(run(1.0f, 0.2f), run(1.0f, 1.0f));
}

TEST(HdrToning, TransparentPixelsAreLeftAndNotCounted) {
  const std::size_t w = 10, h = 6;
  std::vector<float> buf = picture(w, h);
  for (std::size_t i = 3; i < buf.size(); i += 4) buf[i] = 0.0f;
  const std::vector<float> before = buf;
  HdrToning p;
  p.exposure = 2;
  hdr_toning(buf, w, h, p);
  EXPECT_EQ(buf, before);
  std::vector<float> empty;
  hdr_toning(empty, 0, 0, p);
  shadows_highlights(empty, 0, 0, ShadowsHighlights{});
}

ShadowsHighlights plain_sh() {
  ShadowsHighlights p;
  p.shadow_amount = 0;
  p.highlight_amount = 0;
  p.black_clip = 0;
  p.white_clip = 0;
  return p;
}

TEST(ShadowsHighlights, NeutralOnlyClamps) {
  const std::size_t w = 12, h = 9;
  std::vector<float> buf = picture(w, h, 1.4f);
  buf[4] = -0.3f;
  const std::vector<float> before = buf;
  shadows_highlights(buf, w, h, plain_sh());
  for (std::size_t i = 0; i < buf.size(); ++i)
    ASSERT_EQ(buf[i], i % 4 == 3 ? before[i] : std::clamp(before[i], 0.0f, 1.0f)) << i;
}

TEST(ShadowsHighlights, ShadowsLiftAndHighlightsDarken) {
  const std::size_t w = 20, h = 20;
  auto flat = [&](float v) {
    std::vector<float> b(w * h * 4, v);
    for (std::size_t i = 3; i < b.size(); i += 4) b[i] = 1;
    return b;
  };
  ShadowsHighlights p = plain_sh();
  p.shadow_amount = 100;
  auto dark = flat(0.1f);
  shadows_highlights(dark, w, h, p);
  // e = 0.2, ws = 1 - 2.6 x 0.04 = 0.896; 0.1 ^ (1 / 2.792).
  EXPECT_NEAR(dark[0], std::pow(0.1f, 1.0f / (2.0f * 0.896f + 1.0f)), 1e-5f);
  p = plain_sh();
  p.highlight_amount = 100;
  auto bright = flat(0.9f);
  shadows_highlights(bright, w, h, p);
  // t = 0.8, wh = 0.896: 1 - 0.1 ^ (1 / 2.792).
  EXPECT_NEAR(bright[0], 1.0f - std::pow(0.1f, 1.0f / (2.0f * 0.896f + 1.0f)), 1e-5f);
}

TEST(ShadowsHighlights, ClippingStretchesTheCountedRange) {
  // Luma from 0.2 to 0.8 in steps: the clip discards the ends and stretches.
  const std::size_t w = 100, h = 1;
  std::vector<float> buf(w * 4);
  for (std::size_t i = 0; i < w; ++i) {
    const float v = 0.2f + 0.6f * static_cast<float>(i) / 99.0f;
    buf[4 * i] = buf[4 * i + 1] = buf[4 * i + 2] = v;
    buf[4 * i + 3] = 1;
  }
  ShadowsHighlights p = plain_sh();
  p.black_clip = 5;  // 5 of 100 pixels
  p.white_clip = 5;
  shadows_highlights(buf, w, h, p);
  EXPECT_EQ(buf[0], 0.0f);
  EXPECT_EQ(buf[4 * 99], 1.0f);
  EXPECT_GT(buf[4 * 50], 0.4f);
  EXPECT_LT(buf[4 * 50], 0.6f);

  // All counted pixels in one bin: no stretch.
  std::vector<float> one(16 * 4, 0.4f);
  for (std::size_t i = 3; i < one.size(); i += 4) one[i] = 1;
  p.black_clip = 10;
  shadows_highlights(one, 16, 1, p);
  EXPECT_EQ(one[0], 0.4f);
}

TEST(ShadowsHighlights, CloseRadiiShareOneBlur) {
  const std::size_t w = 40, h = 30;
  const std::vector<float> src = picture(w, h);
  auto run = [&](float hr) {
    ShadowsHighlights p = plain_sh();
    p.shadow_amount = 60;
    p.highlight_amount = 60;
    p.shadow_radius = 30;
    p.highlight_radius = hr;
    std::vector<float> buf = src;
    shadows_highlights(buf, w, h, p);
    return buf;
  };
  EXPECT_EQ(run(30.0005f), run(30.0f));
  EXPECT_NE(run(31.0f), run(30.0f));
}

TEST(ToneAdjustments, SameBitsOnAnyThreadCount) {
  const std::size_t w = 300, h = 64;
  std::vector<float> a = picture(w, h), b = a, c = a, d = a;
  HdrToning hp;
  ShadowsHighlights sp;
  sp.highlight_amount = 40;
  sp.midtone = 30;
  {
    par::ThreadLimit limit(1);
    hdr_toning(a, w, h, hp);
    shadows_highlights(c, w, h, sp);
  }
  hdr_toning(b, w, h, hp);
  shadows_highlights(d, w, h, sp);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0);
  EXPECT_EQ(std::memcmp(c.data(), d.data(), c.size() * 4), 0);
}

TEST(MatchColor, StatisticsWeightsAndAbsence) {
  std::vector<float> clear = picture(4, 4);
  for (std::size_t i = 3; i < clear.size(); i += 4) clear[i] = 0;
  EXPECT_FALSE(lab_stats(clear, std::nullopt));
  const std::vector<float> img = picture(4, 4);
  const std::vector<float> zeros(16, 0.0f);
  EXPECT_FALSE(lab_stats(img, std::span<const float>(zeros)));

  const std::vector<float> one = {0.8f, 0.3f, 0.1f, 1.0f};
  auto s = lab_stats(one, std::nullopt);
  ASSERT_TRUE(s);
  const auto lab = quorvantis::color::convert::srgb_to_lab({0.8f, 0.3f, 0.1f});
  EXPECT_NEAR(s->mean_l, lab[0], 1e-4f);
  EXPECT_EQ(s->std_l, 0.0f);
  EXPECT_EQ(s->std_b, 0.0f);

  // A short mask weighs the pixels past its end as 0.
  std::vector<float> two = {0.8f, 0.3f, 0.1f, 1.0f, 0.1f, 0.1f, 0.9f, 1.0f};
  const std::vector<float> half = {1.0f};
  EXPECT_EQ(lab_stats(two, std::span<const float>(half)), s);
}

TEST(MatchColor, SelfMatchReproducesAndNeutralizeRemovesTheCast) {
  const std::size_t w = 10, h = 10;
  std::vector<float> buf = picture(w, h);
  const std::vector<float> before = buf;
  const auto t = lab_stats(buf, std::nullopt);
  ASSERT_TRUE(t);
  match_color(buf, *t, std::nullopt, MatchColor{});
  for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_NEAR(buf[i], before[i], 2e-3f) << i;

  // A warm cast is taken away.
  std::vector<float> warm(w * h * 4);
  for (std::size_t i = 0; i < w * h; ++i) {
    const float v = 0.3f + 0.4f * qvtest::noise(static_cast<std::int32_t>(i), 0, 0);
    warm[4 * i] = std::min(1.0f, v + 0.15f), warm[4 * i + 1] = v, warm[4 * i + 2] = v * 0.7f, warm[4 * i + 3] = 1;
  }
  const auto wt = lab_stats(warm, std::nullopt);
  MatchColor opt;
  opt.neutralize = true;
  match_color(warm, *wt, std::nullopt, opt);
  const auto after = lab_stats(warm, std::nullopt);
  EXPECT_LT(std::fabs(after->mean_a), 0.1f * std::fabs(wt->mean_a));
  EXPECT_LT(std::fabs(after->mean_b), 0.1f * std::fabs(wt->mean_b));

  // Fade 100 keeps every pixel, clamped.
  std::vector<float> loud = picture(w, h, 1.5f);
  const std::vector<float> loud_before = loud;
  MatchColor fade;
  fade.fade = 100;
  match_color(loud, *t, std::nullopt, fade);
  for (std::size_t i = 0; i < loud.size(); ++i)
    ASSERT_NEAR(loud[i], i % 4 == 3 ? loud_before[i] : std::clamp(loud_before[i], 0.0f, 1.0f), 1e-6f);
}

TEST(MatchColor, LuminanceDoublesBeforeTheClamp) {
  std::vector<float> px = {0.2f, 0.2f, 0.2f, 1.0f, 0.9f, 0.9f, 0.9f, 1.0f};
  const auto t = lab_stats(px, std::nullopt);
  MatchColor opt;
  opt.luminance = 200;
  match_color(px, *t, std::nullopt, opt);
  const float l0 = quorvantis::color::convert::srgb_to_lab({0.2f, 0.2f, 0.2f})[0];
  EXPECT_NEAR(quorvantis::color::convert::srgb_to_lab({px[0], px[1], px[2]})[0], 2.0f * l0, 0.05f);
  EXPECT_NEAR(px[4], 1.0f, 1e-5f);  // L 2 x 92 clamps at 100
}

TEST(ReplaceColor, WeightsAndHueTurns) {
  struct Case {
    const char* name;
    std::array<float, 4> px;
    std::array<float, 3> colour;
    float fuzziness, hue, sat, light;
    std::array<float, 3> want;
  } cases[] = {
      {"red to cyan", {1, 0, 0, 1}, {1, 0, 0}, 0, 180, 0, 0, {0, 1, 1}},
      {"red to cyan backwards", {1, 0, 0, 1}, {1, 0, 0}, 0, -180, 0, 0, {0, 1, 1}},
      {"outside tolerance", {1, 1.0f / 255.0f, 0, 1}, {1, 0, 0}, 0, 180, 0, 0, {1, 1.0f / 255.0f, 0}},
      {"grey keeps its hue", {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, 0, 90, 0, 0, {0.5f, 0.5f, 0.5f}},
      {"grey lightens", {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, 0, 0, 0, 50, {0.75f, 0.75f, 0.75f}},
      {"transparent kept", {1, 0, 0, 0}, {1, 0, 0}, 0, 180, 0, 0, {1, 0, 0}},
      // 100 / 255 away at fuzziness 200: weight 1 - 100 / 201 towards black.
      {"partial weight", {100.0f / 255.0f, 0, 0, 1}, {0, 0, 0}, 200, 0, 0, -100, {(100.0f / 255.0f) * (100.0f / 201.0f), 0, 0}},
  };
  for (const Case& c : cases) {
    std::array<float, 4> px = c.px;
    replace_color(px, c.colour, c.fuzziness, c.hue, c.sat, c.light);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], c.want[k], 1e-5f) << c.name << " " << k;
  }
  std::array<float, 4> nan_px = {kNaN, 0.2f, 0.2f, 1};
  replace_color(nan_px, {0.2f, 0.2f, 0.2f}, 255, 30, 0, 0);
  EXPECT_TRUE(std::isfinite(nan_px[1]));
}

}  // namespace tone_adjust_test
