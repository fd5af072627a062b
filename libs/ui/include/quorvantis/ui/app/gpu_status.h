#pragma once
// GPU status, in the form it has today: the canvas always draws on the
// CPU, so there is no fault to watch and no fallback window; the check runs
// the application entry's one-shot start-up action once three frames have
// been drawn.

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::gpu_status {
void check(QuorvantisApp& app, Context& ctx);
void show_fallback(QuorvantisApp& app, Context& ctx);
}  // namespace quorvantis::ui::gpu_status
