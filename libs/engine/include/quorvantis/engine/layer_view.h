#pragma once
// Commands that change how the Layers panel and the canvas present a
// document, and the few layer commands built on the panel's rows: keyboard
// navigation by rows, picking a layer at a canvas point, colour labels,
// expanded groups and effects rows, effect visibility and the mask view.
//
// All run on the session's thread. Only labels and effect visibility are
// undo steps; the others record nothing and leave a clean document clean.

#include <cstdint>
#include <optional>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/doc_state.h"
#include "quorvantis/engine/errors.h"

namespace quorvantis::engine {

class Session;

namespace layer_nav_cmds {

enum class Direction : std::uint8_t { Above, Below, Top, Bottom };

// The six navigation rows.
std::vector<CommandSpec> specs();
// "no document open"; "the document has no layers".
Enabled has_layers(const Session& session);
// Steps the active layer through the panel's rows; `add` extends the
// selection and keeps the anchor. Reply {"layer", "selected"}.
Reply navigate(Session& session, Direction direction, bool add);

namespace panel_rows {
// The Layers panel rows of a list, topmost first; a collapsed group's
// children are not rows.
void rec(const std::vector<doc::Layer>& layers, std::vector<doc::LayerId>& out);
}  // namespace panel_rows

}  // namespace layer_nav_cmds

namespace pick_cmds {
// The layers with coverage at (x, y), topmost first.
std::vector<doc::LayerId> layers_at(const doc::Document& document, std::int32_t x, std::int32_t y);
// The outermost group around a hit (inside an artboard: the group directly
// inside it); the id itself when no such group holds it.
doc::LayerId top_group(const std::vector<doc::Layer>& layers, doc::LayerId id);
// Picking layer `picked` keeps a multi-layer selection it belongs to.
bool keeps_selection(doc::LayerId picked, const DocState& state);
// "layer.pickAt".
Reply pick(Session& session, const base::json::Value& params);
}  // namespace pick_cmds

namespace layer_label_cmds {
Enabled enabled(const Session& session);
// "layer.setLabelColor": labels the layers and everything inside them.
Reply set_label(Session& session, const base::json::Value& params);
}  // namespace layer_label_cmds

namespace group_view_cmds {
Enabled has_group(const Session& session);
// "layer.setExpanded"; changes the live document, never the history.
Reply set_expanded(Session& session, const base::json::Value& params);
// Sets `expanded` on every group of the list, at any depth; the count.
std::size_t set_all(std::vector<doc::Layer>& layers, bool value);
}  // namespace group_view_cmds

namespace fx_view_cmds {
Enabled has_effects(const Session& session);
// "layer.setEffectsExpanded"; keeps the collapsed rows in the document state.
Reply set_expanded(Session& session, const base::json::Value& params);
}  // namespace fx_view_cmds

namespace fx_visibility_cmds {
// "layer.setEffectsVisible": one undo step when a flag changes.
Reply set_visible(Session& session, const base::json::Value& params);
}  // namespace fx_visibility_cmds

namespace mask_view_cmds {
// The viewed layer and mode while the view is active.
std::optional<MaskView> current(const DocState& state);
// {"layer", "mode"} while active, else null.
base::json::Value view_json(const DocState& state);
// "view.layerMask".
Reply set_view(Session& session, const base::json::Value& params);
}  // namespace mask_view_cmds

}  // namespace quorvantis::engine
