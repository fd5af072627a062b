#pragma once
// Layer-level routines that many command handlers share: which surface a
// painting command writes to and the enabled tests guarding such commands;
// layer masks from the selection or a path; clipping, stacking order,
// copies and whole-pixel moves of layers; the canvas flips and quarter
// turns; destructive adjustments; reordering preset lists.
//
// The routines that take the session change the active document as one
// command through Session::edit (one undo step, or a merge with the last one
// under the same coalesce key); on failure nothing changes. The others work
// on a document or layer their caller has already copied.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/adjust.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/doc/mask.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/engine/pixels.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine {

class Session;

namespace commands {

// "Pixel", "Group", "Adjustment", "Fill", "Type", "Shape", "Smart Object".
std::string_view kind_name(doc::ContentKind kind);
// "an" before Adjustment, "a" before the others.
std::string_view kind_article(doc::ContentKind kind);

// The parameters' "target" is exactly "mask".
bool is_mask_target(const base::json::Value& params);

// The surface a painting or filling command writes: the layer's mask for
// the mask target (locks do not apply), else a raster layer's pixels unless
// its own or an enclosing group's pixels or all lock is set.
std::expected<raster::Surface*, EngineError> paint_surface(doc::Document& document, doc::LayerId layer,
                                                           const base::json::Value& params);

// Enabled tests of painting commands (a raster layer, or any layer with a
// mask) and of fills and destructive adjustments (a raster layer); both pass
// for an alpha or spot channel target and for the quick mask.
Enabled has_paintable(const Session& session);
Enabled has_pixel_or_channel(const Session& session);

// The selection as a layer mask sharing its tiles; none without one.
std::optional<doc::LayerMask> selection_mask(const doc::Document& document);

// The mask of a newly made fill or adjustment layer: a vector mask from
// "path" ("work" or "Work Path" or empty text: the work path; other text: the
// saved path of that name; else a path description), or else the selection
// as its layer mask.
std::expected<void, EngineError> mask_new_layer(const doc::Document& document, doc::Layer& layer,
                                                const base::json::Value& params, std::string_view id);

// Before a Background layer receives a mask it becomes "Layer 0" without
// its transparency and position locks. Only the bottom top-level layer with
// this id qualifies, as a raster layer named "Background" carrying both locks.
void background_to_layer_for_mask(std::vector<doc::Layer>& top_level, doc::LayerId id);

// Replaces the target layer's mask (none removes it) under `label`. A
// Background layer receiving a mask becomes an ordinary layer.
Reply set_mask(Session& session, const base::json::Value& params, std::string_view label,
               std::optional<doc::LayerMask> mask);

// Sets the clipping flag of the "layer" parameter's layer, or of the
// selected layers (the lowest one left out when clipping several);
// replies {"layers": [...]}.
Reply set_clipped(Session& session, const base::json::Value& params, bool clip);

// A copy of the layer with fresh identifiers, named as a copy; a copy of the
// Background layer loses its locks.
std::expected<doc::Layer, EngineError> layer_copy(const doc::Document& document, doc::LayerId layer);

// Moves a layer by whole pixels: its style reference point, a linked mask,
// its pixels, artboard rectangles, children, text placement and smart-object
// placement. Shape outlines and vector masks, being geometry, are not moved
// here (canvas_geom::transform_layer_geometry moves them). Refuses, before
// changing anything, an offset that would carry content, a mask or an
// artboard edge past the 32-bit coordinate range: tiles there would
// overflow (invalid parameters for `id`).
std::expected<void, EngineError> translate_layer(doc::Layer& layer, std::int32_t dx, std::int32_t dy,
                                                 std::string_view id = "layer.translate");
// The refusal of translate_layer alone, for callers that move a layer
// another way.
std::expected<void, EngineError> check_translation(const doc::Layer& layer, std::int32_t dx, std::int32_t dy,
                                                   std::string_view id);

// Steps of the Arrange commands.
inline constexpr std::int32_t kBringToFront = INT32_MAX;
inline constexpr std::int32_t kSendToBack = INT32_MIN;

// Moves the target layer within its own list: |step| places towards the
// sign, or to the end for the two extreme steps; "layer can't move further"
// when not even one place is possible.
Reply arrange(Session& session, const base::json::Value& params, std::int32_t step);

// Flips or turns the whole canvas: every surface remapped exactly, geometry
// and marks carried along.
Reply turn(Session& session, std::string_view label, pixels::Turn turn);

// Applies the adjustment to the active layer's pixels, its mask (target
// "mask") or a channel or the quick mask, within the selection when there is
// one.
Reply destructive_adjust(Session& session, std::string_view label, const doc::adjust::Adjustment& adjustment,
                         const base::json::Value& params);

// The adjustment of kind `kind` ("hueSaturation") from parameters; the kind's
// defaults when they do not read, Invert for an unknown kind. Never fails.
doc::adjust::Adjustment adjustment_from_params(std::string_view kind, const base::json::Value& params);

// Moves item `from` to `to` (clamped to the end); nothing for a `from` past the end.
template <class T>
void move_item(std::vector<T>& list, std::size_t from, std::size_t to) {
  if (from >= list.size()) return;
  T item = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  const std::size_t at = std::min(to, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

}  // namespace commands
}  // namespace quorvantis::engine
