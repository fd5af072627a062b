#include "quorvantis/platform/menu_bar.h"

#include <charconv>

#include <fmt/format.h>

#include "quorvantis/base/hash.h"
#include "quorvantis/ui/i18n.h"

namespace quorvantis::platform::native_menu {
namespace {

// "F1" to "F24", with an optional "+" after the "F"; the number.
std::optional<int> function_key(std::string_view key) {
  if (key.size() < 2 || key[0] != 'F') return std::nullopt;
  std::string_view digits = key.substr(1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  int n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n < 1 || n > 24)
    return std::nullopt;
  return n;
}

}  // namespace

std::optional<KeyEquivalent> key_equivalent(const Chord& c) {
  KeyEquivalent k{{}, c.cmd, c.ctrl, c.alt, c.shift};
  const auto fn = function_key(c.key);
  if (!c.cmd && !c.ctrl && !fn) return std::nullopt;
  const bool any_modifier = c.cmd || c.ctrl || c.alt || c.shift;
  const std::string_view key = c.key;
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= 'a' && key[0] <= 'z'))) {
    k.key = std::string(1, static_cast<char>(key[0] | 0x20));
  } else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    k.key = std::string(key);
  } else if (fn) {
    k.key = fmt::format("F{}", *fn);
  } else if (key.size() == 1 && std::string_view("',-./;=[\\]`").find(key[0]) != std::string_view::npos) {
    k.key = std::string(key);
  } else if ((key == "Tab" || key == "Enter" || key == "Space") && any_modifier) {
    k.key = std::string(key);
  } else if (key == "Delete" || key == "Backspace") {
    k.key = "Backspace";
  } else {
    return std::nullopt;
  }
  return k;
}

std::string escape(std::string_view title) {
  std::string out;
  for (char c : title) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

void KitBackend::append(int parent, const std::vector<Node>& nodes) {
  for (const Node& node : nodes) {
    if (std::holds_alternative<Separator>(node.value)) {
      kit_->add_separator(parent);
    } else if (const auto* sub = std::get_if<Submenu>(&node.value)) {
      const int handle = kit_->add_submenu(parent, escape(sub->title), !sub->children.empty());
      append(handle, sub->children);
    } else if (const auto* sys = std::get_if<System>(&node.value)) {
      std::string title;
      switch (sys->kind) {
        case SystemItem::Services: title = ui::i18n::t("Services"); break;
        case SystemItem::HideOthers: title = ui::i18n::t("Hide Others"); break;
        case SystemItem::ShowAll: title = ui::i18n::t("Show All"); break;
        case SystemItem::Zoom: title = ui::i18n::t("Zoom"); break;
        default: break;  // the kit's own title
      }
      kit_->add_system_item(parent, static_cast<int>(sys->kind), title.empty() ? title : escape(title));
    } else {
      const auto& item = std::get<Item>(node.value);
      std::string id = item.id;
      for (int n = 2; entries_.contains(id); ++n) id = fmt::format("{}#{}", item.id, n);
      std::optional<Chord> chord = item.shortcut ? Chord::parse(*item.shortcut) : std::nullopt;
      const auto key = chord ? key_equivalent(*chord) : std::nullopt;
      const int handle = kit_->add_item(parent, id, escape(item.label), item.enabled, item.checked, key);
      entries_.emplace(id, Entry{handle, item.checked.has_value(), item.id, item.label, chord, item.enabled});
    }
  }
}

void KitBackend::rebuild(const MenuBar& bar) {
  if (installed_) kit_->remove_bar();
  entries_.clear();
  kit_->new_bar();
  std::optional<int> window_menu, help_menu;
  for (const auto& m : bar.menus) {
    const int handle = kit_->add_submenu(0, escape(m.title), true);
    append(handle, m.nodes);
    if (m.role == MenuRole::Window) window_menu = handle;
    if (m.role == MenuRole::Help) help_menu = handle;
  }
  kit_->install_bar();
  if (window_menu) kit_->set_windows_menu(*window_menu);
  if (help_menu) kit_->set_help_menu(*help_menu);
  installed_ = true;
  last_key_ = ui::native_menu::structure_key(bar);
}

void KitBackend::sync(const MenuBar& bar) {
  if (!installed_ || ui::native_menu::structure_key(bar) != last_key_) {
    rebuild(bar);
    return;
  }
  std::map<std::string, const Item*> by_command;
  for (const Item* item : bar.items()) by_command[item->id] = item;
  for (auto& [id, entry] : entries_) {
    auto it = by_command.find(entry.command);
    if (it == by_command.end()) continue;
    const Item& item = *it->second;
    if (item.label != entry.label) {
      kit_->set_title(entry.handle, escape(item.label));
      entry.label = item.label;
    }
    if (item.enabled != entry.enabled) {
      kit_->set_enabled(entry.handle, item.enabled);
      entry.enabled = item.enabled;
    }
    if (item.checked && entry.checkable && kit_->checked(entry.handle) != *item.checked)
      kit_->set_checked(entry.handle, *item.checked);
  }
}

void KitBackend::choose(std::string id, bool cmd, bool ctrl, bool alt, bool shift, bool from_key) {
  std::lock_guard lock(mutex_);
  chosen_.push_back(Chosen{std::move(id), cmd, ctrl, alt, shift, from_key});
}

std::vector<Event> KitBackend::drain() {
  std::deque<Chosen> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(chosen_);
  }
  std::vector<Event> out;
  for (const auto& c : waiting) {
    auto it = entries_.find(c.id);
    if (it == entries_.end()) continue;
    const Entry& e = it->second;
    if (e.command == "app.hide") {
      kit_->hide_application();
      continue;
    }
    const bool chord_plain = e.chord && !e.chord->cmd && !e.chord->ctrl;
    if (c.from_key && e.chord && e.command != "window.minimize" && (c.cmd || c.ctrl || chord_plain))
      out.push_back(Event{Event::Key{*e.chord}});
    else
      out.push_back(Event{Event::Chosen{e.command}});
  }
  return out;
}

