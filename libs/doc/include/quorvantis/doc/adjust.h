#pragma once
// Adjustment layers: an `Adjustment` names one of seventeen adjustment kinds
// and holds that kind's settings. The record stores any float it is given;
// ranges are enforced by the command readers and the pixel math clamps where
// it needs to.
//
// A default-constructed kind holds the values a new adjustment of that kind
// starts from.
//
// JSON: {"Kind": {fields}} (Invert alone is the string "Invert"), read by
// the rules of buffered content wherever it is stored: a kind's fields may
// also be an array in field order, Invert may carry null or {}, and surplus
// array elements are reported "in sequence". Printed form (hashed into
// the compositors' layer identities): `Levels { master: LevelsChannel { ... }, ... }`.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/base/shared_block.h"
#include "quorvantis/doc/read_rules.h"

namespace quorvantis::doc::adjust {

using base::field;

enum class ToneSpace : std::uint8_t { Rgb, Cmyk, Lab };
inline constexpr std::array<std::string_view, 3> kToneSpaceNames{"Rgb", "Cmyk", "Lab"};
constexpr std::span<const std::string_view> enum_names(ToneSpace) { return kToneSpaceNames; }
constexpr base::json::ReadRules read_rules(base::Tag<ToneSpace>) { return kNullNamed; }

// One channel of Levels. The four levels are fractions of full scale; gamma
// is the midtone exponent. The default is the identity channel.
struct LevelsChannel {
  float in_black = 0.0f;
  float in_white = 1.0f;
  float gamma = 1.0f;
  float out_black = 0.0f;
  float out_white = 1.0f;

  bool operator==(const LevelsChannel&) const = default;

  static constexpr std::string_view type_name = "LevelsChannel";
  static constexpr auto fields() {
    return std::tuple{field("in_black", &LevelsChannel::in_black), field("in_white", &LevelsChannel::in_white),
                      field("gamma", &LevelsChannel::gamma), field("out_black", &LevelsChannel::out_black),
                      field("out_white", &LevelsChannel::out_white)};
  }
};

// One point of a curve, fractions 0..1. Also the point of duotone ink curves
// and of layer-effect contours.
struct CurvePoint {
  float input = 0.0f;
  float output = 0.0f;

  bool operator==(const CurvePoint&) const = default;

  static constexpr std::string_view type_name = "CurvePoint";
  static constexpr auto fields() {
    return std::tuple{field("input", &CurvePoint::input), field("output", &CurvePoint::output)};
  }
};

// The two points (0, 0) and (1, 1).
inline std::vector<CurvePoint> identity_curve() { return {{0.0f, 0.0f}, {1.0f, 1.0f}}; }

// One colour range of Hue/Saturation: hue in degrees, saturation and
// lightness in percent, and four hue bounds in degrees (start of effect,
// start of full effect, end of full effect, end of effect).
struct HueRange {
  float hue = 0.0f;
  float saturation = 0.0f;
  float lightness = 0.0f;
  std::array<float, 4> bounds{-45.0f, -15.0f, 15.0f, 45.0f};

  // The bounds unwrapped so that they never decrease, span at most 359
  // degrees and centre the full-effect span in [-30, 330). Any non-finite
  // bound gives the reds' default bounds.
  static std::array<float, 4> canonical_bounds(std::array<float, 4> bounds);

  bool operator==(const HueRange&) const = default;

  static constexpr std::string_view type_name = "HueRange";
  static constexpr auto fields() {
    return std::tuple{field("hue", &HueRange::hue), field("saturation", &HueRange::saturation),
                      field("lightness", &HueRange::lightness), field("bounds", &HueRange::bounds)};
  }
};

// Reds, yellows, greens, cyans, blues, magentas with no change.
constexpr std::array<HueRange, 6> standard_hue_ranges() {
  return {{{0, 0, 0, {-45, -15, 15, 45}},
           {0, 0, 0, {15, 45, 75, 105}},
           {0, 0, 0, {75, 105, 135, 165}},
           {0, 0, 0, {135, 165, 195, 225}},
           {0, 0, 0, {195, 225, 255, 285}},
           {0, 0, 0, {255, 285, 315, 345}}}};
}

struct BrightnessContrast {
  float brightness = 0.0f;
  float contrast = 0.0f;
  bool legacy = false;

  bool operator==(const BrightnessContrast&) const = default;

  static constexpr std::string_view type_name = "BrightnessContrast";
  static constexpr auto fields() {
    return std::tuple{field("brightness", &BrightnessContrast::brightness),
                      field("contrast", &BrightnessContrast::contrast), field("legacy", &BrightnessContrast::legacy)};
  }
};

// `per_channel` are the three colour channels of `space`; `black` is the
// fourth channel of a CMYK space.
struct Levels {
  LevelsChannel master;
  std::array<LevelsChannel, 3> per_channel{};
  ToneSpace space = ToneSpace::Rgb;
  LevelsChannel black;

  bool operator==(const Levels&) const = default;

