#pragma once
// The record that makes a top-level group an artboard: its canvas
// rectangle, background and size-preset name.
//
// JSON: {"rect", "background", "preset"}; "preset" may be missing. The
// background is "white", "black" or "transparent", or {"custom": colour};
// the plain names are also read from {"name": null} or {"name": {}}. The
// printed form is hashed into layer fingerprints, so every field shows.

#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/record.h"
#include "quorvantis/color/color.h"
#include "quorvantis/doc/read_rules.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::doc::comps {

using base::field;

struct WhiteBackground {
  bool operator==(const WhiteBackground&) const = default;
};
struct BlackBackground {
  bool operator==(const BlackBackground&) const = default;
};
struct TransparentBackground {
  bool operator==(const TransparentBackground&) const = default;
};

using ArtboardBackground = std::variant<WhiteBackground, BlackBackground, TransparentBackground, color::Color>;

constexpr base::VariantInfo<4> variant_info(base::Tag<ArtboardBackground>) {
  using base::AltKind;
  return {"ArtboardBackground",
          {{{"White", AltKind::Unit, "white"},
            {"Black", AltKind::Unit, "black"},
            {"Transparent", AltKind::Unit, "transparent"},
            {"Custom", AltKind::Newtype, "custom"}}}};
}
// {"white": {}} is taken wherever the background is stored.
constexpr base::json::ReadRules read_rules(base::Tag<ArtboardBackground>) { return {.buffered = true}; }

struct Artboard {
  geom::Rect rect;
  ArtboardBackground background;
  std::string preset;  // size preset name; empty when none

  // Colours compare by mode and numerically equal channels and alpha.
  bool operator==(const Artboard&) const = default;

  static constexpr std::string_view type_name = "Artboard";
  static constexpr auto fields() {
    return std::tuple{field("rect", &Artboard::rect), field("background", &Artboard::background),
                      field("preset", &Artboard::preset).or_default()};
  }
};

}  // namespace quorvantis::doc::comps

