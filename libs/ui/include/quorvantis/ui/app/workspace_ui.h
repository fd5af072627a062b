#pragma once
// Workspace windows (none are drawn today) and whether the main window is
// maximised, as the window shell reports it (false when it does not know).

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::workspace_ui {
void windows(QuorvantisApp& app, Context& ctx);
}  // namespace quorvantis::ui::workspace_ui

namespace quorvantis::ui::titlebar {
bool maximized(Context& ctx);
}  // namespace quorvantis::ui::titlebar
