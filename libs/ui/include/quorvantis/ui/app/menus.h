#pragma once
// Menus: the per-frame menu list built from the menu table, the UI command
// table and the engine's registry; the predicates that say whether a
// command exists, can run now, is ticked and may run past a modal dialog;
// the command router every way of choosing a command ends in; the small
// alias tables; the menu search; and the in-window menu bar. UI thread
// only; nothing here keeps state between calls except the bar's widget
// memory.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/input.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::doc {
struct Document;
struct Layer;
}  // namespace quorvantis::doc

namespace quorvantis::ui::menus {

// One entry of the menu list; "---" as id and label marks a separator.
struct MenuItem {
  std::string id;
  // English; translated for display by translated_menu_label.
  std::string label;
  // The top menu's name, then the submenus' (untranslated); empty for a
  // command shown in no menu.
  std::vector<std::string> path;
  std::optional<std::string> shortcut;
  // The user's menu colour, only while menu colours are shown.
  std::optional<std::string> color;
  bool enabled = false;
  // None for entries with no check state.
  std::optional<bool> checked;
  bool operator==(const MenuItem&) const = default;
};

// The menu list of this moment, in menu order.
std::vector<MenuItem> menu_items(QuorvantisApp& app);

// ---- predicates ----

// The command is implemented somewhere (engine, interface, alias).
bool is_live(std::string_view id);
bool is_enabled(const QuorvantisApp& app, std::string_view id);
std::optional<bool> checked(const QuorvantisApp& app, std::string_view id);
// Whether a command may run while modal interface is open.
bool modal_allows(const QuorvantisApp& app, std::string_view id);

// ---- router ----

using Result = std::expected<base::JsonValue, std::string>;
// The guarded entry every caller uses: the automation check of synthetic
// input, the unsaved-changes guard, then invoke_unguarded.
Result invoke(QuorvantisApp& app, Context& ctx, std::string_view id, base::json::Value params);
Result invoke_unguarded(QuorvantisApp& app, Context& ctx, std::string_view id, base::json::Value params);

// ---- aliases, workspaces, proof presets ----

std::optional<std::string_view> panel_alias(std::string_view id);
// The workspace a built-in workspace id names; empty for Essentials.
std::optional<std::string_view> workspace_name(std::string_view id);
std::optional<std::string_view> proof_preset(std::string_view id);
// Resets the dock and shows the current workspace's panel set.
void apply_workspace(QuorvantisApp& app);
// Installs an ICC profile file and reports it in the status line.
Result import_profile_from(QuorvantisApp& app, const std::string& path);
// Opens a file by path: {"warnings": [...]} or the failure.
Result open_path(QuorvantisApp& app, const std::string& path);
// With Alt the merge commands stamp instead.
std::string_view alt_click(std::string_view id, bool alt);
std::string translated_menu_label(i18n::Lang lang, const MenuItem& item);
// The English label a status line names a command by: the menu table's,
// the UI table's, the registry's title or the id, without trailing "…".
std::string plain_label(std::string_view id);

// ---- search ----

// 0: the text starts with the query; 1: a later word does; 2: the text
// contains it; 3: one of the extra texts contains it. `query` is lower case.
std::optional<int> search_rank(std::string_view query, std::string_view text,
                               std::span<const std::string> extra);
inline constexpr std::size_t kSearchLimit = 15;
// The best entries for a raw query, in English and in `lang` at once.
std::vector<const MenuItem*> search_items(const std::vector<MenuItem>& items, std::string_view query,
                                          i18n::Lang lang);

// ---- in-window menu bar ----

// Draws the ten menu titles and the open menu, runs the chosen command;
// returns the x at which the titles end.
float menu_bar(QuorvantisApp& app, Region& region);

// Where the bar drew its parts in the last frame, for inspection.
struct BarRecord {
  std::vector<Rect> titles;
  std::optional<std::size_t> open;
  // The open top menu's list, and its keyboard-highlighted row.
  std::optional<Rect> level;
  std::optional<Rect> highlighted;
};
std::optional<BarRecord> bar_record(const Context& ctx);

}  // namespace quorvantis::ui::menus

namespace quorvantis::ui::enable_rules {
// True when the document's structure forbids the command.
bool disabled_for(const doc::Document& document, const doc::Layer* active, std::string_view id);
}  // namespace quorvantis::ui::enable_rules

namespace quorvantis::ui::shortcuts {

// The keyboard of one frame: modal windows, text fields, tool keys, the
// bound shortcuts and the tool letters, in that order.
void handle(QuorvantisApp& app, Context& ctx);
// Turns the toolkit's copy, cut and paste events back into key presses.
void clipboard_keys(Context& ctx, bool text_editing, bool native_menu, RawInput& raw);
// The printed shortcut in effect for a command.
std::optional<std::string> shortcut_label(QuorvantisApp& app, std::string_view id);

}  // namespace quorvantis::ui::shortcuts

