#pragma once
// The keys a canvas gesture in progress waits for (Enter, Escape,
// Backspace and Delete of the lasso, polygon and crop tools), asked by the
// keyboard handling before and after the shortcuts. Today only the
// polygonal lasso keeps such a gesture between frames.

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::tool_keys {

// The magnetic lasso, the lasso waiting for a vertex and the polygonal
// lasso's corners; true when a key was taken.
bool before_shortcuts(QuorvantisApp& app, Context& ctx);
// The lasso's point-to-point stage and the polygon or crop commit and
// cancel; true when a key was taken.
bool after_shortcuts(QuorvantisApp& app, Context& ctx);

}  // namespace quorvantis::ui::tool_keys
