#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "quorvantis/algo/camera_raw.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/base/par.h"
#include "support.h"

namespace camera_raw_develop_test {

using namespace quorvantis::algo::camera_raw;
namespace par = quorvantis::base::par;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using Px = std::array<float, 4>;

float luma(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }
float decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// Develops a row of pixels; the per-pixel stages see each pixel on its own.
std::vector<Px> develop_pixels(std::vector<Px> px, const CameraRaw& s, bool float_output = true) {
  std::span<float> buf(px.front().data(), px.size() * 4);
  develop(buf, px.size(), 1, s, float_output);
  return px;
}
Px develop_one(Px p, const CameraRaw& s, bool float_output = true) { return develop_pixels({p}, s, float_output)[0]; }
Px grey(float v) { return {v, v, v, 1.0f}; }

// A busy picture: noise around a gradient, with some values outside 0..1.
std::vector<float> picture(std::size_t w, std::size_t h) {
  std::vector<float> out(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 4; ++c) {
        const float n = qvtest::noise(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), c);
        out[(y * w + x) * 4 + c] =
            c == 3 ? 1.0f : 0.6f * static_cast<float>(x + y) / static_cast<float>(w + h) + 0.5f * n - 0.05f;
      }
  return out;
}

// The picture before and after developing it with s.
std::pair<std::vector<float>, std::vector<float>> develop_picture(std::size_t w, std::size_t h, const CameraRaw& s) {
  std::vector<float> before = picture(w, h), after = before;
  develop(after, w, h, s, true);
  return {std::move(before), std::move(after)};
}

// Every stage with typical values.
CameraRaw everything() {
  CameraRaw s;
  s.temperature = 12;
  s.tint = -8;
  s.exposure = 0.3f;
  s.dehaze = 25;
  s.contrast = 20;
  s.highlights = -40;
  s.shadows = 35;
  s.whites = 10;
  s.blacks = -10;
  s.texture = 30;
  s.clarity = 25;
  s.vibrance = 20;
  s.saturation = 10;
  s.curve_lights = 15;
  s.point_curve = {{0, 0}, {128, 140}, {255, 255}};
  s.point_curve_red = {{0, 5}, {255, 250}};
  s.hsl_hue[2] = 20;
  s.hsl_sat[4] = -30;
  s.hsl_lum[5] = 15;
  s.grade_shadows = {220, 20, -10};
  s.grade_highlights = {40, 15, 5};
  s.sharpen_amount = 60;
  s.sharpen_masking = 30;
  s.noise_luminance = 30;
  s.noise_color = 25;
  s.vignette_amount = -30;
  s.grain_amount = 20;
  s.seed = 7;
  return s;
}

TEST(CameraRawDevelop, IdentityAndEmptyBuffersAreUntouched) {
  std::vector<float> buf = {1.5f, -0.25f, kNaN, 0.5f, 0.2f, 0.3f, 0.4f, 0.0f};
  const std::vector<float> before = buf;
  CameraRaw s;
  s.grade_global.hue = 100;
  s.sharpen_radius = 2;
  develop(buf, 2, 1, s, false);
  EXPECT_EQ(std::memcmp(buf.data(), before.data(), buf.size() * sizeof(float)), 0);
  std::vector<float> none;
  s.exposure = 1;
  develop(none, 0, 0, s, false);
  develop(none, 5, 5, s, false);
}

TEST(CameraRawDevelop, BufferOfTheWrongSizeIsRefusedUntouched) {
  CameraRaw s;
  s.exposure = 1;
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{3, 1}, {1, 1}, {0, 2}}) {
    std::vector<float> buf(8, 0.5f);
    EXPECT_THROW(develop(buf, w, h, s, false), quorvantis::base::ContractViolation) << w << "x" << h;
    EXPECT_EQ(buf, std::vector<float>(8, 0.5f));
  }
}

