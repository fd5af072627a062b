#pragma once
// A layer's lock flags and its colour label.
//
// JSON: Locks is {"transparency", "pixels", "position", "artboard", "all"},
// every key required, or an array of the five booleans. A label is its
// capitalised name ("Seafoam"), also read from {"Seafoam": null}.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "quorvantis/base/record.h"

namespace quorvantis::doc {

// What each flag forbids is decided by the commands that test it; the locks
// in force also include those of the enclosing groups (Document::locks_at).
struct Locks {
  bool transparency = false;
  bool pixels = false;
  bool position = false;
  bool artboard = false;
  bool all = false;  // carried as a flag of its own, never expanded

  // Flag by flag: set when set in either.
  Locks merged(const Locks& o) const {
    return {transparency || o.transparency, pixels || o.pixels, position || o.position, artboard || o.artboard,
            all || o.all};
  }

  bool operator==(const Locks&) const = default;

  static constexpr std::string_view type_name = "Locks";
  static constexpr auto fields() {
    return std::tuple{base::field("transparency", &Locks::transparency), base::field("pixels", &Locks::pixels),
                      base::field("position", &Locks::position), base::field("artboard", &Locks::artboard),
                      base::field("all", &Locks::all)};
  }
};

enum class LabelColor : std::uint8_t {
  None,
  Red,
  Orange,
  Yellow,
  Green,
  Blue,
  Violet,
  Gray,
  Seafoam,
  Indigo,
  Magenta,
  Fuchsia,
};
inline constexpr std::array<std::string_view, 12> kLabelColorNames{
    "None", "Red", "Orange", "Yellow", "Green", "Blue", "Violet", "Gray", "Seafoam", "Indigo", "Magenta", "Fuchsia"};
constexpr std::span<const std::string_view> enum_names(LabelColor) { return kLabelColorNames; }

// The ids commands use ("none", "red", ..., "fuchsia"), in member order.
inline constexpr std::array<std::string_view, 12> kLabelColorIds{
    "none", "red", "orange", "yellow", "green", "blue", "violet", "gray", "seafoam", "indigo", "magenta", "fuchsia"};

// The label whose id equals `id` exactly; the JSON names are not ids.
std::optional<LabelColor> label_from_id(std::string_view id);

}  // namespace quorvantis::doc
