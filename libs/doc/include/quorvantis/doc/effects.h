#pragma once
// Layer styles: a layer's `Effects` holds an ordered list of `Effect`s of ten
// kinds with their paints, gradients and contours, and the document holds the
// `GlobalLight` that shadows and bevels may follow.
//
// The records are plain values: they clamp and validate nothing and carry no
// factory values (those belong to the layer-style commands). Fractions are
// 0..1, lengths document pixels, angles degrees.
//
// JSON: objects keyed by the field names in declaration order, or arrays of
// the field values; enumerations by name; an effect is {"Kind": body}.
// Unknown keys are skipped; every key is required except where a field says
// otherwise. In buffered content (the children of a group layer stored as an
// array) a kind's fields may also come as an array, an enumeration may carry
// {} as its value, and surplus array elements are counted "in sequence".
//
// Equality is field by field with IEEE floats (NaN never equal, -0 == +0).
// The printed form, e.g. `FxCommon { enabled: true, blend: Normal, opacity:
// 1.0 }`, fingerprints a style in the compositors' caches, so it differs
// whenever any field differs.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/record.h"
#include "quorvantis/color/blend.h"
#include "quorvantis/color/color.h"
#include "quorvantis/doc/adjust.h"
#include "quorvantis/doc/gradient_style.h"
#include "quorvantis/doc/read_rules.h"
#include "quorvantis/doc/shared_bytes.h"

namespace quorvantis::doc::effects {

using base::field;
using color::BlendMode;
using color::Color;

// ---------------------------------------------------------------------------
// Shared fields

// On/off flag, blend mode and opacity (0..1) of nine of the ten kinds.
struct FxCommon {
  bool enabled = false;
  BlendMode blend{};
  float opacity = 0.0f;

  bool operator==(const FxCommon&) const = default;

  static constexpr std::string_view type_name = "FxCommon";
  static constexpr auto read_rules = kNullNamed;
  static constexpr auto fields() {
    return std::tuple{field("enabled", &FxCommon::enabled), field("blend", &FxCommon::blend),
                      field("opacity", &FxCommon::opacity)};
  }
};

// The document's light, in degrees; followed by shadows and bevels whose
// `use_global_light` is set. A new document starts at 120 and 30.
struct GlobalLight {
  float angle = 120.0f;
  float altitude = 30.0f;

  bool operator==(const GlobalLight&) const = default;

  static constexpr std::string_view type_name = "GlobalLight";
  static constexpr auto read_rules = kNullNamed;
  static constexpr auto fields() {
    return std::tuple{field("angle", &GlobalLight::angle), field("altitude", &GlobalLight::altitude)};
  }
};

// ---------------------------------------------------------------------------
// Paints, gradients and contours

// An effect's gradient (a type of its own, not a fill layer's gradient).
// Stops keep their stored order; they are neither sorted nor checked.
struct Gradient {
  color::ColorStops stops;                          // (position, colour)
  std::vector<std::pair<float, float>> opacity_stops;  // (position, opacity)
  GradientStyle style = GradientStyle::Linear;
  float angle = 0.0f;  // degrees counter-clockwise from the rightward direction
  float scale = 0.0f;  // 1 = 100 %
  bool reverse = false;
  bool align = false;  // align-with-layer flag carried for PSD round trips
  std::pair<float, float> offset{};  // centre offset in frame widths and heights

  bool operator==(const Gradient&) const = default;

  static constexpr std::string_view type_name = "Gradient";
  static constexpr auto fields() {
    return std::tuple{field("stops", &Gradient::stops),   field("opacity_stops", &Gradient::opacity_stops),
                      field("style", &Gradient::style),   field("angle", &Gradient::angle),
                      field("scale", &Gradient::scale),   field("reverse", &Gradient::reverse),
                      field("align", &Gradient::align),   field("offset", &Gradient::offset)};
  }
};

// A document pattern, found by identifier and then by name; `scale` 1 = 100 %.
struct PatternPaint {
  std::string name;
  std::string id;
  float scale = 0.0f;

  bool operator==(const PatternPaint&) const = default;

  static constexpr std::string_view type_name = "Pattern";
  static constexpr auto fields() {
    return std::tuple{field("name", &PatternPaint::name), field("id", &PatternPaint::id),
                      field("scale", &PatternPaint::scale)};
  }
};

// What a glow or a stroke is filled with.
using FxPaint = std::variant<Color, Gradient, PatternPaint>;

constexpr base::VariantInfo<3> variant_info(base::Tag<FxPaint>) {
  using base::AltKind;
  return {"FxPaint", {{{"Color", AltKind::Newtype}, {"Gradient", AltKind::Newtype}, {"Pattern", AltKind::Struct}}}};
}

// The identity curve.
struct LinearContour {
  bool operator==(const LinearContour&) const = default;
};

// The curve through `points` (kept in their order); `name` only labels it.
struct CustomContour {
  std::string name;
  std::vector<adjust::CurvePoint> points;

