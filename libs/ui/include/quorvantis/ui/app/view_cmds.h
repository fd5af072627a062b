#pragma once
// View commands and the command palette, in the form they have today: the
// view options hold the screen mode, the horizontal flip of the canvas and
// whether rulers take their strips; the palette draws nothing.

#include <string>

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::view_cmds {
struct ViewOptions {
  // "standard", "fullScreenWithMenuBar" or "fullScreen".
  std::string screen_mode = "standard";
  // "view.flipHorizontal": every canvas is drawn mirrored.
  bool flip_horizontal = false;
  // The rulers take a 16-point strip along the top and left of the canvas.
  bool rulers = false;
};
}  // namespace quorvantis::ui::view_cmds

namespace quorvantis::ui::palette {
void show(QuorvantisApp& app, Context& ctx);
}
