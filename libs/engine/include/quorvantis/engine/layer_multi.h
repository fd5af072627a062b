#pragma once
// Commands on the selected layers of the active document: the layer
// selection itself (click, toggle, range, add, find by name), moves in the
// stack and on the canvas, align and distribute, grouping, duplicating and
// deleting several layers, links, locks, names, visibility, merging and
// reversing, and the multi-layer command table.
//
// Everything runs on the session's thread. Selection changes record no
// history step and leave a clean document clean; every editing operation is
// one Session::edit step (merged with the previous one under the same
// coalesce key) and on failure changes nothing. Lists of layers are in walk
// order (Document::walk) unless said otherwise.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::engine {

class Session;

namespace layer_multi_cmds {

// ---- the table and its enabled tests ----

// The 24 rows of the multi-layer table, in menu order.
std::vector<CommandSpec> specs();

// "no document open"; "no layer selected"; "select two or more layers".
Enabled has_doc(const Session& session);
Enabled has_layer(const Session& session);
Enabled two_plus(const Session& session);
// A document and a selected layer; three or more selected layers
// ("select three or more layers to distribute").
Enabled can_align(const Session& session);
Enabled can_distribute(const Session& session);
// Two or more selected, or one that carries a link group ("select two or
// more layers to link"); some selected layer is linked ("the selected
// layers are not linked").
Enabled can_link(const Session& session);
Enabled has_linked(const Session& session);

// "invalid parameters for `{id}`: {message}".
EngineError bad(std::string_view id, std::string_view message);

// ---- the selection ----

// DocState::selected_layers of the active document; empty without one.
std::vector<doc::LayerId> selected(const Session& session);

// Replaces the selection: every id (and a given active layer) must exist.
// Without an active layer the last id becomes active; the anchor defaults
// to the active layer. Advances the revision (a clean document stays clean)
// and asks for no redraw.
std::expected<void, EngineError> set_selection(Session& session, std::vector<doc::LayerId> layers,
                                               std::optional<doc::LayerId> active,
                                               std::optional<doc::LayerId> anchor);
// After an edit: the selection becomes `layers` (a given active layer also
// becomes the anchor) and the history step remembers it. Never fails.
void reselect(Session& session, std::vector<doc::LayerId> layers, std::optional<doc::LayerId> active);

// "layer.select": {"layer": id, "mode": "replace|toggle|range|add"}.
Reply select(Session& session, const base::json::Value& params);
// "select.findLayers": every layer whose name holds "name", case ignored.
Reply find_layers(Session& session, const base::json::Value& params);
// "select.allLayers", "select.deselectLayers", "layer.selectLinkedLayers".
Reply select_all(Session& session, const base::json::Value& params);
Reply deselect(Session& session, const base::json::Value& params);
Reply select_linked(Session& session, const base::json::Value& params);

// ---- moves ----

// One layer's offset in document pixels.
struct Move {
  doc::LayerId id;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const Move&) const = default;
};

// The given layers minus those inside another given group; walk order,
// missing ids dropped, each id once.
std::vector<doc::LayerId> top_level(const doc::Document& document, const std::vector<doc::LayerId>& layers);

// Applies the offsets in order, skipping (id, 0, 0). Refuses a
// position-locked layer and an offset that would carry content, a mask or
// an artboard edge past the 32-bit range (invalid parameters for `id`).
// On failure the document is partly changed: callers work on a copy.
std::expected<void, EngineError> move_layers(doc::Document& document, const std::vector<Move>& moves,
                                             std::string_view id = "layer.translate");
// The first offset per layer, and only for layers no moving group holds.
std::vector<Move> dedup_moves(const doc::Document& document, const std::vector<Move>& moves);
// A copy of the document with the layers' visible content shifted, for the
// canvas while a drag lasts. No link expansion, no reduction.
std::expected<doc::Document, EngineError> moved(const doc::Document& document, const std::vector<doc::LayerId>& layers,
                                                std::int32_t dx, std::int32_t dy);
// Moves what one layer shows by whole pixels (style reference, linked masks,
// content, shape outline); reads `document` for canvas size and format.
void shift_shown(const doc::Document& document, doc::Layer& layer, std::int32_t dx, std::int32_t dy);

// "layer.moveTo" and "layer.translate".
Reply move_to(Session& session, const base::json::Value& params);
Reply translate(Session& session, const base::json::Value& params);

// ---- align and distribute ----

enum class Edge : std::uint8_t { Top, VerticalCenter, Bottom, Left, HorizontalCenter, Right };
// "topEdges" ... "rightEdges", exactly.
std::optional<Edge> parse_edge(std::string_view word);

// The content bounds a layer is aligned by; none for layers without extent.
std::optional<geom::Rect> layer_bounds(const doc::Layer& layer);
// The top-level layers of `layers` that have bounds, with them.
std::vector<std::pair<doc::LayerId, geom::Rect>> bounded_selection(const doc::Document& document,
                                                                    const std::vector<doc::LayerId>& layers);

Reply align(Session& session, const base::json::Value& params, std::string_view edge);
Reply distribute(Session& session, std::string_view kind);

// ---- grouping, copies, deletion ----

Reply group_layers(Session& session, const base::json::Value& params);
Reply duplicate_selected(Session& session, bool in_place);
Reply delete_selected(Session& session);

// ---- links, locks, names, visibility ----

// The distinct link groups of the layers, ascending.
std::vector<std::uint64_t> link_groups(const doc::Document& document, const std::vector<doc::LayerId>& layers);
// The layers, then every layer sharing one of their link groups (walk order).
std::vector<doc::LayerId> with_links(const doc::Document& document, const std::vector<doc::LayerId>& layers);

Reply link_layers(Session& session, const base::json::Value& params);
Reply lock_layers(Session& session, const base::json::Value& params);
Reply rename_layer(Session& session, const base::json::Value& params);
Reply set_visible_selected(Session& session, bool visible);

// ---- merging and reversing ----

Reply merge_layers(Session& session, const base::json::Value& params);
Reply reverse(Session& session, const base::json::Value& params);

}  // namespace layer_multi_cmds

namespace artboard_cmds {
// Moves a fresh copy of an artboard group right of its original, past any
// artboard in the way, and widens the canvas to hold it; other layers are
// left alone.
std::expected<void, EngineError> place_copy(doc::Document& document, doc::LayerId copy);
}  // namespace artboard_cmds

namespace vector_cmds {
// Moves a layer's vector mask path and a shape layer's outline by whole
// pixels, re-rendering the shape over the canvas.
void translate_vectors(const doc::Document& document, doc::Layer& layer, std::int32_t dx, std::int32_t dy);
}  // namespace vector_cmds

}  // namespace quorvantis::engine
