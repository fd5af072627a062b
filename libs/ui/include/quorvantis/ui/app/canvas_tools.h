#pragma once
// The canvas frame's tool steps: the frame's pointer input delivered as tool
// events (every movement of the frame, not only the last), then what the
// canvas draws over the document for the tools (selection ants, gesture
// previews, the size readout, the cursor and the badge). UI thread only.

#include <cstddef>

#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui {
class Painter;
struct Response;
}  // namespace quorvantis::ui

namespace quorvantis::ui::canvas {

// Delivers this frame's primary-button presses, movements and releases on
// the canvas to `tool_event`; `navigating` (a hand or zoom in effect) sends
// nothing.
void deliver_tool_input(QuorvantisApp& app, Context& ctx, const ViewXform& xform, const Response& response,
                        bool navigating);

// The selection outline of document `index` as marching ants (every canvas).
void draw_selection_outline(QuorvantisApp& app, Context& ctx, const Painter& painter, const ViewXform& xform,
                            std::size_t index);

// The primary canvas's tool overlays, cursor and badge.
void draw_tool_overlays(QuorvantisApp& app, Context& ctx, const Painter& painter, const ViewXform& xform,
                        const Response& response, bool navigating);

}  // namespace quorvantis::ui::canvas
