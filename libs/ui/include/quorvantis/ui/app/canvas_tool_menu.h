#pragma once
// The canvas context menu: a secondary click with a selection tool or the
// Pen tool opens the commands that fit the tool and the document (the
// selection, no-selection or path table), and during Free Transform the
// transform modes. The open menu's record lives in the interface state;
// `show` draws it every frame and runs a clicked entry. UI thread only.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/ui/geometry.h"

#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/tool.h"

namespace quorvantis::ui::canvas_tool_menu {

// What the menu was opened for.
struct MenuState {
  // The path the path commands act on: "work", "layer" or a saved path.
  std::optional<std::string> path_name;
  Vec2 pos;
  bool has_selection = false;
  bool has_path = false;
  bool transform = false;
  state::Tool tool = state::Tool::Move;
  bool operator==(const MenuState&) const = default;
};

// One row: an English label and a command id; both empty for a separator.
struct Row {
  std::string_view label;
  std::string_view id;
};

// The table the record selects: transform, path (Pen tool), selection or
// no selection.
std::span<const Row> rows(const MenuState& menu);

bool open(QuorvantisApp& app, state::Tool tool, Vec2 pos);
bool open_transform(QuorvantisApp& app, Vec2 pos);
void show(QuorvantisApp& app, Context& ctx);
bool entry_enabled(const QuorvantisApp& app, const MenuState& menu, std::string_view id);
bool available(const QuorvantisApp& app, const MenuState& menu, std::string_view id);
// Closes the menu and runs the entry when it is in the table and enabled.
void choose(QuorvantisApp& app, Context& ctx, std::string_view id);
// The generic parameter dialog for an inline parameter specification.
void spec_dialog(QuorvantisApp& app, std::string_view id, std::string_view title, std::string_view spec,
                 base::json::Value initial);

}  // namespace quorvantis::ui::canvas_tool_menu