TEST(CameraRawDevelop, NeutralStagesAreSkippedBitExactly) {
  // Stage controls whose amounts are zero change nothing: the result is
  // exactly that of the active stages alone.
  CameraRaw s;
  s.exposure = 0.5f;
  s.vignette_midpoint = 10;
  s.vignette_style = "paintOverlay";
  s.grain_size = 80;
  s.sharpen_detail = 90;
  s.curve_splits = {10, 20, 30};
  s.grade_midtones.hue = 45;
  const Stages st = stages_of(s);
  EXPECT_TRUE(st.white_balance);
  EXPECT_FALSE(st.dehaze || st.tone || st.colour || st.detail || st.vignette || st.grain);

  const std::size_t w = 31, h = 17;
  std::vector<float> got = picture(w, h), want = got;
  develop(got, w, h, s, false);
  white_balance_exposure(want, w, s);
  final_clamp(want, w);
  EXPECT_EQ(got, want);
}

TEST(CameraRawDevelop, AlphaIsNeverWritten) {
  const std::size_t w = 40, h = 30;
  std::vector<float> buf = picture(w, h);
  for (std::size_t i = 3; i < buf.size(); i += 4) buf[i] = static_cast<float>(i % 7) / 7.0f - 0.1f;
  const std::vector<float> before = buf;
  develop(buf, w, h, everything(), true);
  for (std::size_t i = 3; i < buf.size(); i += 4) ASSERT_EQ(buf[i], before[i]);
}

TEST(CameraRawDevelop, EveryStageGivesTheSameBitsOnAnyThreadCount) {
  // Wide enough for several column strips and a subsampled guided filter.
  const std::size_t w = 620, h = 70;
  const CameraRaw all = everything();
  struct Case {
    const char* name;
    CameraRaw s;
  };
  std::vector<Case> cases = {{"all", all}};
  auto only = [&](const char* name, auto set) {
    CameraRaw s;
    set(s);
    cases.push_back({name, s});
  };
  only("white balance", [](CameraRaw& s) { s.temperature = 40; });
  only("dehaze", [](CameraRaw& s) { s.dehaze = 60; });
  only("tone", [](CameraRaw& s) { s.highlights = -50, s.clarity = 40, s.texture = 30; });
  only("colour", [](CameraRaw& s) { s.vibrance = 50, s.hsl_hue[0] = 40; });
  only("detail", [](CameraRaw& s) { s.noise_luminance = 40, s.noise_color = 50, s.sharpen_amount = 80, s.sharpen_masking = 40; });
  only("vignette", [](CameraRaw& s) { s.vignette_amount = 60; });
  only("grain", [](CameraRaw& s) { s.grain_amount = 60; });
  for (const Case& c : cases) {
    std::vector<float> one = picture(w, h), many = one;
    {
      par::ThreadLimit limit(1);
      develop(one, w, h, c.s, true);
    }
    develop(many, w, h, c.s, true);
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0) << c.name;
  }
}

TEST(CameraRawWhiteBalance, GainsKeepGreyLuminance) {
  struct Case {
    float temperature, tint;
    std::array<float, 3> gains;
  } cases[] = {{100, 0, {1.2868f, 0.9532f, 0.6196f}}, {0, 100, {1.2177f, 0.9133f, 1.2177f}}};
  for (const Case& c : cases) {
    CameraRaw s;
    s.temperature = c.temperature;
    s.tint = c.tint;
    const Px in = grey(0.5f);
    const Px out = develop_one(in, s);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(decode(out[k]) / decode(in[k]), c.gains[k], 1e-4f) << k;
    const float lin[3] = {decode(out[0]), decode(out[1]), decode(out[2])};
    EXPECT_NEAR(luma(lin), decode(0.5f), 1e-6f);
  }
}

