#pragma once
// The manifest form of layer comps: the comp, one state per recorded layer
// and the captured appearance. A state names its layer by the identifier the
// layer record carries in the same manifest. Every key is written; an
// unrecorded visibility, position or appearance as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/color/blend.h"
#include "quorvantis/format/manifest_json.h"
#include "quorvantis/format/manifest_layer.h"

namespace quorvantis::format::manifest {

using base::field;

// Every key required.
struct CompAppearanceM {
  color::blend::BlendMode blend = color::blend::BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  EffectsM effects;

  bool operator==(const CompAppearanceM&) const = default;

  static constexpr std::string_view type_name = "CompAppearanceM";
  static constexpr auto fields() {
    return std::tuple{field("blend", &CompAppearanceM::blend), field("opacity", &CompAppearanceM::opacity),
                      field("fill_opacity", &CompAppearanceM::fill_opacity),
                      field("effects", &CompAppearanceM::effects)};
  }
};

// Only "layer" is required.
struct CompStateM {
  std::uint64_t layer = 0;
  std::optional<bool> visible;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;  // x, y
  std::optional<CompAppearanceM> appearance;

  bool operator==(const CompStateM&) const = default;

  static constexpr std::string_view type_name = "CompStateM";
  static constexpr auto fields() {
    return std::tuple{field("layer", &CompStateM::layer), field("visible", &CompStateM::visible).or_default(),
                      field("position", &CompStateM::position).or_default(),
                      field("appearance", &CompStateM::appearance).or_default()};
  }
};

// "comment" and "states" may be missing (empty text, no states).
struct LayerCompM {
  std::uint32_t id = 0;
  std::string name;
  std::string comment;
  bool apply_visibility = false;
  bool apply_position = false;
  bool apply_appearance = false;
  std::vector<CompStateM> states;

  bool operator==(const LayerCompM&) const = default;

  static constexpr std::string_view type_name = "LayerCompM";
  static constexpr auto fields() {
    return std::tuple{field("id", &LayerCompM::id),
                      field("name", &LayerCompM::name),
                      field("comment", &LayerCompM::comment).or_default(),
                      field("apply_visibility", &LayerCompM::apply_visibility),
                      field("apply_position", &LayerCompM::apply_position),
                      field("apply_appearance", &LayerCompM::apply_appearance),
                      field("states", &LayerCompM::states).or_default()};
  }
};

}  // namespace quorvantis::format::manifest