  bool operator==(const CustomContour&) const = default;

  static constexpr std::string_view type_name = "Custom";
  static constexpr auto fields() {
    return std::tuple{field("name", &CustomContour::name), field("points", &CustomContour::points)};
  }
};

// The transfer curve an effect applies to its coverage. A custom contour
// on the identity line is still custom.
using Contour = std::variant<LinearContour, CustomContour>;

constexpr base::VariantInfo<2> variant_info(base::Tag<Contour>) {
  using base::AltKind;
  return {"Contour", {{{"Linear", AltKind::Unit}, {"Custom", AltKind::Struct}}}};
}
constexpr base::json::ReadRules read_rules(base::Tag<Contour>) { return kNullNamed; }

// ---------------------------------------------------------------------------
// Shadows and glows

// Drop shadow and inner shadow.
struct Shadow {
  FxCommon common;
  Color color;
  float angle = 0.0f;  // light direction; ignored while use_global_light is set, but kept
  bool use_global_light = false;
  float distance = 0.0f;
  float spread = 0.0f;  // fraction of size grown before blurring ("choke" for inner shadows)
  float size = 0.0f;
  Contour contour;
  bool anti_alias = false;
  float noise = 0.0f;
  bool knocks_out = false;

  bool operator==(const Shadow&) const = default;

  static constexpr std::string_view type_name = "Shadow";
  static constexpr auto fields() {
    return std::tuple{field("common", &Shadow::common),     field("color", &Shadow::color),
                      field("angle", &Shadow::angle),       field("use_global_light", &Shadow::use_global_light),
                      field("distance", &Shadow::distance), field("spread", &Shadow::spread),
                      field("size", &Shadow::size),         field("contour", &Shadow::contour),
                      field("anti_alias", &Shadow::anti_alias), field("noise", &Shadow::noise),
                      field("knocks_out", &Shadow::knocks_out)};
  }
};

enum class GlowTechnique : std::uint8_t { Softer, Precise };
inline constexpr std::array<std::string_view, 2> kGlowTechniqueNames{"Softer", "Precise"};
constexpr std::span<const std::string_view> enum_names(GlowTechnique) { return kGlowTechniqueNames; }
constexpr base::json::ReadRules read_rules(base::Tag<GlowTechnique>) { return kNullNamed; }

// Where an inner glow starts; outer glows keep but ignore it.
enum class GlowSource : std::uint8_t { Center, Edge };
inline constexpr std::array<std::string_view, 2> kGlowSourceNames{"Center", "Edge"};
constexpr std::span<const std::string_view> enum_names(GlowSource) { return kGlowSourceNames; }
constexpr base::json::ReadRules read_rules(base::Tag<GlowSource>) { return kNullNamed; }

// Outer glow and inner glow.
struct Glow {
  FxCommon common;
  FxPaint paint;
  GlowTechnique technique = GlowTechnique::Softer;
  float spread = 0.0f;
  float size = 0.0f;
  Contour contour;
  bool anti_alias = false;
  float range = 0.0f;
  float jitter = 0.0f;
  float noise = 0.0f;
  GlowSource source = GlowSource::Center;

  bool operator==(const Glow&) const = default;

  static constexpr std::string_view type_name = "Glow";
  static constexpr auto fields() {
    return std::tuple{field("common", &Glow::common),   field("paint", &Glow::paint),
                      field("technique", &Glow::technique), field("spread", &Glow::spread),
                      field("size", &Glow::size),       field("contour", &Glow::contour),
                      field("anti_alias", &Glow::anti_alias), field("range", &Glow::range),
                      field("jitter", &Glow::jitter),   field("noise", &Glow::noise),
                      field("source", &Glow::source)};
  }
};

// ---------------------------------------------------------------------------
// Stroke, satin and bevel

enum class StrokePosition : std::uint8_t { Outside, Inside, Center };
inline constexpr std::array<std::string_view, 3> kStrokePositionNames{"Outside", "Inside", "Center"};
constexpr std::span<const std::string_view> enum_names(StrokePosition) { return kStrokePositionNames; }
constexpr base::json::ReadRules read_rules(base::Tag<StrokePosition>) { return kNullNamed; }

struct StrokeFx {
  FxCommon common;
  float size = 0.0f;  // width in pixels; a centred stroke lies half on each side
  StrokePosition position = StrokePosition::Outside;
  FxPaint paint;

  bool operator==(const StrokeFx&) const = default;

