#pragma once
// Monitor-profile status, in the form it has today: no display reading is
// started or awaited.

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::monitor_status {
// The display readings and what has been reported of them.
struct State {};
void poll(QuorvantisApp& app, Context& ctx);
}  // namespace quorvantis::ui::monitor_status