  static constexpr std::string_view type_name = "Levels";
  static constexpr auto fields() {
    return std::tuple{field("master", &Levels::master), field("per_channel", &Levels::per_channel),
                      field("space", &Levels::space).or_default(), field("black", &Levels::black).or_default()};
  }
};

// An empty curve and the two identity points both mean no change.
struct Curves {
  std::vector<CurvePoint> master = identity_curve();
  std::array<std::vector<CurvePoint>, 3> per_channel{identity_curve(), identity_curve(), identity_curve()};
  ToneSpace space = ToneSpace::Rgb;
  std::vector<CurvePoint> black = identity_curve();

  bool operator==(const Curves&) const = default;

  static constexpr std::string_view type_name = "Curves";
  static constexpr auto fields() {
    return std::tuple{field("master", &Curves::master), field("per_channel", &Curves::per_channel),
                      field("space", &Curves::space).or_default(), field("black", &Curves::black).or_default()};
  }
};

struct Exposure {
  float exposure = 0.0f;
  float offset = 0.0f;
  float gamma = 1.0f;

  bool operator==(const Exposure&) const = default;

  static constexpr std::string_view type_name = "Exposure";
  static constexpr auto fields() {
    return std::tuple{field("exposure", &Exposure::exposure), field("offset", &Exposure::offset),
                      field("gamma", &Exposure::gamma)};
  }
};

struct Vibrance {
  float vibrance = 0.0f;
  float saturation = 0.0f;

  bool operator==(const Vibrance&) const = default;

  static constexpr std::string_view type_name = "Vibrance";
  static constexpr auto fields() {
    return std::tuple{field("vibrance", &Vibrance::vibrance), field("saturation", &Vibrance::saturation)};
  }
};

struct HueSaturation {
  float hue = 0.0f;
  float saturation = 0.0f;
  float lightness = 0.0f;
  bool colorize = false;
  std::array<HueRange, 6> ranges = standard_hue_ranges();

  bool operator==(const HueSaturation&) const = default;

  static constexpr std::string_view type_name = "HueSaturation";
  static constexpr auto fields() {
    return std::tuple{field("hue", &HueSaturation::hue), field("saturation", &HueSaturation::saturation),
                      field("lightness", &HueSaturation::lightness), field("colorize", &HueSaturation::colorize),
                      field("ranges", &HueSaturation::ranges).or_default(+[] { return standard_hue_ranges(); })};
  }
};

// Each tone holds cyan–red, magenta–green, yellow–blue.
struct ColorBalance {
  std::array<float, 3> shadows{};
  std::array<float, 3> midtones{};
  std::array<float, 3> highlights{};
  bool preserve_luminosity = true;

  bool operator==(const ColorBalance&) const = default;

  static constexpr std::string_view type_name = "ColorBalance";
  static constexpr auto fields() {
    return std::tuple{field("shadows", &ColorBalance::shadows), field("midtones", &ColorBalance::midtones),
                      field("highlights", &ColorBalance::highlights),
                      field("preserve_luminosity", &ColorBalance::preserve_luminosity)};
  }
};

// Weights of reds, yellows, greens, cyans, blues, magentas in percent; an
// optional RGB tint.
struct BlackWhite {
  std::array<float, 6> weights{40.0f, 60.0f, 40.0f, 60.0f, 20.0f, 80.0f};
  std::optional<std::array<float, 3>> tint;

  bool operator==(const BlackWhite&) const = default;

  static constexpr std::string_view type_name = "BlackWhite";
  static constexpr auto fields() {
    return std::tuple{field("weights", &BlackWhite::weights), field("tint", &BlackWhite::tint).missing_is_none()};
  }
};

// The tint a Black & White adjustment takes when one is switched on without a colour.
inline constexpr std::array<float, 3> kDefaultBlackWhiteTint{0.882f, 0.827f, 0.702f};

struct PhotoFilter {
  std::array<float, 3> color{236.0f / 255.0f, 138.0f / 255.0f, 0.0f};
  float density = 0.25f;
  bool preserve_luminosity = true;

  bool operator==(const PhotoFilter&) const = default;

  static constexpr std::string_view type_name = "PhotoFilter";
  static constexpr auto fields() {
    return std::tuple{field("color", &PhotoFilter::color), field("density", &PhotoFilter::density),
                      field("preserve_luminosity", &PhotoFilter::preserve_luminosity)};
  }
};

// Rows: red, green, blue outputs; columns: red, green, blue weights and a
// constant. With `monochrome` row 0 is the grey mix of all three outputs.
struct ChannelMixer {
  std::array<std::array<float, 4>, 3> matrix{{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}}};
  bool monochrome = false;

  bool operator==(const ChannelMixer&) const = default;

  static constexpr std::string_view type_name = "ChannelMixer";
  static constexpr auto fields() {
    return std::tuple{field("matrix", &ChannelMixer::matrix), field("monochrome", &ChannelMixer::monochrome)};
  }
};

