#pragma once
// Preset panels, in the form they have today: no floating preset window.

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::preset_panels {
void windows(QuorvantisApp& app, Context& ctx);
}
