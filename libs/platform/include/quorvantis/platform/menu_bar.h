#pragma once
// The rules of a native menu-bar back end, over a small kit interface: the
// bar model (menus, items, submenus, system items), shortcut chords and
// their key equivalents, "&" escaping, unique kit ids for repeated command
// ids, updating in place while the bar's structure key is unchanged and
// rebuilding otherwise, and draining chosen items into events. Linux has no
// global menu bar, so the program never creates one; `RecordingKit`
// records what a kit would be asked to do.
//
// Thread rule: the back end and its kit belong to the UI thread; `choose`
// may be called from any thread.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvantis::platform::native_menu {

struct Chord {
  std::string key;
  bool cmd = false, ctrl = false, alt = false, shift = false;

  // "Cmd+Alt+H": modifiers Cmd, Ctrl, Alt, Shift joined by "+" before the
  // key; none for texts that are not of that form.
  static std::optional<Chord> parse(std::string_view text);
  bool operator==(const Chord&) const = default;
};

enum class MenuRole : std::uint8_t { Normal = 0, App = 1, Window = 2, Help = 3 };

struct Item {
  std::string command;
  std::string label;
  std::optional<std::string> shortcut;
  bool enabled = true;
  std::optional<bool> checked;
};
struct Separator {};
struct Submenu;
struct SystemItem {
  int role = 0;
};
using Node = std::variant<Item, Separator, std::shared_ptr<Submenu>, SystemItem>;
struct Submenu {
  std::string title;
  std::vector<Node> nodes;
};
struct Menu {
  std::string title;
  MenuRole role = MenuRole::Normal;
  std::vector<Node> nodes;
};
struct MenuBar {
  std::vector<Menu> menus;
  // Every item, depth first, in menu order.
  std::vector<const Item*> items() const;
};

// Hashes menus' titles and roles, node kinds, items' command ids, check
// ability and shortcuts, submenu titles and nesting, system roles; not
// labels, enabled flags or check marks.
std::uint64_t structure_key(const MenuBar& bar);

struct KeyEquivalent {
  std::string key;  // "a", "5", "F5", ",", "Tab", "Enter", "Space", "Backspace"
  bool command = false, control = false, option = false, shift = false;
  bool operator==(const KeyEquivalent&) const = default;
};
std::optional<KeyEquivalent> key_equivalent(const Chord& chord);

// Every "&" doubled: the kit reads a single one as a mnemonic marker.
std::string escape(std::string_view title);

struct Event {
  struct Chosen {
    std::string command;
    bool operator==(const Chosen&) const = default;
  };
  struct Key {
    std::string key;
    bool cmd = false, ctrl = false, alt = false, shift = false;
    bool operator==(const Key&) const = default;
  };
  std::variant<Chosen, Key> value;
  bool operator==(const Event&) const = default;
};

// What a kit does; handles are the kit's own numbers (0 is the bar).
class MenuKit {
 public:
  virtual ~MenuKit() = default;
  virtual int add_submenu(int parent, const std::string& title, bool enabled) = 0;
  virtual int add_item(int parent, const std::string& id, const std::string& title, bool enabled,
                       std::optional<bool> checked, const std::optional<KeyEquivalent>& key) = 0;
  virtual void add_separator(int parent) = 0;
  virtual void add_system_item(int parent, int role, const std::string& title) = 0;
  virtual void set_title(int item, const std::string& title) = 0;
  virtual void set_enabled(int item, bool enabled) = 0;
  virtual void set_checked(int item, bool checked) = 0;
  virtual bool checked(int item) const = 0;
  virtual void new_bar() = 0;
  virtual void install_bar() = 0;
  virtual void remove_bar() = 0;
  virtual void set_windows_menu(int menu) = 0;
  virtual void set_help_menu(int menu) = 0;
  virtual void hide_application() = 0;
};

class Backend {
 public:
  explicit Backend(std::shared_ptr<MenuKit> kit) : kit_(std::move(kit)) {}

  void sync(const MenuBar& bar);
  std::vector<Event> drain();
  // The kit's handler: an item was activated, by a key press or not, with
  // these modifiers held.
  void choose(std::string id, bool cmd, bool ctrl, bool alt, bool shift, bool from_key);

  std::uint64_t last_structure_key() const { return last_key_; }
  bool installed() const { return installed_; }

 private:
  struct Entry {
    int handle = 0;
    bool checkable = false;
    std::string command;
    std::string label;
    std::optional<Chord> chord;
    bool enabled = true;
  };
  struct Chosen {
    std::string id;
    bool cmd, ctrl, alt, shift, from_key;
  };
  void append(int parent, const std::vector<Node>& nodes);
  void rebuild(const MenuBar& bar);

  std::shared_ptr<MenuKit> kit_;
  std::map<std::string, Entry> entries_;
  bool installed_ = false;
  std::uint64_t last_key_ = 0;
  std::mutex mutex_;
  std::deque<Chosen> chosen_;
};

// A kit that keeps what it was asked: one line per call, and each item's state.
class RecordingKit final : public MenuKit {
 public:
  struct Record {
    int parent = 0;
    std::string id, title;
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<KeyEquivalent> key;
  };
  std::vector<std::string> calls;
  std::map<int, Record> items;  // items and submenus by handle

  int add_submenu(int parent, const std::string& title, bool enabled) override;
  int add_item(int parent, const std::string& id, const std::string& title, bool enabled,
               std::optional<bool> checked, const std::optional<KeyEquivalent>& key) override;
  void add_separator(int parent) override;
  void add_system_item(int parent, int role, const std::string& title) override;
  void set_title(int item, const std::string& title) override;
  void set_enabled(int item, bool enabled) override;
  void set_checked(int item, bool checked) override;
  bool checked(int item) const override;
  void new_bar() override;
  void install_bar() override;
  void remove_bar() override;
  void set_windows_menu(int menu) override;
  void set_help_menu(int menu) override;
  void hide_application() override;
  // The handle of the item with this kit id, 0 when none.
  int find(std::string_view id) const;

 private:
  int next_ = 1;
};

}  // namespace quorvantis::platform::native_menu