// The grey row a Channel Mixer takes when monochrome is switched on without one.
inline constexpr std::array<float, 4> kDefaultMonochromeRow{0.4f, 0.4f, 0.2f, 0.0f};

// A 3-D lookup table of `size`³ RGB triples, red varying fastest. The table
// is shared by every copy and never changed after it is built.
struct ColorLookup {
  std::string name;
  base::SharedBlock<std::vector<float>> lut;
  std::uint32_t size = 0;
  bool tetrahedral = false;
  bool dither = false;

  bool operator==(const ColorLookup&) const = default;

  static constexpr std::string_view type_name = "ColorLookup";
  static constexpr auto fields() {
    return std::tuple{field("name", &ColorLookup::name), field("lut", &ColorLookup::lut).missing_is_none(),
                      field("size", &ColorLookup::size), field("tetrahedral", &ColorLookup::tetrahedral).or_default(),
                      field("dither", &ColorLookup::dither).or_default()};
  }
};

struct Invert {
  bool operator==(const Invert&) const = default;
};

struct Posterize {
  std::uint32_t levels = 4;

  bool operator==(const Posterize&) const = default;

  static constexpr std::string_view type_name = "Posterize";
  static constexpr auto fields() { return std::tuple{field("levels", &Posterize::levels)}; }
};

struct Threshold {
  float level = 128.0f / 255.0f;

  bool operator==(const Threshold&) const = default;

  static constexpr std::string_view type_name = "Threshold";
  static constexpr auto fields() { return std::tuple{field("level", &Threshold::level)}; }
};

// Location 0..1 and RGB colour 0..1.
using GradientMapStop = std::pair<float, std::array<float, 3>>;

struct GradientMap {
  std::vector<GradientMapStop> stops{{0.0f, {0.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 1.0f, 1.0f}}};
  bool reverse = false;
  bool dither = false;

  bool operator==(const GradientMap&) const = default;

  static constexpr std::string_view type_name = "GradientMap";
  static constexpr auto fields() {
    return std::tuple{field("stops", &GradientMap::stops), field("reverse", &GradientMap::reverse),
                      field("dither", &GradientMap::dither).or_default()};
  }
};

// Rows: reds, yellows, greens, cyans, blues, magentas, whites, neutrals,
// blacks; each cyan, magenta, yellow, black in percent.
struct SelectiveColor {
  bool relative = true;
  std::array<std::array<float, 4>, 9> adjustments{};

  bool operator==(const SelectiveColor&) const = default;

  static constexpr std::string_view type_name = "SelectiveColor";
  static constexpr auto fields() {
    return std::tuple{field("relative", &SelectiveColor::relative),
                      field("adjustments", &SelectiveColor::adjustments)};
  }
};

// A PSD adjustment block without a kind of its own, kept to be written back.
struct Unsupported {
  std::string psd_key;
  std::vector<std::uint8_t> raw;

  bool operator==(const Unsupported&) const = default;

  static constexpr std::string_view type_name = "Unsupported";
  static constexpr auto fields() {
    return std::tuple{field("psd_key", &Unsupported::psd_key), field("raw", &Unsupported::raw)};
  }
};

// Equality follows IEEE: a NaN field makes two records unequal, -0 equals +0.
using Adjustment = std::variant<BrightnessContrast, Levels, Curves, Exposure, Vibrance, HueSaturation, ColorBalance,
                                BlackWhite, PhotoFilter, ChannelMixer, ColorLookup, Invert, Posterize, Threshold,
                                GradientMap, SelectiveColor, Unsupported>;

constexpr base::VariantInfo<17> variant_info(base::Tag<Adjustment>) {
  using base::AltKind;
  return {"Adjustment",
          {{{"BrightnessContrast", AltKind::Struct},
            {"Levels", AltKind::Struct},
            {"Curves", AltKind::Struct},
            {"Exposure", AltKind::Struct},
            {"Vibrance", AltKind::Struct},
            {"HueSaturation", AltKind::Struct},
            {"ColorBalance", AltKind::Struct},
            {"BlackWhite", AltKind::Struct},
            {"PhotoFilter", AltKind::Struct},
            {"ChannelMixer", AltKind::Struct},
            {"ColorLookup", AltKind::Struct},
            {"Invert", AltKind::Unit},
            {"Posterize", AltKind::Struct},
            {"Threshold", AltKind::Struct},
            {"GradientMap", AltKind::Struct},
            {"SelectiveColor", AltKind::Struct},
            {"Unsupported", AltKind::Struct}}}};
}
// Wherever it is stored, an adjustment reads by the rules of buffered
// content: array bodies, {} for Invert and for a tone space, and surplus
// elements counted "in sequence".
constexpr base::json::ReadRules read_rules(base::Tag<Adjustment>) { return kNullNamedBuffered; }

}  // namespace quorvantis::doc::adjust

// Readers and writers compiled once, in adjust.cpp.
#define QV_DOC_ADJUST_JSON(X) X(quorvantis::doc::adjust::Adjustment)
QV_DOC_ADJUST_JSON(QV_JSON_EXTERN)
