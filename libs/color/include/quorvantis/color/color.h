#pragma once
// The colour value shared by every record that holds a colour, and the two
// JSON shapes built on it.

#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/color/format.h"

namespace quorvantis::color {

namespace convert {
struct CmykSpace;
}

// A colour in one of the eight modes. `c` holds the mode's channels
// normalised to 0..1 (Lab as L*/100, (a*+128)/255, (b*+128)/255); slots past
// the mode's channel count are carried unchanged. No conversion reads alpha.
struct Color {
  ColorMode mode = ColorMode::Rgb;
  std::array<float, 4> c{};
  float alpha = 1.0f;

  // Display form: three gamma-encoded sRGB values, nominally 0..1. A CMYK
  // colour converts through `cmyk` (a document's own space), else through
  // the default transforms.
  std::array<float, 3> to_rgb(const convert::CmykSpace* cmyk = nullptr) const;

  // IEEE comparison: a NaN channel makes a colour unequal to itself.
  bool operator==(const Color&) const = default;

  static constexpr std::string_view type_name = "Color";
  static constexpr auto fields() {
    return std::tuple{field("mode", &Color::mode), field("c", &Color::c), field("alpha", &Color::alpha)};
  }
};

// One gradient colour stop: [position, colour].
using ColorStop = std::pair<float, Color>;
// A gradient's colour stops, written under "stops" by the records that hold them.
using ColorStops = std::vector<ColorStop>;

// A colour with a number, e.g. a spot channel's ink and solidity:
// null, or [colour, number].
using ColorAndNumber = std::pair<Color, float>;
using OptionalColorAndNumber = std::optional<ColorAndNumber>;

}  // namespace quorvantis::color