  static constexpr std::string_view type_name = "StrokeFx";
  static constexpr auto fields() {
    return std::tuple{field("common", &StrokeFx::common), field("size", &StrokeFx::size),
                      field("position", &StrokeFx::position), field("paint", &StrokeFx::paint)};
  }
};

struct Satin {
  FxCommon common;
  Color color;
  float angle = 0.0f;  // a satin has no global-light switch
  float distance = 0.0f;
  float size = 0.0f;
  Contour contour;
  bool anti_alias = false;
  bool invert = false;

  bool operator==(const Satin&) const = default;

  static constexpr std::string_view type_name = "Satin";
  static constexpr auto fields() {
    return std::tuple{field("common", &Satin::common),   field("color", &Satin::color),
                      field("angle", &Satin::angle),     field("distance", &Satin::distance),
                      field("size", &Satin::size),       field("contour", &Satin::contour),
                      field("anti_alias", &Satin::anti_alias), field("invert", &Satin::invert)};
  }
};

enum class BevelStyle : std::uint8_t { OuterBevel, InnerBevel, Emboss, PillowEmboss, StrokeEmboss };
inline constexpr std::array<std::string_view, 5> kBevelStyleNames{"OuterBevel", "InnerBevel", "Emboss",
                                                                  "PillowEmboss", "StrokeEmboss"};
constexpr std::span<const std::string_view> enum_names(BevelStyle) { return kBevelStyleNames; }
constexpr base::json::ReadRules read_rules(base::Tag<BevelStyle>) { return kNullNamed; }

enum class BevelTechnique : std::uint8_t { Smooth, ChiselHard, ChiselSoft };
inline constexpr std::array<std::string_view, 3> kBevelTechniqueNames{"Smooth", "ChiselHard", "ChiselSoft"};
constexpr std::span<const std::string_view> enum_names(BevelTechnique) { return kBevelTechniqueNames; }
constexpr base::json::ReadRules read_rules(base::Tag<BevelTechnique>) { return kNullNamed; }

// The edge profile of a bevel; `range` is a fraction.
struct BevelContour {
  Contour contour;
  float range = 0.0f;
  bool anti_alias = false;

  bool operator==(const BevelContour&) const = default;

  static constexpr std::string_view type_name = "BevelContour";
  static constexpr auto fields() {
    return std::tuple{field("contour", &BevelContour::contour), field("range", &BevelContour::range),
                      field("anti_alias", &BevelContour::anti_alias)};
  }
};

// A pattern embossed into a bevel. With `link` the phase counts from the
// style's pattern origin, otherwise from the document origin.
struct BevelTexture {
  std::string name;
  std::string id;
  float scale = 0.0f;
  float depth = 0.0f;  // may be negative
  bool invert = false;
  bool link = false;
  std::pair<float, float> phase{};

  bool operator==(const BevelTexture&) const = default;

  static constexpr std::string_view type_name = "BevelTexture";
  static constexpr auto fields() {
    return std::tuple{field("name", &BevelTexture::name),     field("id", &BevelTexture::id),
                      field("scale", &BevelTexture::scale),   field("depth", &BevelTexture::depth),
                      field("invert", &BevelTexture::invert), field("link", &BevelTexture::link),
                      field("phase", &BevelTexture::phase)};
  }
};

// Bevel and emboss. It has no common block: its own flag comes first, and
// the lit and shaded sides carry their own blend mode and opacity.
// `contour` and `texture` may be missing (or null) in JSON.
struct Bevel {
  bool enabled = false;
  BevelStyle style = BevelStyle::OuterBevel;
  BevelTechnique technique = BevelTechnique::Smooth;
  float depth = 0.0f;  // 1 = 100 %
  bool up = false;
  float size = 0.0f;
  float soften = 0.0f;
  float angle = 0.0f;
  float altitude = 0.0f;
  bool use_global_light = false;
  Contour gloss_contour;
  FxCommon highlight;
  Color highlight_color;
  FxCommon shadow;
  Color shadow_color;
  std::optional<BevelContour> contour;
  std::optional<BevelTexture> texture;

  bool operator==(const Bevel&) const = default;

  static constexpr std::string_view type_name = "Bevel";
  static constexpr auto fields() {
    return std::tuple{field("enabled", &Bevel::enabled),
                      field("style", &Bevel::style),
                      field("technique", &Bevel::technique),
                      field("depth", &Bevel::depth),
                      field("up", &Bevel::up),
                      field("size", &Bevel::size),
                      field("soften", &Bevel::soften),
                      field("angle", &Bevel::angle),
                      field("altitude", &Bevel::altitude),
                      field("use_global_light", &Bevel::use_global_light),
                      field("gloss_contour", &Bevel::gloss_contour),
                      field("highlight", &Bevel::highlight),
                      field("highlight_color", &Bevel::highlight_color),
                      field("shadow", &Bevel::shadow),
                      field("shadow_color", &Bevel::shadow_color),
                      field("contour", &Bevel::contour).or_default(),
                      field("texture", &Bevel::texture).or_default()};
  }
};

// ---------------------------------------------------------------------------
// The effect list

struct ColorOverlay {
  FxCommon common;
  Color color;

