#pragma once
// Dock, workspaces and window chrome, in the form they have today: no
// workspace windows are drawn and the window is never reported maximized.

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::workspace_ui {
void windows(QuorvantisApp& app, Context& ctx);
}  // namespace quorvantis::ui::workspace_ui

namespace quorvantis::ui::titlebar {
bool maximized(Context& ctx);
}  // namespace quorvantis::ui::titlebar
