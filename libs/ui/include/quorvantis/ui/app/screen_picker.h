#pragma once
// The screen colour picker's frame steps, in the form they have today:
// there is no capture service (see quorvantis/ui/screen_picker.h), so a
// pick is never active, busy or shown.

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::screen_picker {
// True while the picker is active.
bool tick(QuorvantisApp& app, Context& ctx);
void show(Context& ctx);
bool busy(Context& ctx);
bool showing(Context& ctx);
void cancel(Context& ctx);
}  // namespace quorvantis::ui::screen_picker
