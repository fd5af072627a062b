#pragma once
// Layer comps: named snapshots of each layer's visibility, position and
// appearance that the user can apply again later. The states are a
// snapshot: they do not follow later edits, and a layer deleted after the
// capture stays recorded. The manifest mirrors comps in records of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/color/blend.h"
#include "quorvantis/doc/effects.h"
#include "quorvantis/doc/ids.h"

namespace quorvantis::doc {
struct Document;
}  // namespace quorvantis::doc

namespace quorvantis::doc::comps {

using base::field;

struct CompAppearance {
  Effects effects;  // a full copy of the layer's style
  color::blend::BlendMode blend = color::blend::BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;

  bool operator==(const CompAppearance&) const = default;

  static constexpr std::string_view type_name = "CompAppearance";
  static constexpr auto fields() {
    return std::tuple{field("effects", &CompAppearance::effects), field("blend", &CompAppearance::blend),
                      field("opacity", &CompAppearance::opacity), field("fill_opacity", &CompAppearance::fill_opacity)};
  }
};

struct CompLayerState {
  LayerId layer;
  std::optional<bool> visible;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;  // top-left of the layer's placement
  std::optional<CompAppearance> appearance;

  bool operator==(const CompLayerState&) const = default;

  static constexpr std::string_view type_name = "CompLayerState";
  static constexpr auto fields() {
    return std::tuple{field("layer", &CompLayerState::layer), field("visible", &CompLayerState::visible),
                      field("position", &CompLayerState::position), field("appearance", &CompLayerState::appearance)};
  }
};

struct LayerComp {
  std::uint32_t id = 0;  // within its document
  std::string name;
  std::string comment;
  bool apply_visibility = false;
  bool apply_position = false;
  bool apply_appearance = false;
  std::vector<CompLayerState> states;  // in capture order

  // The layers the states name that are not in `present` (the identifiers
  // of every layer of the document's tree), in state order; a layer
  // recorded twice is listed twice.
  std::vector<LayerId> missing_layers(const std::unordered_set<LayerId>& present) const;
  // The same against every layer of the document's tree.
  std::vector<LayerId> missing_layers(const Document& doc) const;

  bool operator==(const LayerComp&) const = default;

  static constexpr std::string_view type_name = "LayerComp";
  static constexpr auto fields() {
    return std::tuple{field("id", &LayerComp::id),
                      field("name", &LayerComp::name),
                      field("comment", &LayerComp::comment),
                      field("apply_visibility", &LayerComp::apply_visibility),
                      field("apply_position", &LayerComp::apply_position),
                      field("apply_appearance", &LayerComp::apply_appearance),
                      field("states", &LayerComp::states)};
  }
};

// One state per layer of the tree in walk order: visibility, appearance (a
// full copy of the style, blend mode and opacities) and, when the layer's
// placement is not empty, its top-left. The placement is the content bounds
// of the layer's pixels (Layer::surface), an artboard's rectangle, or empty.
std::vector<CompLayerState> capture_states(const Document& doc);

}  // namespace quorvantis::doc::comps
