#pragma once
// Analysis and timeline panels, in the form they have today: no analysis
// window, and a Timeline panel body that draws nothing and asks for
// nothing.

#include <optional>
#include <string>
#include <utility>

#include "quorvantis/base/json_value.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::analysis_ui {
void windows(QuorvantisApp& app, Context& ctx);
}

namespace quorvantis::ui::timeline_ui {
// What the Timeline panel's body asked for in a frame.
struct PanelOutcome {
  bool close = false;
  bool toggle_playback = false;
  std::optional<std::pair<std::string, base::JsonValue>> command;
};
PanelOutcome panel(QuorvantisApp& app, Region& region);
}  // namespace quorvantis::ui::timeline_ui
