#pragma once
// Menus and keyboard shortcuts, in the form they have today: there is no
// menu bar of our own or shortcut handling. The menu list holds the
// engine's commands that name a menu, in table order, without separators;
// `menus::invoke` passes the unsaved-changes guard, then
// `invoke_unguarded` runs the File menu's own commands (file_menu.h), toggles the panels for "window.togglePanels", opens a
// document window for "window.newWindowForDocument" and runs every other
// command through the application's user-command path;
// `modal_allows` keeps menu commands away from an open modal dialog;
// `import_profile_from` runs "edit.importProfile" with {"path"}; shortcuts
// handle nothing, and their labels come from shortcut_text.h; the native
// menu bar neither exists nor changes input.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/ui/input.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::menus {

// One row of the menu list; "---" as the id marks a separator.
struct MenuItem {
  std::string id;
  std::string label;
  // The top menu's name, then the submenu's (untranslated).
  std::vector<std::string> path;
  std::optional<std::string> shortcut;
  std::optional<std::string> color;
  bool enabled = false;
  // None for rows without a check state.
  std::optional<bool> checked;
  bool operator==(const MenuItem&) const = default;
};

// The menu list of this frame, in menu order.
std::vector<MenuItem> menu_items(QuorvantisApp& app);
// Whether a menu command may run now: any while nothing modal is open,
// only the four zoom commands while a modal dialog or the unsaved-changes
// prompt is open.
bool modal_allows(const QuorvantisApp& app, std::string_view id);

std::expected<base::JsonValue, std::string> invoke(QuorvantisApp& app, Context& ctx, std::string_view id,
                                                   base::json::Value params);
// The same without the unsaved-changes check.
std::expected<base::JsonValue, std::string> invoke_unguarded(QuorvantisApp& app, Context& ctx, std::string_view id,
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
