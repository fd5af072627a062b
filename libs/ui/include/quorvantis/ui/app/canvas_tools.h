#pragma once
// The canvas frame's tool steps: the frame's pointer input delivered as tool
// events (every movement of the frame, not only the last), then what the
// canvas draws over the document for the tools (selection ants, gesture
// previews, the size readout, the cursor and the badge). UI thread only.

#include <cstddef>
#include <optional>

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

// The primary canvas's tool overlays, cursor and badge. `zoom_out` is set
// while the Zoom tool (selected or held) is in effect: true when it zooms
// out.
void draw_tool_overlays(QuorvantisApp& app, Context& ctx, const Painter& painter, const ViewXform& xform,
                        const Response& response, bool navigating, std::optional<bool> zoom_out = std::nullopt);

// The Move tool's transform-controls box on the screen, when it is offered.
std::optional<Rect> transform_controls_rect(const QuorvantisApp& app, const ViewXform& xform);
// Whether a press there starts a transform: within 12 points of a handle,
// or in the band 5 to 18 points outside the box.
bool transform_controls_hit(const Rect& box, Vec2 pointer);
// A press on the box's handles or in the rotation band around it starts a
// Free Transform; a refusal becomes the status message.
void begin_transform_controls_at(QuorvantisApp& app, Context& ctx, const ViewXform& xform, Vec2 pointer);

}  // namespace quorvantis::ui::canvas