TEST(CameraRawWhiteBalance, ExposureAndTheFinalClamp) {
  CameraRaw s;
  s.exposure = 1;
  const Px half = develop_one(grey(0.5f), s);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(half[k], 0.6858f, 1e-4f);
  EXPECT_GT(develop_one(grey(0.8f), s, true)[0], 1.0f);
  EXPECT_EQ(develop_one(grey(0.8f), s, false)[0], 1.0f);
  // Negative and NaN channels become 0 before re-encoding.
  const Px odd = develop_one({-0.3f, kNaN, 0.2f, 1}, s);
  EXPECT_EQ(odd[0], 0.0f);
  EXPECT_EQ(odd[1], 0.0f);
}

TEST(CameraRawTone, WorkedValues) {
  struct Case {
    const char* name;
    void (*set)(CameraRaw&);
    float in, out;
  } cases[] = {
      {"contrast darkens a quarter", [](CameraRaw& s) { s.contrast = 100; }, 0.25f, 0.1545f},
      {"contrast keeps black", [](CameraRaw& s) { s.contrast = 100; }, 0.0f, 0.0f},
      {"contrast keeps mid grey", [](CameraRaw& s) { s.contrast = 100; }, 0.5f, 0.5f},
      {"contrast keeps white", [](CameraRaw& s) { s.contrast = 100; }, 1.0f, 1.0f},
      {"blacks floor at zero", [](CameraRaw& s) { s.blacks = -100; }, 0.1f, 0.0f},
      {"excess above one passes", [](CameraRaw& s) { s.whites = 100; }, 1.6f, 1.85f},
  };
  for (const Case& c : cases) {
    CameraRaw s;
    c.set(s);
    const Px out = develop_one(grey(c.in), s);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out, 1e-4f) << c.name;
  }
  CameraRaw whites;
  whites.whites = 100;
  EXPECT_EQ(develop_one(grey(1.6f), whites, false)[0], 1.0f);
}

TEST(CameraRawTone, BlackPixelsChangeByAddition) {
  CameraRaw s;
  s.blacks = 100;
  const Px out = develop_one({0, 0, 0, 1}, s);
  EXPECT_GT(out[0], 0.0f);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(out[1], out[2]);
  // A coloured pixel is scaled, keeping its hue.
  const Px col = develop_one({0.4f, 0.2f, 0.1f, 1}, s);
  EXPECT_NEAR(col[0] / col[1], 2.0f, 1e-5f);
}

TEST(CameraRawTone, SmoothingBasesFollowTheImage) {
  // A dark half and a bright half: shadows lift the dark side, highlights
  // pull the bright side, far from the edge.
  const std::size_t w = 120, h = 40;
  std::vector<float> buf(w * h * 4);
  for (std::size_t i = 0; i < w * h; ++i) {
    const float v = (i % w) < w / 2 ? 0.1f : 0.9f;
    buf[4 * i] = buf[4 * i + 1] = buf[4 * i + 2] = v;
    buf[4 * i + 3] = 1;
  }
  CameraRaw s;
  s.shadows = 100;
  s.highlights = -100;
  develop(buf, w, h, s, false);
  EXPECT_GT(buf[(20 * w + 5) * 4], 0.1f);
  EXPECT_LT(buf[(20 * w + w - 5) * 4], 0.9f);
}

