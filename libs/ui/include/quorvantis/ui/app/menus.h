#pragma once
// Menus and keyboard shortcuts, in the form they have today: there is no
// menu table or shortcut handling. `menus::invoke` toggles the panels
// for "window.togglePanels" and runs every other command through the
// application's user-command path; `import_profile_from` runs
// "edit.importProfile" with {"path"}; shortcuts handle nothing, and their
// labels come from shortcut_text.h; the native menu bar neither exists nor
// changes input.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/ui/input.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::menus {

std::expected<base::JsonValue, std::string> invoke(QuorvantisApp& app, Context& ctx, std::string_view id,
                                                   base::json::Value params);
// Installs an ICC profile file and reports it.
std::expected<base::JsonValue, std::string> import_profile_from(QuorvantisApp& app, const std::string& path);

}  // namespace quorvantis::ui::menus

namespace quorvantis::ui::shortcuts {

void handle(QuorvantisApp& app, Context& ctx);
// Turns the toolkit's copy, cut and paste events back into key presses.
void clipboard_keys(Context& ctx, bool text_editing, bool native_menu, RawInput& raw);
// The printed shortcut in effect for a command.
std::optional<std::string> shortcut_label(QuorvantisApp& app, std::string_view id);

}  // namespace quorvantis::ui::shortcuts

namespace quorvantis::ui::native_menu {

class NativeMenu {
 public:
  virtual ~NativeMenu() = default;
  // May rewrite the frame's raw input (the bar's key chords).
  virtual void raw_input(RawInput& raw) = 0;
};

// Runs the items chosen in the native menu bar since the last frame.
void run(QuorvantisApp& app, Context& ctx);
// Updates the bar's enabled and tick-mark states.
void sync(QuorvantisApp& app, Context& ctx);

}  // namespace quorvantis::ui::native_menu
