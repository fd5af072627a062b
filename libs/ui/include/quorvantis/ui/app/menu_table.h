#pragma once
// The two constant command tables behind the menus: the menu table (every
// row of the ten menus in order, separators included) and the table of
// commands the interface implements itself, with the menu places and
// default shortcuts they want. Rows name their menu path from the top
// menu down; an empty shortcut means none.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvantis::ui::menus {

struct TableRow {
  std::array<std::string_view, 3> path_names;
  std::uint8_t depth = 0;
  std::string_view label;
  std::string_view shortcut;
  std::string_view id;

  bool separator() const { return id == "---"; }
  std::optional<std::string_view> default_shortcut() const {
    if (shortcut.empty()) return std::nullopt;
    return shortcut;
  }
};

extern const std::array<TableRow, 767> kMenuTable;
extern const std::array<TableRow, 50> kUiCommands;

// A command placed right after a fixed neighbour, taking its menu path.
struct Anchor {
  std::string_view id;
  std::string_view after;
};
inline constexpr std::array<Anchor, 4> kAnchors{{{"file.newFromClipboard", "file.new"},
                                                 {"filter.render.relight", "filter.render.lightingEffects"},
                                                 {"view.resetView", "view.flipHorizontal"},
                                                 {"filter.other.colorToAlpha", "filter.other.offset"}}};

// The first row of either table with this id: the UI table first.
const TableRow* ui_row(std::string_view id);
const TableRow* menu_row(std::string_view id);

}  // namespace quorvantis::ui::menus
