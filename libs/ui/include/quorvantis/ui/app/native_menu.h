#pragma once
// The native menu model: the flat menu list turned into a tree of menus,
// items, separators and submenus that a platform menu bar can install,
// with the structure key that tells it when a rebuild is needed, and the
// key chord it understands. This platform draws its menus in the window,
// so no back end consumes the model here; it is kept for the platforms
// with a global menu bar.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/input.h"

#include "quorvantis/ui/app/menus.h"

namespace quorvantis::ui::native_menu {

enum class MenuRole : std::uint8_t { Normal = 0, App = 1, Window = 2, Help = 3 };
enum class NodeRole : std::uint8_t { About = 0, Settings = 1, Quit = 2, Hide = 3, Minimize = 4, Appearance = 5, Language = 6 };
enum class SystemItem : std::uint8_t {
  Services = 0, HideOthers = 1, ShowAll = 2, Minimize = 3, Zoom = 4, BringAllToFront = 5, CloseWindow = 6,
};

struct Item {
  std::string id;
  std::string label;
  std::optional<std::string> shortcut;
  bool enabled = false;
  std::optional<bool> checked;
  std::optional<NodeRole> role;
  bool operator==(const Item&) const = default;
};
struct Separator {
  bool operator==(const Separator&) const = default;
};
struct Submenu;
struct System {
  SystemItem kind = SystemItem::Services;
  bool operator==(const System&) const = default;
};

struct Node;
struct Submenu {
  std::string title;
  std::vector<Node> children;
  std::optional<NodeRole> role;
  bool operator==(const Submenu&) const;
};

struct Node {
  std::variant<Item, Separator, Submenu, System> value;
  bool operator==(const Node&) const = default;
};

struct Menu {
  std::string title;
  std::vector<Node> nodes;
  MenuRole role = MenuRole::Normal;
  bool operator==(const Menu&) const = default;
};

struct MenuBar {
  std::vector<Menu> menus;

  // Every item, menu by menu, depth first.
  std::vector<Item*> items();
  void tag_item(std::string_view id, NodeRole role);
  bool operator==(const MenuBar&) const = default;
};

// One menu per title, from the entries whose path starts with it.
MenuBar from_items(const std::vector<std::string>& tops, const std::vector<menus::MenuItem>& items);
// Removes and returns the first node matching, this level before deeper ones.
std::optional<Node> take(std::vector<Node>& nodes, const std::function<bool(const Node&)>& pred);
std::optional<Node> take(MenuBar& bar, const std::function<bool(const Node&)>& pred);
std::vector<std::string> node_ids(const Node& node);
// Without leading, trailing or doubled separators.
std::vector<Node> tidy(std::vector<Node> nodes);
void translate(MenuBar& bar, i18n::Lang lang);
// Changes with the bar's shape, not with labels, enabled flags or ticks.
std::uint64_t structure_key(const MenuBar& bar);

// A key chord as a native menu understands it.
struct Chord {
  std::string key;
  bool cmd = false;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;

  static std::optional<Chord> parse(std::string_view text);
  // "Ctrl+Cmd+Alt+Shift+key" with the set modifiers.
  std::string portable() const;
  std::optional<KeyEvent> key_event(bool pressed) const;
  bool operator==(const Chord&) const = default;
};

}  // namespace quorvantis::ui::native_menu
