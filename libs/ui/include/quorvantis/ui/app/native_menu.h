#pragma once
// The native menu model: the flat menu list turned into a tree of menus,
// items, separators and submenus that a platform menu bar can install,
// with the structure key that tells it when a rebuild is needed, and the
// key chord it understands; the arrangement of that tree for a global menu
// bar with an application menu (`quorvantis_layout`, `mac_layout`); and the
// controller that keeps a back end's bar in step with the application each
// frame. This platform draws its menus in the window, so the application
// holds no controller unless a caller (a test) installs one with its own
// back end.

#include <cstdint>
#include <functional>
#include <memory>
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
  std::vector<const Item*> items() const;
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

// ---- arrangement for a menu bar with an application menu ----

// A chord the platform wants for one of its own entries, held by an
// application command.
struct Clash {
  std::string owner;    // the command holding the chord
  std::string chord;    // "Cmd+H"
  std::string item;     // "Hide"
  std::string message;  // "Hide moves to ⌃⌘H"
  bool operator==(const Clash&) const = default;
};

struct Layout {
  MenuBar bar;
  std::vector<Clash> clashes;
};

// The menu list as the application's ten menus with its special entries
// tagged, arranged by `mac_layout`, with the Language submenu, translated.
// `language_pref` is the raw preference text ("auto", "en", "fr").
Layout quorvantis_layout(const std::vector<menus::MenuItem>& items, i18n::Lang lang, std::string_view language_pref);
// The application menu first (About, Settings, Appearance, Services, Hide,
// Quit), Close Window, the Window menu with Minimize and Zoom, and the
// chords the platform's entries would take from the application's.
Layout mac_layout(const MenuBar& bar, i18n::Lang lang);
// Takes the Theme submenu (and the theme toggle into it) out of the bar as
// the Appearance submenu.
std::optional<Node> appearance_node(std::vector<Menu>& menus, i18n::Lang lang);

// ---- synchronisation ----

struct Event {
  struct Key {
    Chord chord;
    bool operator==(const Key&) const = default;
  };
  struct Chosen {
    std::string id;
    bool operator==(const Chosen&) const = default;
  };
  std::variant<Key, Chosen> value;
  bool operator==(const Event&) const = default;
};

// A platform's menu bar.
class Backend {
 public:
  virtual ~Backend() = default;
  // Installs the bar, or updates the installed one in place while its
  // structure key is unchanged.
  virtual void sync(const MenuBar& bar) = 0;
  // The events since the last call, oldest first.
  virtual std::vector<Event> drain() = 0;
};

// The application's native menu bar and what it owes the frame loop.
struct NativeMenu {
  std::optional<std::uint64_t> last_state;
  // Chosen in the bar, not yet run.
  std::vector<std::string> pending;
  std::unique_ptr<Backend> backend;
  bool dirty = true;
  // The clash lines are written once per run.
  bool clashes_logged = false;

  explicit NativeMenu(std::unique_ptr<Backend> b) : backend(std::move(b)) {}
  // Before the frame: chosen ids are queued, the bar's key equivalents
  // come back as key presses and releases for the shortcut handling.
  void raw_input(RawInput& raw);
};

// The logic step: runs the queued ids the modal rules allow.
void run(QuorvantisApp& app, Context& ctx);
// The end of the drawing step: rebuilds and hands over the bar when the
// state hash moved, the back end spoke, or a key or click came.
void sync(QuorvantisApp& app, Context& ctx);
// Everything an entry's label, enabled flag or tick can follow.
std::uint64_t state_hash(const QuorvantisApp& app, std::optional<std::uint64_t> frame);

}  // namespace quorvantis::ui::native_menu
