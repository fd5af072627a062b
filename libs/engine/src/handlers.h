#pragma once
// The handlers of the command rows the engine serves, and the refusal of
// the rows it lists without serving them.

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/errors.h"

namespace quorvantis::engine::commands {

// Rows listed without a handler: always refused.
Enabled unserved_refusal(const Session& session);
Reply unserved_run(Session& session, const base::json::Value& params);

// Documents, history, toolbox colours, inspection, the table.
Reply file_new(Session& s, const base::json::Value& params);
Reply file_close(Session& s, const base::json::Value& params);
Reply undo(Session& s, const base::json::Value& params);
Reply redo(Session& s, const base::json::Value& params);
Reply session_inspect(Session& s, const base::json::Value& params);
Reply document_inspect(Session& s, const base::json::Value& params);
Reply document_activate(Session& s, const base::json::Value& params);
Reply document_move(Session& s, const base::json::Value& params);
Reply command_list(Session& s, const base::json::Value& params);
Reply document_pixel(Session& s, const base::json::Value& params);
Reply set_colors(Session& s, const base::json::Value& params);
Reply swap_colors(Session& s, const base::json::Value& params);
Reply default_colors(Session& s, const base::json::Value& params);

// Canvas flips and turns.
Reply flip_canvas_horizontal(Session& s, const base::json::Value& params);
Reply flip_canvas_vertical(Session& s, const base::json::Value& params);
Reply rotate_180(Session& s, const base::json::Value& params);
Reply rotate_90cw(Session& s, const base::json::Value& params);
Reply rotate_90ccw(Session& s, const base::json::Value& params);

// Stacking order, clipping and layer masks.
Reply bring_forward(Session& s, const base::json::Value& params);
Reply send_backward(Session& s, const base::json::Value& params);
Reply bring_to_front(Session& s, const base::json::Value& params);
Reply send_to_back(Session& s, const base::json::Value& params);
Reply create_clipping_mask(Session& s, const base::json::Value& params);
Reply release_clipping_mask(Session& s, const base::json::Value& params);
Reply mask_reveal_all(Session& s, const base::json::Value& params);
Reply mask_hide_all(Session& s, const base::json::Value& params);
Reply mask_reveal_selection(Session& s, const base::json::Value& params);
Reply mask_delete(Session& s, const base::json::Value& params);

// New, duplicate and delete layers; properties; Merge Down and Flatten Image.
Reply new_layer(Session& s, const base::json::Value& params);
Reply new_group(Session& s, const base::json::Value& params);
Reply duplicate_layer(Session& s, const base::json::Value& params);
Reply delete_layer(Session& s, const base::json::Value& params);
Reply set_props(Session& s, const base::json::Value& params);
Reply merge_down(Session& s, const base::json::Value& params);
Reply flatten_image(Session& s, const base::json::Value& params);

// Selection and Clear.
Reply select_all(Session& s, const base::json::Value& params);
Reply select_deselect(Session& s, const base::json::Value& params);
Reply select_inverse(Session& s, const base::json::Value& params);
Reply select_rect(Session& s, const base::json::Value& params);
Reply edit_clear(Session& s, const base::json::Value& params);

}  // namespace quorvantis::engine::commands