  bool operator==(const ColorOverlay&) const = default;

  static constexpr std::string_view type_name = "ColorOverlay";
  static constexpr auto fields() {
    return std::tuple{field("common", &ColorOverlay::common), field("color", &ColorOverlay::color)};
  }
};

struct GradientOverlay {
  FxCommon common;
  Gradient gradient;
  bool dither = false;

  bool operator==(const GradientOverlay&) const = default;

  static constexpr std::string_view type_name = "GradientOverlay";
  static constexpr auto fields() {
    return std::tuple{field("common", &GradientOverlay::common), field("gradient", &GradientOverlay::gradient),
                      field("dither", &GradientOverlay::dither)};
  }
};

// `angle`, `link` and `phase` read as 0, true and (0, 0) when missing: the
// only reader defaults of the effect records.
struct PatternOverlay {
  FxCommon common;
  std::string name;
  std::string id;
  float scale = 0.0f;
  float angle = 0.0f;
  bool link = true;  // anchored at the style's pattern origin plus phase
  std::pair<float, float> phase{};

  bool operator==(const PatternOverlay&) const = default;

  static constexpr std::string_view type_name = "PatternOverlay";
  static constexpr auto fields() {
    return std::tuple{field("common", &PatternOverlay::common), field("name", &PatternOverlay::name),
                      field("id", &PatternOverlay::id),         field("scale", &PatternOverlay::scale),
                      field("angle", &PatternOverlay::angle).or_default(),
                      field("link", &PatternOverlay::link).or_default(+[] { return true; }),
                      field("phase", &PatternOverlay::phase).or_default()};
  }
};

// One layer effect. Kinds 0 and 1 both hold a Shadow and kinds 2 and 3 a
// Glow, so build one by index: Effect{std::in_place_index<kInnerGlow>, glow}.
using Effect = std::variant<Shadow, Shadow, Glow, Glow, StrokeFx, ColorOverlay, GradientOverlay, PatternOverlay,
                            Satin, Bevel>;

inline constexpr std::size_t kDropShadow = 0;
inline constexpr std::size_t kInnerShadow = 1;
inline constexpr std::size_t kOuterGlow = 2;
inline constexpr std::size_t kInnerGlow = 3;
inline constexpr std::size_t kStroke = 4;
inline constexpr std::size_t kColorOverlay = 5;
inline constexpr std::size_t kGradientOverlay = 6;
inline constexpr std::size_t kPatternOverlay = 7;
inline constexpr std::size_t kSatin = 8;
inline constexpr std::size_t kBevelEmboss = 9;

constexpr base::VariantInfo<10> variant_info(base::Tag<Effect>) {
  using base::AltKind;
  return {"Effect",
          {{{"DropShadow", AltKind::Newtype},
            {"InnerShadow", AltKind::Newtype},
            {"OuterGlow", AltKind::Newtype},
            {"InnerGlow", AltKind::Newtype},
            {"Stroke", AltKind::Newtype},
            {"ColorOverlay", AltKind::Struct},
            {"GradientOverlay", AltKind::Struct},
            {"PatternOverlay", AltKind::Struct},
            {"Satin", AltKind::Newtype},
            {"BevelEmboss", AltKind::Newtype}}}};
}
constexpr base::json::ReadRules read_rules(base::Tag<Effect>) { return kNullNamed; }

// The effect's own on/off flag (a bevel's `enabled`, every other kind's `common.enabled`).
bool is_enabled(const Effect& e);

// A layer's style.
struct Effects {
  bool enabled = true;  // master switch of the whole style
  std::vector<Effect> items;  // in the user's order; a kind may repeat
  SharedBytes psd_raw;        // effects block of an imported PSD file
  std::optional<std::pair<double, double>> reference;  // origin of the style's patterns

  // The style draws anything: it is enabled and at least one effect is.
  bool shows_effects() const;

  bool operator==(const Effects&) const = default;

  static constexpr std::string_view type_name = "Effects";
  static constexpr auto read_rules = kNullNamed;
  static constexpr auto fields() {
    return std::tuple{field("enabled", &Effects::enabled), field("items", &Effects::items),
                      field("psd_raw", &Effects::psd_raw).or_default(),
                      field("reference", &Effects::reference).or_default()};
  }
};

}  // namespace quorvantis::doc::effects

namespace quorvantis::doc {
using effects::Effects;
}  // namespace quorvantis::doc

// Readers and writers compiled once, in effects.cpp.
#define QV_DOC_EFFECTS_JSON(X) X(quorvantis::doc::effects::Effects) X(quorvantis::doc::effects::Effect) X(quorvantis::doc::effects::GlobalLight)
QV_DOC_EFFECTS_JSON(QV_JSON_EXTERN)
