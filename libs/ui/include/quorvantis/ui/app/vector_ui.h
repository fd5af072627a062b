#pragma once
// Pen and path tools, in the form they have today: no pen path is ever in
// progress, and commands get no active path added.

#include <string_view>

#include "quorvantis/base/json_fwd.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::vector_ui {
// A pen path being drawn.
struct PenPath {};
// Commits the pen path in progress.
void pen_commit(QuorvantisApp& app);
// The parameters completed with the Paths panel's active path where the
// command needs one.
base::json::Value with_active_path(const QuorvantisApp& app, std::string_view id, base::json::Value params);
}  // namespace quorvantis::ui::vector_ui
