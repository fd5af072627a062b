#pragma once
// Settings of the colour modes that carry data of their own: the palette of
// an indexed document, the inks of a duotone document with the rule that
// shows a duotone grey value on screen, and the stack mode of a smart object
// holding an image stack.
//
// JSON: ColorTable {"colors": [[r, g, b], ...], "transparent": index or
// null}; Duotone {"inks", "psd_raw": bytes or null}; DuotoneInk {"name",
// "color": [r, g, b], "curve": [points]}; records also read from arrays in
// field order. A document without a table or duotone writes null.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/record.h"
#include "quorvantis/doc/adjust.h"

namespace quorvantis::doc::mode {

using base::field;

struct ColorTable {
  std::vector<std::array<std::uint8_t, 3>> colors;  // red, green, blue; a pixel's index selects one
  std::optional<std::uint8_t> transparent;          // the entry standing for transparency

  bool operator==(const ColorTable&) const = default;

  static constexpr std::string_view type_name = "ColorTable";
  static constexpr auto fields() {
    return std::tuple{field("colors", &ColorTable::colors), field("transparent", &ColorTable::transparent).or_default()};
  }
};

struct DuotoneInk {
  std::string name;
  std::array<float, 3> color{};  // red, green, blue 0..1 printed at full strength
  // Ink asked for to ink printed, ascending in `input`; empty: identity.
  std::vector<adjust::CurvePoint> curve;

  // The ink with the curve (0, 0), (1, 1).
  static DuotoneInk create(std::string name, std::array<float, 3> color);

  // Floats by IEEE equality: a NaN makes an ink unequal to its own copy.
  bool operator==(const DuotoneInk&) const = default;

  static constexpr std::string_view type_name = "DuotoneInk";
  static constexpr auto fields() {
    return std::tuple{field("name", &DuotoneInk::name), field("color", &DuotoneInk::color),
                      field("curve", &DuotoneInk::curve)};
  }
};

struct Duotone {
  std::vector<DuotoneInk> inks;  // one to four from the mode commands
  // The duotone block of an imported PSD file, uninterpreted; owned by each
  // copy.
  std::optional<std::vector<std::uint8_t>> psd_raw;

  // The RGB shown for grey value `grey` (1 paper white, 0 full ink): the
  // inks multiply over white, each through its curve. Not clamped.
  std::array<float, 3> render(float grey) const;

  bool operator==(const Duotone&) const = default;

  static constexpr std::string_view type_name = "Duotone";
  static constexpr auto fields() {
    return std::tuple{field("inks", &Duotone::inks), field("psd_raw", &Duotone::psd_raw).or_default()};
  }
};

// How the layers of a stack held in a smart object are combined.
enum class StackMode : std::uint8_t {
  Entropy,
  Kurtosis,
  Maximum,
  Mean,
  Median,
  Minimum,
  Range,
  Skewness,
  StandardDeviation,
  Summation,
  Variance,
};
inline constexpr std::array<std::string_view, 11> kStackModeNames{
    "Entropy", "Kurtosis", "Maximum",           "Mean",      "Median",  "Minimum",
    "Range",   "Skewness", "StandardDeviation", "Summation", "Variance"};
constexpr std::span<const std::string_view> enum_names(StackMode) { return kStackModeNames; }

// The document's "color_table" and "duotone" entries, key included, for the
// writer positioned inside the document object.
void write_color_table_entry(base::json::Writer& w, const std::optional<ColorTable>& table);
void write_duotone_entry(base::json::Writer& w, const std::optional<Duotone>& duotone);

}  // namespace quorvantis::doc::mode