int RecordingKit::add_submenu(int parent, const std::string& title, bool enabled) {
  calls.push_back(fmt::format("submenu {} in {}{}", title, parent, enabled ? "" : " disabled"));
  items[next_] = Record{parent, {}, title, enabled, std::nullopt, std::nullopt};
  return next_++;
}

int RecordingKit::add_item(int parent, const std::string& id, const std::string& title, bool enabled,
                           std::optional<bool> checked, const std::optional<KeyEquivalent>& key) {
  calls.push_back(fmt::format("item {} \"{}\" in {}", id, title, parent));
  items[next_] = Record{parent, id, title, enabled, checked, key};
  return next_++;
}

void RecordingKit::add_separator(int parent) { calls.push_back(fmt::format("separator in {}", parent)); }

void RecordingKit::add_system_item(int parent, int role, const std::string& title) {
  calls.push_back(fmt::format("system {} \"{}\" in {}", role, title, parent));
}

void RecordingKit::set_title(int item, const std::string& title) {
  calls.push_back(fmt::format("title {} \"{}\"", item, title));
  items[item].title = title;
}

void RecordingKit::set_enabled(int item, bool enabled) {
  calls.push_back(fmt::format("enabled {} {}", item, enabled));
  items[item].enabled = enabled;
}

void RecordingKit::set_checked(int item, bool checked) {
  calls.push_back(fmt::format("checked {} {}", item, checked));
  items[item].checked = checked;
}

bool RecordingKit::checked(int item) const {
  auto it = items.find(item);
  return it != items.end() && it->second.checked.value_or(false);
}

void RecordingKit::new_bar() {
  calls.push_back("new bar");
  items.clear();
}
void RecordingKit::install_bar() { calls.push_back("install bar"); }
void RecordingKit::remove_bar() { calls.push_back("remove bar"); }
void RecordingKit::set_windows_menu(int menu) { calls.push_back(fmt::format("windows menu {}", menu)); }
void RecordingKit::set_help_menu(int menu) { calls.push_back(fmt::format("help menu {}", menu)); }
void RecordingKit::hide_application() { calls.push_back("hide application"); }

int RecordingKit::find(std::string_view id) const {
  for (const auto& [handle, r] : items)
    if (r.id == id) return handle;
  return 0;
}

}  // namespace quorvantis::platform::native_menu
