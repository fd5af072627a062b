#pragma once
// View commands and the command palette, in the form they have today: the
// view options are held and reported; the screen mode, the horizontal flip
// of the canvas and whether rulers take their strips change the canvas; the
// palette draws nothing.

#include <string>
#include <string_view>

#include "quorvantis/base/json_value.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::view_cmds {
// View > Show.
struct Show {
  bool layer_edges = false;
  bool selection_edges = true;
  bool target_path = true;
  bool grid = false;
  bool guides = true;
  bool smart_guides = true;
  bool slices = true;
  bool notes = true;
  bool pixel_grid = true;
  bool brush_preview = true;
  bool mesh = false;
  bool edit_pins = true;
  bool count = true;
  bool canvas_guides = true;
  bool artboard_guides = true;
  bool operator==(const Show&) const = default;
};

// View > Snap To.
struct SnapTo {
  bool guides = true;
  bool grid = true;
  bool layers = true;
  bool slices = true;
  bool document_bounds = true;
  bool operator==(const SnapTo&) const = default;
};

struct ViewOptions {
  // "standard", "fullScreenWithMenuBar" or "fullScreen".
  std::string screen_mode = "standard";
  std::string pixel_aspect = "square";
  std::string arrange = "tabs";
  std::string font_preview_size = "medium";
  std::string language_features = "eastAsian";
  bool extras = true;
  // "view.flipHorizontal": every canvas is drawn mirrored.
  bool flip_horizontal = false;
  bool pixel_aspect_correction = false;
  bool pattern_preview = false;
  bool pixel_art_preview = false;
  bool middle_eastern_composer = false;
  // The rulers take a 16-point strip along the top and left of the canvas.
  bool rulers = false;
  bool snap = true;
  bool lock_guides = false;
  bool lock_slices = false;
  Show show;
  SnapTo snap_to;
  // The New Guide Layout dialog's last settings.
  base::JsonValue guide_layout;
};

// The flag a View toggle command flips (Rulers, Extras, Snap, Lock Guides,
// the Show flags of the placing aids, the Snap To switches); none for any
// other command.
bool* toggle_flag(ViewOptions& options, std::string_view id);
inline const bool* toggle_flag(const ViewOptions& options, std::string_view id) {
  return toggle_flag(const_cast<ViewOptions&>(options), id);
}
}  // namespace quorvantis::ui::view_cmds

namespace quorvantis::ui::palette {
void show(QuorvantisApp& app, Context& ctx);
}