TEST(CameraRawColour, VibranceSaturationAndHsl) {
  // Saturation 0.2 at hue 200 (not skin); the chroma is the max-min spread.
  auto chroma = [](const Px& p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); };
  CameraRaw vib;
  vib.vibrance = 100;
  const Px dull = {0.4f, 0.4667f, 0.5f, 1};
  EXPECT_NEAR(chroma(develop_one(dull, vib)) / chroma(dull), 1.8f, 1e-3f);
  const Px skin = {0.5f, 0.4416667f, 0.4f, 1};  // hue 25, saturation 0.2
  EXPECT_NEAR(chroma(develop_one(skin, vib)) / chroma(skin), 1.4f, 1e-3f);
  const Px vivid = develop_one({1, 0, 0, 1}, vib);
  EXPECT_NEAR(vivid[0], 1.0f, 1e-6f);
  EXPECT_NEAR(vivid[1], 0.0f, 1e-6f);

  CameraRaw desat;
  desat.saturation = -100;
  const Px g = develop_one({0.7f, 0.2f, 0.1f, 1}, desat);
  const float l = 0.2126f * 0.7f + 0.7152f * 0.2f + 0.0722f * 0.1f;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], l, 1e-6f);

  CameraRaw red;
  red.hsl_hue[0] = 100;
  const Px turned = develop_one({1, 0, 0, 1}, red);
  EXPECT_NEAR(turned[1] / turned[0], 0.5f, 1e-5f);  // hue 30
  EXPECT_EQ(turned[2], 0.0f);
  EXPECT_NEAR(luma(turned.data()), 0.2126f, 1e-6f);
  // Hue 15 lies half in red, half in orange: half the shift, to 30.
  const Px at15 = develop_one({1, 0.25f, 0, 1}, red);
  EXPECT_NEAR(at15[1] / at15[0], 0.5f, 1e-5f);
  EXPECT_EQ(develop_one(grey(0.4f), red), grey(0.4f));

  CameraRaw blue;
  blue.hsl_lum[5] = -100;
  const Px b = develop_one({0, 0, 0.8f, 1}, blue);
  EXPECT_NEAR(b[2], 0.4f, 1e-6f);
}

TEST(CameraRawColour, HslBandWeightsSumToOne) {
  // With every band's hue at +100 any saturated colour turns by exactly 30
  // degrees, whatever band or pair of bands it falls in.
  CameraRaw s;
  s.hsl_hue.fill(100);
  for (int h = 0; h < 360; h += 7) {
    const float s6 = static_cast<float>(h) / 60.0f;
    const float x = 1.0f - std::fabs(std::fmod(s6, 2.0f) - 1.0f);
    const int sector = static_cast<int>(s6);
    const std::array<Px, 6> cols = {Px{1, x, 0, 1}, Px{x, 1, 0, 1}, Px{0, 1, x, 1},
                                    Px{0, x, 1, 1}, Px{x, 0, 1, 1}, Px{1, 0, x, 1}};
    const Px out = develop_one(cols[sector], s);
    const float mx = std::max({out[0], out[1], out[2]}), mn = std::min({out[0], out[1], out[2]});
    const float c = mx - mn;
    float hue;
    if (out[0] == mx)
      hue = std::fmod((out[1] - out[2]) / c + 6.0f, 6.0f) * 60.0f;
    else if (out[1] == mx)
      hue = ((out[2] - out[0]) / c + 2.0f) * 60.0f;
    else
      hue = ((out[0] - out[1]) / c + 4.0f) * 60.0f;
    const float want = std::fmod(static_cast<float>(h) + 30.0f, 360.0f);
    float diff = std::fabs(hue - want);
    diff = std::min(diff, 360.0f - diff);
    EXPECT_LT(diff, 0.01f) << h;
  }
}

