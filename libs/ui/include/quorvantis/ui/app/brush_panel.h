#pragma once
// The brush interface, in the form it has today: no Brush Settings window,
// and no per-tool brushes to keep in step.

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::brush_panel {
void window(QuorvantisApp& app, Context& ctx);
}
namespace quorvantis::ui::paint_mouse {
// Loads the current tool's own brush before a stroke starts.
void sync_tool_brush(QuorvantisApp& app);
}
