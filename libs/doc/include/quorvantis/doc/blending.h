#pragma once
// How a layer's pixels combine with what lies below beyond blend mode and
// opacity: the "Blend If" ranges (module blend_if) and the knockout kind
// with the advanced blending flags (module advanced).
//
// JSON: BlendRange {"black": [lo, hi], "white": [lo, hi]}; BlendIf
// {"ranges": [[this layer, underlying], ...]}; Knockout "none", "shallow" or
// "deep"; AdvancedBlending {"knockout", "blendInterior", "blendClipped",
// "transparencyShapes", "layerMaskHidesEffects", "vectorMaskHidesEffects"},
// every key optional. Records also read from arrays in field order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/record.h"

namespace quorvantis::doc {

namespace blend_if {

// One slider pair of one channel on the channel's 0..255 scale. Any bytes
// are accepted; keeping low <= high is the editing commands' concern.
struct BlendRange {
  std::array<std::uint8_t, 2> black{0, 0};
  std::array<std::uint8_t, 2> white{255, 255};

  bool operator==(const BlendRange&) const = default;

  static constexpr std::string_view type_name = "BlendRange";
  static constexpr auto fields() {
    return std::tuple{base::field("black", &BlendRange::black), base::field("white", &BlendRange::white)};
  }
};

// Element 0 is tested on this layer, element 1 on the layers below. The
// eight bytes in field order are a channel's entry of the PSD blending ranges.
using RangePair = std::array<BlendRange, 2>;

struct BlendIf {
  // Index 0 the grey composite, then the document's colour channels; a
  // channel past the end restricts nothing.
  std::vector<RangePair> ranges;

  // No pairs, or default pairs only.
  bool is_default() const;
  // Stores `pair` for `channel`, padding with default pairs, then drops
  // trailing default pairs.
  void set(std::size_t channel, const RangePair& pair);

  bool operator==(const BlendIf&) const = default;

  static constexpr std::string_view type_name = "BlendIf";
  static constexpr auto fields() { return std::tuple{base::field("ranges", &BlendIf::ranges)}; }
};

}  // namespace blend_if

namespace advanced {

enum class Knockout : std::uint8_t { None, Shallow, Deep };
inline constexpr std::array<std::string_view, 3> kKnockoutNames{"none", "shallow", "deep"};
constexpr std::span<const std::string_view> enum_names(Knockout) { return kKnockoutNames; }

// The knockout named `name`, ASCII letters compared without case; nothing
// is trimmed.
std::optional<Knockout> knockout_from_name(std::string_view name);

struct AdvancedBlending {
  Knockout knockout = Knockout::None;
  bool blend_interior = false;
  bool blend_clipped = true;
  bool transparency_shapes = true;
  bool layer_mask_hides_effects = false;
  bool vector_mask_hides_effects = false;

  bool operator==(const AdvancedBlending&) const = default;

  static constexpr std::string_view type_name = "AdvancedBlending";
  static constexpr auto fields() {
    using base::field;
    return std::tuple{
        field("knockout", &AdvancedBlending::knockout).or_default(),
        field("blendInterior", &AdvancedBlending::blend_interior).or_default(),
        field("blendClipped", &AdvancedBlending::blend_clipped).or_default(+[] { return true; }),
        field("transparencyShapes", &AdvancedBlending::transparency_shapes).or_default(+[] { return true; }),
        field("layerMaskHidesEffects", &AdvancedBlending::layer_mask_hides_effects).or_default(),
        field("vectorMaskHidesEffects", &AdvancedBlending::vector_mask_hides_effects).or_default()};
  }
};

}  // namespace advanced

using advanced::AdvancedBlending;
using blend_if::BlendIf;

}  // namespace quorvantis::doc