TEST(CameraRawColour, CurvesTablesAndTheirEnds) {
  CameraRaw s;
  s.curve_shadows = 100;
  std::vector<Px> ramp;
  for (int i = 0; i <= 1023; ++i) ramp.push_back(grey(static_cast<float>(i) / 1023.0f));
  const auto out = develop_pixels(ramp, s);
  float best = 0.0f, at = 0.0f;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) {
      ASSERT_GE(out[i][0], out[i - 1][0]) << i;
    }
    if (out[i][0] - ramp[i][0] > best) best = out[i][0] - ramp[i][0], at = ramp[i][0];
  }
  EXPECT_NEAR(best, 0.141f, 1e-3f);
  EXPECT_NEAR(at, 0.206f, 2e-3f);
  EXPECT_EQ(out.front()[0], 0.0f);
  EXPECT_FLOAT_EQ(out.back()[0], 1.0f);
  // Out-of-range values shift by the table's end values.
  EXPECT_FLOAT_EQ(develop_one(grey(1.3f), s)[0], 1.3f);
  EXPECT_FLOAT_EQ(develop_one(grey(-0.2f), s)[0], -0.2f);

  // Splits beyond 5..95 act as 5 and 95.
  CameraRaw wide = s, narrow = s;
  wide.curve_splits = {0, 50, 100};
  narrow.curve_splits = {5, 50, 95};
  EXPECT_EQ(develop_pixels(ramp, wide), develop_pixels(ramp, narrow));

  CameraRaw diagonal;
  diagonal.point_curve = {{0, 0}, {255, 255}};
  EXPECT_TRUE(diagonal.is_identity());
  CameraRaw bent;
  bent.point_curve = {{0, 0}, {128, 140}, {255, 255}};
  EXPECT_GT(develop_one(grey(128.0f / 255.0f), bent)[0], 139.0f / 255.0f);
  bent.point_curve = {};
  bent.point_curve_green = {{0, 0}, {128, 140}, {255, 255}};
  const Px g = develop_one(grey(0.5f), bent);
  EXPECT_EQ(g[0], 0.5f);
  EXPECT_GT(g[1], 0.5f);
}

TEST(CameraRawColour, GradingWeightsAndLuma) {
  // Luminance 0.5 with the default blending: ws = wh = 0.3433, wm = 0.3134.
  struct Case {
    Wheel CameraRaw::*wheel;
    float weight;
  } cases[] = {{&CameraRaw::grade_shadows, 0.3433f},
               {&CameraRaw::grade_midtones, 0.3134f},
               {&CameraRaw::grade_highlights, 0.3433f},
               {&CameraRaw::grade_global, 1.0f}};
  for (const Case& c : cases) {
    CameraRaw s;
    (s.*c.wheel).lum = 100;
    EXPECT_NEAR(develop_one(grey(0.5f), s)[0], 0.5f * std::exp2(0.6f * c.weight), 2e-4f);
  }
  // A tint adds colour but no luma; a hue of -30 is 330.
  CameraRaw tint, wrapped;
  tint.grade_global = {330, 100, 0};
  wrapped.grade_global = {-30, 100, 0};
  const Px in = {0.3f, 0.5f, 0.2f, 1};
  const Px out = develop_one(in, tint);
  EXPECT_NEAR(luma(out.data()), luma(in.data()), 1e-6f);
  EXPECT_NE(out, in);
  EXPECT_EQ(develop_one(in, wrapped), out);
}

TEST(CameraRawDetail, NoiseReductionRadius) {
  struct Case {
    float amount, ps;
    std::uint32_t radius;
  } cases[] = {{0, 1, 1}, {16, 1, 1}, {17, 1, 2}, {50, 1, 3}, {100, 1, 4}, {100, 0.25f, 1}, {50, 0.25f, 1}};
  for (const Case& c : cases) EXPECT_EQ(luminance_noise_radius(c.amount, c.ps), c.radius) << c.amount << " " << c.ps;
}

TEST(CameraRawDetail, SharpeningIsBoundedAndMovesChannelsAlike) {
  const std::size_t w = 64, h = 48;
  CameraRaw s;
  s.sharpen_amount = 100;
  const auto [before, buf] = develop_picture(w, h, s);
  float most = 0.0f;
  for (std::size_t i = 0; i < w * h; ++i) {
    const float* a = before.data() + 4 * i;
    const float* b = buf.data() + 4 * i;
    const float d = luma(b) - luma(a);
    most = std::max(most, std::fabs(d));
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(b[c] - a[c], d, 5e-6f) << i;
  }
  EXPECT_LE(most, 0.07875f + 1e-6f);
  EXPECT_GT(most, 0.05f);
}

