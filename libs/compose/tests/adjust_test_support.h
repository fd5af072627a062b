#pragma once
// Helpers shared by the adjust_*_test.cpp files: run an adjustment on a few
// pixels, and one record of every kind that changes pixels.

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/compose/adjust.h"

namespace quorvantis::compose::adjust::test {

namespace da = doc::adjust;

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// The document values of an adjustment call.
struct Doc {
  bool power_law = false;
  std::optional<SampleType> depth;
  float doc_gamma = 1.732f;
};
inline constexpr Doc kRgb8{false, SampleType::U8, 1.732f};
inline constexpr Doc kRgb16{false, SampleType::U16, 1.732f};
inline constexpr Doc kFloat{true, SampleType::F32, 1.0f};
inline constexpr Doc kNoDepth{false, std::nullopt, 1.732f};

// Applies to RGBA floats laid out in `rect` (one row starting at 0, 0 when
// not given) and returns them.
inline std::vector<float> run(const Adjustment& a, std::vector<float> rgba, const Doc& doc = kNoDepth,
                              std::optional<geom::Rect> rect = std::nullopt) {
  const auto n = static_cast<std::int32_t>(rgba.size() / 4);
  apply_depth(a, Pixels{rect.value_or(geom::Rect{0, 0, n, 1}), rgba}, doc.power_law, doc.depth, doc.doc_gamma);
  return rgba;
}

// One opaque pixel.
inline Rgb run1(const Adjustment& a, const Rgb& c, const Doc& doc = kNoDepth) {
  const auto out = run(a, {c[0], c[1], c[2], 1.0f}, doc);
  return {out[0], out[1], out[2]};
}

inline void expect_near(const Rgb& a, const Rgb& b, float tolerance) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << i;
}

// One adjustment of one opaque pixel and the colour it must give.
struct Example {
  std::string name;
  Adjustment adjustment;
  Doc doc;
  Rgb in;
  Rgb expected;
  float tolerance = 2e-6f;
};

inline void expect_examples(std::span<const Example> examples) {
  for (const Example& e : examples) {
    SCOPED_TRACE(e.name);
    expect_near(run1(e.adjustment, e.in, e.doc), e.expected, e.tolerance);
  }
}

inline std::shared_ptr<const std::vector<float>> shared(std::vector<float> values) {
  return std::make_shared<const std::vector<float>>(std::move(values));
}

// A size^3 table holding f(r, g, b) at every grid point.
template <class F>
std::vector<float> grid(std::uint32_t size, F f) {
  std::vector<float> t;
  const float last = static_cast<float>(size - 1);
  for (std::uint32_t b = 0; b < size; ++b)
    for (std::uint32_t g = 0; g < size; ++g)
      for (std::uint32_t r = 0; r < size; ++r) {
        const Rgb c = f(static_cast<float>(r) / last, static_cast<float>(g) / last, static_cast<float>(b) / last);
        t.insert(t.end(), c.begin(), c.end());
      }
  return t;
}

// Which results a kind promises for any input.
enum class Range { Any, UnitOrNaN, Unit, Binary };

struct Kind {
  std::string name;
  Adjustment adjustment;
  Range range;
};

