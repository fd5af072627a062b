#pragma once
// The document's ruler guides as commands: New Guide, Move Guide, Delete
// Guide and Clear Guides, ordinary undoable edits of the active document.
// Runs on the thread that owns the session.

#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/engine/commands.h"

namespace quorvantis::engine::edit_cmds {

// `operation` is "new", "move", "delete" or "clear" (any other word clears).
// "orientation" "vertical" picks the vertical list, anything else the
// horizontal one; "position" is any JSON number; "index" a non-negative
// integer. Positions keep their order and are not limited to the canvas.
Reply guide_cmd(Session& session, const base::json::Value& params, std::string_view operation);

// The guide command rows: view.newGuide, view.moveGuide, view.deleteGuide
// and view.clearGuides.
std::vector<CommandSpec> specs();

}  // namespace quorvantis::engine::edit_cmds