TEST(CameraRawDetail, ReversedSharpeningLimitsArePinned) {
  // Detail -50 puts the limit t at -0.12: the clamp settles on its upper
  // bound -0.12 everywhere, so every luminance moves by -0.12 x 0.25 x 1.2.
  const std::size_t w = 24, h = 16;
  CameraRaw s;
  s.sharpen_amount = 100;
  s.sharpen_detail = -50;
  const auto [before, buf] = develop_picture(w, h, s);
  for (std::size_t i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(buf[4 * i + c]));
    ASSERT_NEAR(luma(buf.data() + 4 * i) - luma(before.data() + 4 * i), -0.036f, 1e-5f) << i;
  }
}

TEST(CameraRawDetail, NoiseReductionSmooths) {
  const std::size_t w = 50, h = 40;
  CameraRaw s;
  s.noise_luminance = 100;
  s.noise_luminance_detail = 0;
  s.noise_color = 100;
  s.noise_color_detail = 0;
  const auto [before, buf] = develop_picture(w, h, s);
  // Neighbour differences of luminance and of red minus luminance.
  auto roughness = [&](const std::vector<float>& b, bool chroma) {
    auto at = [&](std::size_t i) {
      const float y = luma(b.data() + 4 * i);
      return chroma ? b[4 * i] - y : y;
    };
    double r = 0;
    for (std::size_t i = 1; i < w * h; ++i) r += std::fabs(at(i) - at(i - 1));
    return r;
  };
  EXPECT_LT(roughness(buf, false), roughness(before, false));
  EXPECT_LT(roughness(buf, true), 0.3 * roughness(before, true));
}

TEST(CameraRawDetail, NoiseDetailKeepsItsShareOfTheRemovedDetail) {
  // What reduction removes at detail 0, detail 100 removes only in part:
  // half of the luminance detail is kept, 30 % of the chroma detail.
  const std::size_t w = 40, h = 30;
  struct Case {
    const char* name;
    float CameraRaw::*amount;
    float CameraRaw::*detail;
    bool chroma;
    float kept;
  } cases[] = {{"luminance", &CameraRaw::noise_luminance, &CameraRaw::noise_luminance_detail, false, 0.5f},
               {"colour", &CameraRaw::noise_color, &CameraRaw::noise_color_detail, true, 0.3f}};
  for (const Case& c : cases) {
    auto removed = [&](float detail) {
      CameraRaw s;
      s.*c.amount = 60;
      s.*c.detail = detail;
      const auto [before, after] = develop_picture(w, h, s);
      std::vector<float> out(w * h);
      for (std::size_t i = 0; i < w * h; ++i) {
        const float* a = before.data() + 4 * i;
        const float* b = after.data() + 4 * i;
        out[i] = c.chroma ? (a[0] - luma(a)) - (b[0] - luma(b)) : luma(a) - luma(b);
      }
      return out;
    };
    const auto all = removed(0), part = removed(100);
    for (std::size_t i = 0; i < w * h; ++i) ASSERT_NEAR(part[i], (1.0f - c.kept) * all[i], 2e-6f) << c.name << " " << i;
  }
}

TEST(CameraRawVignette, TransitionBetweenItsBounds) {
  // Midpoint 50 and feather 50: untouched up to distance 0.45 from the
  // centre (in semi-axes), full weight from 0.82, along the middle row.
  const std::size_t w = 201, h = 101;
  std::vector<float> buf(w * h * 4, 0.5f);
  CameraRaw s;
  s.vignette_amount = -100;
  develop(buf, w, h, s, true);
  const float cx = 100.5f;
  for (std::size_t x = 0; x < w; ++x) {
    const float dist = std::fabs(static_cast<float>(x) + 0.5f - cx) / cx;
    const float v = buf[(50 * w + x) * 4];
    if (dist <= 0.449f) {
      EXPECT_EQ(v, 0.5f) << x;
    }
    if (dist >= 0.821f) {
      EXPECT_NEAR(v, 0.125f, 1e-6f) << x;
    }
    if (dist > 0.46f && dist < 0.81f) {
      EXPECT_LT(v, 0.5f) << x;
      EXPECT_GT(v, 0.125f) << x;
    }
  }
}

