#pragma once
// Variables bind a layer's visibility, text or pixels to a named slot; data
// sets are named lists of values addressed to variables by name. Nothing
// here checks names, kinds, layers or the active index against each other.
//
// JSON: a variable's kind is an object tagged by "type", a data value puts
// its "kind" and "value" beside "variable" and has no array form; JSON names
// are lower camel case, enumerations also read from {"name": null} or
// {"name": {}}.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/record.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/doc/read_rules.h"

namespace quorvantis::doc::variables {

using base::field;

// How a replacement image is scaled into the layer's box.
enum class PixelMethod : std::uint8_t { Fit, Fill, AsIs, Conform };
inline constexpr std::array<std::string_view, 4> kPixelMethodNames{"fit", "fill", "asIs", "conform"};
constexpr std::span<const std::string_view> enum_names(PixelMethod) { return kPixelMethodNames; }
constexpr base::json::ReadRules read_rules(base::Tag<PixelMethod>) { return kNullNamedBuffered; }

enum class PixelAlign : std::uint8_t {
  TopLeft,
  TopCenter,
  TopRight,
  CenterLeft,
  Center,
  CenterRight,
  BottomLeft,
  BottomCenter,
  BottomRight,
};
inline constexpr std::array<std::string_view, 9> kPixelAlignNames{"topLeft",    "topCenter",    "topRight",
                                                                  "centerLeft", "center",       "centerRight",
                                                                  "bottomLeft", "bottomCenter", "bottomRight"};
constexpr std::span<const std::string_view> enum_names(PixelAlign) { return kPixelAlignNames; }
constexpr base::json::ReadRules read_rules(base::Tag<PixelAlign>) { return kNullNamedBuffered; }

// "Fit", "TopLeft", ...: the names the variables listing shows.
std::string_view display_name(PixelMethod m);
std::string_view display_name(PixelAlign a);

struct VisibilityVar {
  bool operator==(const VisibilityVar&) const = default;
};
struct TextReplacementVar {
  bool operator==(const TextReplacementVar&) const = default;
};
struct PixelReplacementVar {
  PixelMethod method = PixelMethod::Fit;
  PixelAlign align = PixelAlign::Center;
  bool clip = false;  // the placed pixels are cut to the box

  bool operator==(const PixelReplacementVar&) const = default;
  static constexpr std::string_view type_name = "PixelReplacement";
  static constexpr auto fields() {
    return std::tuple{field("method", &PixelReplacementVar::method).or_default(),
                      field("align", &PixelReplacementVar::align).or_default(+[] { return PixelAlign::Center; }),
                      field("clip", &PixelReplacementVar::clip).or_default()};
  }
};

// What a variable replaces: {"type": name} with, for pixel replacement,
// "method", "align" and "clip"; or [name, values...].
using VarKind = std::variant<VisibilityVar, TextReplacementVar, PixelReplacementVar>;

constexpr base::VariantInfo<3> variant_info(base::Tag<VarKind>) {
  using base::AltKind;
  return {"VarKind",
          {{{"Visibility", AltKind::Unit, "visibility"},
            {"TextReplacement", AltKind::Unit, "textReplacement"},
            {"PixelReplacement", AltKind::Struct, "pixelReplacement"}}},
          "type"};
}

struct VariableDef {
  std::string name;  // how data values address the variable
  LayerId layer;
  VarKind kind;

  bool operator==(const VariableDef&) const = default;
  static constexpr std::string_view type_name = "VariableDef";
  static constexpr auto fields() {
    return std::tuple{field("name", &VariableDef::name), field("layer", &VariableDef::layer),
                      field("kind", &VariableDef::kind)};
  }
};

// A new visible flag, a new text, or the path of an image file.
using Value = std::variant<bool, std::string, std::string>;

}  // namespace quorvantis::doc::variables

template <>
struct quorvantis::base::VariantDescription<quorvantis::doc::variables::Value> {
  static constexpr VariantInfo<3> info{"Value",
                                       {{{"Visibility", AltKind::Newtype, "visibility"},
                                         {"Text", AltKind::Newtype, "text"},
                                         {"Pixels", AltKind::Newtype, "pixels"}}}};
};

namespace quorvantis::doc::variables {

struct DataValue {
  std::string variable;  // the name of the variable it fills
  Value value;

  bool operator==(const DataValue&) const = default;
  static constexpr std::string_view type_name = "DataValue";
  static constexpr auto fields() {
    return std::tuple{field("variable", &DataValue::variable), field("value", &DataValue::value).tagged_by("kind")};
  }
};

struct DataSet {
  std::string name;
  std::vector<DataValue> values;

  bool operator==(const DataSet&) const = default;
  static constexpr std::string_view type_name = "DataSet";
  static constexpr auto fields() {
    return std::tuple{field("name", &DataSet::name), field("values", &DataSet::values).or_default()};
  }
};

struct Variables {
  std::vector<VariableDef> defs;
  std::vector<DataSet> data_sets;
  // Index into data_sets as read; it may lie past the end.
  std::optional<std::uint64_t> active;

  // The active data set, or nullptr when none is active or the index lies
  // outside the list.
  const DataSet* active_set() const;

  bool operator==(const Variables&) const = default;
  static constexpr std::string_view type_name = "Variables";
  static constexpr auto fields() {
    return std::tuple{field("defs", &Variables::defs).or_default(),
                      field("data_sets", &Variables::data_sets).or_default(),
                      field("active", &Variables::active).or_default()};
  }
};

}  // namespace quorvantis::doc::variables

// Readers and writers compiled once, in variables.cpp.
#define QV_DOC_VARIABLES_JSON(X) X(quorvantis::doc::variables::Variables)
QV_DOC_VARIABLES_JSON(QV_JSON_EXTERN)
