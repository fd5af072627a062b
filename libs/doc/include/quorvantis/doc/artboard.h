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
#include "quorvantis/doc/json_read.h"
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

// Printed names; the JSON names are the same in lower case.
constexpr base::VariantInfo<4> variant_info(base::Tag<ArtboardBackground>) {
  using base::AltKind;
  return {"ArtboardBackground",
          {{{"White", AltKind::Unit}, {"Black", AltKind::Unit}, {"Transparent", AltKind::Unit}, {"Custom", AltKind::Newtype}}}};
}

inline constexpr std::array<std::string_view, 4> kArtboardBackgroundNames{"white", "black", "transparent", "custom"};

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

template <>
struct quorvantis::base::json::Write<quorvantis::doc::comps::ArtboardBackground, void> {
  static void write(Writer& w, const quorvantis::doc::comps::ArtboardBackground& v);
};

QV_DOC_DECLARE_JSON_READ(quorvantis::doc::comps::ArtboardBackground);
