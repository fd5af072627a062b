#pragma once
// The document's extra channels: saved masks (alpha channels) and spot-colour
// channels, and the quick mask. A copy shares the surface's tiles.
//
// JSON of ColorIndicates: "maskedAreas" or "selectedAreas", also read from
// {"maskedAreas": null}. The manifest stores the channel itself apart.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "quorvantis/base/record.h"
#include "quorvantis/color/color.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::doc {

// What the overlay colour of a channel marks.
enum class ColorIndicates : std::uint8_t { MaskedAreas, SelectedAreas };
inline constexpr std::array<std::string_view, 2> kColorIndicatesNames{"maskedAreas", "selectedAreas"};
constexpr std::span<const std::string_view> enum_names(ColorIndicates) { return kColorIndicatesNames; }

struct AlphaChannel {
  std::string name;
  raster::Surface surface;
  // Ink colour and solidity 0..1 of a spot channel; none for an alpha channel.
  std::optional<std::pair<color::Color, float>> spot;
  color::Color color;    // the overlay shown over the image
  float opacity = 1.0f;  // of that overlay, 0..1
  ColorIndicates indicates = ColorIndicates::MaskedAreas;

  static constexpr auto fields() {
    return std::tuple{base::field("name", &AlphaChannel::name),
                      base::field("surface", &AlphaChannel::surface),
                      base::field("spot", &AlphaChannel::spot),
                      base::field("color", &AlphaChannel::color),
                      base::field("opacity", &AlphaChannel::opacity),
                      base::field("indicates", &AlphaChannel::indicates)};
  }
};

}  // namespace quorvantis::doc
