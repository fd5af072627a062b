#pragma once
// A native menu-bar back end over a small kit interface: the interface's
// menu model installed through the kit, shortcut chords turned into key
// equivalents, "&" escaping, unique kit ids for repeated command ids,
// updating in place while the bar's structure key is unchanged and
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

#include "quorvantis/ui/app/native_menu.h"

namespace quorvantis::platform::native_menu {

// The one menu model is the interface's.
using ui::native_menu::Chord;
using ui::native_menu::Event;
using ui::native_menu::Item;
using ui::native_menu::Menu;
using ui::native_menu::MenuBar;
using ui::native_menu::MenuRole;
using ui::native_menu::Node;
using ui::native_menu::Separator;
using ui::native_menu::Submenu;
using ui::native_menu::System;
using ui::native_menu::SystemItem;

struct KeyEquivalent {
  std::string key;  // "a", "5", "F5", ",", "Tab", "Enter", "Space", "Backspace"
  bool command = false, control = false, option = false, shift = false;
  bool operator==(const KeyEquivalent&) const = default;
};
std::optional<KeyEquivalent> key_equivalent(const Chord& chord);

// Every "&" doubled: the kit reads a single one as a mnemonic marker.
std::string escape(std::string_view title);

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

class KitBackend final : public ui::native_menu::Backend {
 public:
  explicit KitBackend(std::shared_ptr<MenuKit> kit) : kit_(std::move(kit)) {}

  void sync(const MenuBar& bar) override;
  // A choice made by a key equivalent with Cmd or Ctrl held (or a chord
  // that has neither) comes back as that chord, for the application's own
  // shortcut handling; every other choice, and Minimize always, as the id.
  // Hide is handled here and reports nothing.
  std::vector<Event> drain() override;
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
