#pragma once
// What the canvas must recomposite when one document state replaces another
// of the same document, found by comparing the two structurally: tiles by
// identity, blobs by identity first, records by value (a NaN field always
// counts as changed). Never composites and never reads pixels; a whole-
// document answer is always safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "quorvantis/doc/channels.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/doc/mask.h"
#include "quorvantis/doc/shared_bytes.h"
#include "quorvantis/engine/doc_state.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine {

class Session;

namespace layer_multi_cmds {

// The damage of an undo or redo step from `before` to `after`.
Damage step_damage(const doc::Document& before, const doc::Document& after);
// The layer-list walk behind step_damage: true when the difference is
// bounded, `acc` then covering it; false when everything must be redrawn.
bool step_damage_walk(const std::vector<doc::Layer>& before, const std::vector<doc::Layer>& after,
                      geom::Size before_canvas, geom::Size after_canvas, geom::Rect& acc);
// The composite bounds of the layers in both documents, united.
Damage layers_damage(const doc::Document& a, const doc::Document& b, const std::vector<doc::LayerId>& layers);
// Stores layers_damage(other, active document) as the active document's
// damage hint when both canvases have one size.
void note_damage(Session& session, const doc::Document& other, const std::vector<doc::LayerId>& layers);

bool blob_equal(const doc::SharedBytes& a, const doc::SharedBytes& b);
bool surfaces_equal(const raster::Surface& a, const raster::Surface& b);
bool masks_equal(const std::optional<doc::LayerMask>& a, const std::optional<doc::LayerMask>& b);
bool alpha_channels_equal(const doc::AlphaChannel& a, const doc::AlphaChannel& b);
bool texts_equal(const doc::TextLayer& a, const doc::TextLayer& b);
bool smarts_equal(const doc::SmartObject& a, const doc::SmartObject& b);

}  // namespace layer_multi_cmds
}  // namespace quorvantis::engine