// One record of every kind (and every tone space), each changing pixels.
inline std::vector<Kind> every_kind() {
  std::array<HueRange, 6> ranges = da::standard_hue_ranges();
  ranges[0].saturation = 40.0f;
  ranges[3].hue = -30.0f;
  const da::LevelsChannel lift{0.1f, 0.9f, 1.5f, 0.05f, 0.95f};
  const std::vector<CurvePoint> s_curve{{0.0f, 0.0f}, {0.25f, 0.2f}, {0.75f, 0.8f}, {1.0f, 1.0f}};
  auto cube = shared(grid(3, [](float r, float g, float b) { return Rgb{b, r, g}; }));
  return {
      {"BrightnessContrast", da::BrightnessContrast{20.0f, 30.0f, false}, Range::UnitOrNaN},
      {"BrightnessContrastLegacy", da::BrightnessContrast{20.0f, 30.0f, true}, Range::UnitOrNaN},
      {"LevelsRgb", da::Levels{lift, {lift, lift, lift}, da::ToneSpace::Rgb, lift}, Range::Any},
      {"LevelsCmyk", da::Levels{lift, {lift, lift, lift}, da::ToneSpace::Cmyk, lift}, Range::UnitOrNaN},
      {"LevelsLab", da::Levels{lift, {lift, lift, lift}, da::ToneSpace::Lab, lift}, Range::UnitOrNaN},
      {"CurvesRgb", da::Curves{s_curve, {s_curve, s_curve, s_curve}, da::ToneSpace::Rgb, s_curve}, Range::Any},
      {"CurvesCmyk", da::Curves{s_curve, {s_curve, s_curve, s_curve}, da::ToneSpace::Cmyk, s_curve},
       Range::UnitOrNaN},
      {"CurvesLab", da::Curves{s_curve, {s_curve, s_curve, s_curve}, da::ToneSpace::Lab, s_curve},
       Range::UnitOrNaN},
      {"Exposure", da::Exposure{1.0f, 0.05f, 1.2f}, Range::UnitOrNaN},
      {"Vibrance", da::Vibrance{50.0f, 20.0f}, Range::Any},
      {"HueSaturation", da::HueSaturation{30.0f, 10.0f, 5.0f, false, ranges}, Range::Any},
      {"HueSaturationColorize", da::HueSaturation{200.0f, 50.0f, -10.0f, true, ranges}, Range::Any},
      {"ColorBalance", da::ColorBalance{{10, 0, -10}, {20, 5, 0}, {0, -30, 40}, true}, Range::UnitOrNaN},
      {"BlackWhite", da::BlackWhite{{40, 60, 40, 60, 20, 80}, std::array<float, 3>{1.0f, 0.5f, 0.0f}},
       Range::UnitOrNaN},
      {"PhotoFilter", da::PhotoFilter{}, Range::UnitOrNaN},
      {"ChannelMixer", da::ChannelMixer{{{{0.5f, 0.5f, 0.0f, 0.1f}, {0, 1, 0, 0}, {0.2f, 0.2f, 0.6f, 0}}}, false},
       Range::UnitOrNaN},
      {"ChannelMixerMono", da::ChannelMixer{{{{0.4f, 0.4f, 0.2f, 0.0f}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, true},
       Range::UnitOrNaN},
      {"ColorLookup", da::ColorLookup{"swap", cube, 3, false, false}, Range::Any},
      {"ColorLookupDither", da::ColorLookup{"swap", cube, 3, true, true}, Range::UnitOrNaN},
      {"Invert", da::Invert{}, Range::Any},
      {"Posterize", da::Posterize{3}, Range::Unit},
      {"Threshold", da::Threshold{0.5f}, Range::Binary},
      {"GradientMap", da::GradientMap{{{0.0f, {0.1f, 0.0f, 0.3f}}, {0.6f, {1.0f, 0.5f, 0.0f}}}, true, false},
       Range::Any},
      {"GradientMapDither", da::GradientMap{{{0.0f, {0.1f, 0.0f, 0.3f}}, {0.6f, {1.0f, 0.5f, 0.0f}}}, false, true},
       Range::UnitOrNaN},
      {"SelectiveColor",
       da::SelectiveColor{false, {{{10, 0, 0, 5}, {0, 20, 0, 0}, {0, 0, 30, 0}, {-10, 0, 0, 0}, {0, -20, 0, 0},
                                   {0, 0, -30, 0}, {5, 5, 5, 5}, {0, 0, 0, 10}, {0, 0, 0, -10}}}},
       Range::UnitOrNaN},
  };
}

}  // namespace quorvantis::compose::adjust::test
