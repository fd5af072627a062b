#pragma once
// Workspaces, their menu commands and dialogs, and the Modifier Keys window.
//
// `menu` is the workspace code's command entry: the menus' router offers it
// every command first; it answers none for ids that are not its own. The
// workspace commands edit the session's preferences in place and raise the
// preference revision so that they are written out. `windows` draws the
// Modifier Keys window and the open workspace dialog once per frame. UI
// thread only. `titlebar::maximized` says whether the window shell reports
// the main window maximised (false when it does not know).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/input.h"

namespace quorvantis::ui::workspace_ui {

// A saved custom pixel aspect ratio.
struct CustomPar {
  std::string name;
  float ratio = 1.0f;
  bool operator==(const CustomPar&) const = default;
};

// The workspace module's part of the interface state; nothing is saved.
struct ShellUi {
  std::vector<CustomPar> custom_pars;
  // The open dialog's id and its current parameters (an object).
  std::optional<std::pair<std::string, base::JsonValue>> open_dialog;
  bool modifier_keys_open = false;
  bool sticky_shift = false;
  bool sticky_command = false;
  bool sticky_alt = false;
};

using Reply = std::expected<base::JsonValue, std::string>;

// The seven ids this module answers for.
bool handles(std::string_view id);
// None: not this module's command.
std::optional<Reply> menu(QuorvantisApp& app, std::string_view id, const base::json::Value& params);
// Applies the saved workspace named by the current workspace name; false,
// with nothing changed, when there is none.
bool apply_custom(QuorvantisApp& app);
Reply new_workspace(QuorvantisApp& app, const base::json::Value& params);
Reply delete_workspace(QuorvantisApp& app, const base::json::Value& params);
Reply custom_par(QuorvantisApp& app, const base::json::Value& params);
// Stores the dialog (replacing an open one) and replies {"dialog": id}.
Reply open(QuorvantisApp& app, std::string_view dialog, const base::json::Value& params);
// The command a dialog's confirm button runs, with its parameters.
std::optional<std::pair<std::string, base::JsonValue>> dialog_command(std::string_view dialog,
                                                                       const base::json::Value& params);
// The pressed modifiers with the latched keys added; Ctrl passes unchanged.
Modifiers sticky_mods(const ShellUi& shell, Modifiers pressed);

// The Modifier Keys window, then the open dialog.
void windows(QuorvantisApp& app, Context& ctx);

}  // namespace quorvantis::ui::workspace_ui

namespace quorvantis::ui::titlebar {
bool maximized(Context& ctx);
}  // namespace quorvantis::ui::titlebar
