#pragma once
// The type tool and type panels, in the form they have today: no text is
// ever edited on the canvas, so there is nothing to commit or cancel, and
// the type panels draw nothing.

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::type_tool {
// On-canvas text editing in progress.
struct TextEdit {};
// Commits the open text-editing session.
void commit(QuorvantisApp& app);
}  // namespace quorvantis::ui::type_tool

namespace quorvantis::ui::type_transform {
// Drops a type-frame transform whose text layer or document is gone.
void cancel_stale(QuorvantisApp& app);
}  // namespace quorvantis::ui::type_transform

namespace quorvantis::ui::type_panels_ui {
void windows(QuorvantisApp& app, Context& ctx);
}
