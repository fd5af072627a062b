#pragma once
// The unsaved-changes guard, in the form it has today: a window asked to
// close is let close without a question, and there is no prompt to draw.

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::discard_ui {
// The open question about unsaved changes.
struct Prompt {};
// Confirms a requested window close.
void guard_window_close(QuorvantisApp& app, Context& ctx);
void show(QuorvantisApp& app, Context& ctx);
}  // namespace quorvantis::ui::discard_ui
