#pragma once
// View commands and the command palette, in the form they have today: the
// view options hold the screen mode; the palette draws nothing.

#include <string>

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::view_cmds {
struct ViewOptions {
  // "standard", "fullScreenWithMenuBar" or "fullScreen".
  std::string screen_mode = "standard";
};
}  // namespace quorvantis::ui::view_cmds

namespace quorvantis::ui::palette {
void show(QuorvantisApp& app, Context& ctx);
}
