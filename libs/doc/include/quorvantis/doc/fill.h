#pragma once
// The paint of a fill layer, and the fill and stroke paint of a shape layer:
// a solid colour, a gradient with colour and opacity stops, or a reference
// to one of the document's patterns.
//
// Equality compares every field, floats by IEEE equality (a fill holding a
// NaN is unequal to its own copy, so a fill cache never matches it); lists
// in order. The printed form is hashed into cache keys and names every field.
// JSON: {"Solid": colour}, {"Gradient": {...}} or {"Pattern": {...}}.

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/color/color.h"
#include "quorvantis/doc/gradient_style.h"
#include "quorvantis/doc/stored_apart.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::doc {

using base::field;

struct GradientFill {
  color::ColorStops stops;  // kept in the order given; renderers sort a copy
  float angle = 0.0f;       // degrees
  float scale = 1.0f;       // 1 = 100 %
  GradientStyle style = GradientStyle::Linear;
  bool reverse = false;
  std::vector<std::pair<float, float>> opacity_stops;  // (position, opacity)
  std::vector<float> midpoints;                        // a missing entry counts as 0.5
  std::pair<float, float> offset{0.0f, 0.0f};          // fractions of the frame
  bool dither = false;
  bool align = true;  // laid out in the layer's own frame

  bool operator==(const GradientFill&) const = default;

  static constexpr std::string_view type_name = "Gradient";
  static constexpr auto fields() {
    return std::tuple{field("stops", &GradientFill::stops),
                      field("angle", &GradientFill::angle),
                      field("scale", &GradientFill::scale),
                      field("style", &GradientFill::style),
                      field("reverse", &GradientFill::reverse),
                      field("opacity_stops", &GradientFill::opacity_stops).or_default(),
                      field("midpoints", &GradientFill::midpoints).or_default(),
                      field("offset", &GradientFill::offset).or_default(),
                      field("dither", &GradientFill::dither).or_default(),
                      field("align", &GradientFill::align).or_default(+[] { return true; })};
  }
};

struct PatternFill {
  std::string name;
  float scale = 1.0f;
  std::string id;  // the document pattern's identifier; empty when unknown
  float angle = 0.0f;
  bool link = true;  // the origin follows the layer's frame
  std::pair<float, float> phase{0.0f, 0.0f};

  bool operator==(const PatternFill&) const = default;

  static constexpr std::string_view type_name = "Pattern";
  static constexpr auto fields() {
    return std::tuple{field("name", &PatternFill::name),
                      field("scale", &PatternFill::scale),
                      field("id", &PatternFill::id).or_default(),
                      field("angle", &PatternFill::angle).or_default(),
                      field("link", &PatternFill::link).or_default(+[] { return true; }),
                      field("phase", &PatternFill::phase).or_default()};
  }
};

using Fill = std::variant<color::Color, GradientFill, PatternFill>;

constexpr base::VariantInfo<3> variant_info(base::Tag<Fill>) {
  using base::AltKind;
  return {"Fill", {{{"Solid", AltKind::Newtype}, {"Gradient", AltKind::Struct}, {"Pattern", AltKind::Struct}}}};
}

// A fill layer's rendering, valid only while `fill` equals the layer's fill.
struct FillCache {
  Fill fill;
  raster::Surface surface;

  static constexpr std::string_view type_name = "FillCache";
  static constexpr auto fields() {
    return std::tuple{field("fill", &FillCache::fill),
                      stored_apart("surface", &FillCache::surface)};
  }
};

}  // namespace quorvantis::doc