TEST(CameraRawVignette, CornersCentreAndStyles) {
  const std::size_t w = 21, h = 15;
  auto run = [&](const CameraRaw& s, float v) {
    std::vector<float> buf(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) buf[4 * i] = buf[4 * i + 1] = buf[4 * i + 2] = v, buf[4 * i + 3] = 1;
    develop(buf, w, h, s, true);
    return std::pair{buf[0], buf[((h / 2) * w + w / 2) * 4]};
  };
  struct Case {
    const char* name;
    float amount, highlights;
    const char* style;
    float in, corner;
  } cases[] = {
      {"darkened corner", -100, 0, "highlightPriority", 0.5f, 0.125f},
      {"highlights kept", -100, 100, "highlightPriority", 1.0f, 1.0f},
      {"overlay black", -100, 0, "paintOverlay", 0.5f, 0.0f},
      {"overlay white", 100, 0, "paintOverlay", 0.5f, 1.0f},
      {"overlay in other case", -100, 0, "PaintOverlay", 0.5f, 0.125f},
      {"colour priority shifts", -100, 0, "colorPriority", 0.5f, 0.125f},
  };
  for (const Case& c : cases) {
    CameraRaw s;
    s.vignette_amount = c.amount;
    s.vignette_highlights = c.highlights;
    s.vignette_style = c.style;
    const auto [corner, centre] = run(s, c.in);
    EXPECT_NEAR(corner, c.corner, 1e-5f) << c.name;
    EXPECT_EQ(centre, c.in) << c.name;
  }
}

TEST(CameraRawGrain, BoundedDeterministicAndSeeded) {
  const std::size_t w = 80, h = 60;
  auto run = [&](float v, std::uint32_t seed) {
    std::vector<float> buf(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) buf[4 * i] = buf[4 * i + 1] = buf[4 * i + 2] = v, buf[4 * i + 3] = 1;
    CameraRaw s;
    s.grain_amount = 100;
    s.seed = seed;
    develop(buf, w, h, s, true);
    return buf;
  };
  struct Case {
    float v, bound;
  } cases[] = {{0.5f, 0.12f}, {0.0f, 0.048f}, {1.0f, 0.048f}};
  for (const Case& c : cases) {
    const auto out = run(c.v, 3);
    float most = 0;
    for (std::size_t i = 0; i < w * h; ++i) {
      const float d = out[4 * i] - c.v;
      ASSERT_LE(std::fabs(d), c.bound + 1e-6f);
      most = std::max(most, std::fabs(d));
      ASSERT_EQ(out[4 * i], out[4 * i + 1]);
    }
    EXPECT_GT(most, 0.5f * c.bound) << c.v;
  }
  EXPECT_EQ(run(0.5f, 3), run(0.5f, 3));
  EXPECT_NE(run(0.5f, 3), run(0.5f, 4));
}

TEST(CameraRawDehaze, TransmissionAndAtmosphereLimits) {
  const std::size_t w = 60, h = 40;
  for (float amount : {100.0f, -100.0f}) {
    CameraRaw s;
    s.dehaze = amount;
    const auto [before, buf] = develop_picture(w, h, s);
    // The atmospheric light is at least 0.2 per channel; a grey picture
    // of mid values has it near its brightest cells.
    for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_TRUE(std::isfinite(buf[i]));
    EXPECT_NE(buf, before) << amount;
  }
  // Adding haze pulls every value towards one light: the spread shrinks.
  CameraRaw s;
  s.dehaze = -100;
  const auto [before, hazy] = develop_picture(w, h, s);
  auto spread = [&](const std::vector<float>& b) {
    float lo = 1e9f, hi = -1e9f;
    for (std::size_t i = 0; i < w * h; ++i) lo = std::min(lo, b[4 * i]), hi = std::max(hi, b[4 * i]);
    return hi - lo;
  };
  EXPECT_LE(spread(hazy), 0.75f * spread(before) + 1e-5f);
}

}  // namespace camera_raw_develop_test
