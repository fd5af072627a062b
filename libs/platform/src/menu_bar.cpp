#include "quorvantis/platform/menu_bar.h"

#include <charconv>

#include <fmt/format.h>

#include "quorvantis/base/hash.h"
#include "quorvantis/ui/i18n.h"

namespace quorvantis::platform::native_menu {
namespace {

std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '+') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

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

struct KeyHasher {
  std::uint64_t h = base::kFnv64Offset;
  void add(std::string_view s) {
    h = base::fnv1a64(s, h);
    h = base::fnv1a64(std::string_view("\x1f", 1), h);
  }
  void add(std::uint64_t v) { add(std::string_view(reinterpret_cast<const char*>(&v), sizeof v)); }
  void nodes(const std::vector<Node>& list, std::uint64_t depth) {
    for (const auto& node : list) {
      add(std::uint64_t{node.index()});
      if (const auto* item = std::get_if<Item>(&node)) {
        add(item->command);
        add(std::uint64_t{item->checked.has_value()});
        add(std::uint64_t{item->shortcut.has_value()});
        if (item->shortcut) add(*item->shortcut);
      } else if (const auto* sub = std::get_if<std::shared_ptr<Submenu>>(&node)) {
        add((*sub)->title);
        add(depth);
        nodes((*sub)->nodes, depth + 1);
        add(std::string_view("end"));
      } else if (const auto* sys = std::get_if<SystemItem>(&node)) {
        add(static_cast<std::uint64_t>(sys->role));
      }
    }
  }
};

void collect(const std::vector<Node>& list, std::vector<const Item*>& out) {
  for (const auto& node : list) {
    if (const auto* item = std::get_if<Item>(&node))
      out.push_back(item);
    else if (const auto* sub = std::get_if<std::shared_ptr<Submenu>>(&node))
      collect((*sub)->nodes, out);
  }
}

}  // namespace

std::optional<Chord> Chord::parse(std::string_view text) {
  auto parts = split_plus(text);
  Chord c;
  // "Alt+F+5": a function key written with its own "+".
  if (parts.size() >= 2 && parts[parts.size() - 2] == "F" && !parts.back().empty()) {
    c.key = "F+" + std::string(parts.back());
    parts.pop_back();
  } else if (!parts.back().empty()) {
    c.key = std::string(parts.back());
  } else {
    return std::nullopt;
  }
  parts.pop_back();
  for (const auto m : parts) {
    if (m == "Cmd") c.cmd = true;
    else if (m == "Ctrl") c.ctrl = true;
    else if (m == "Alt") c.alt = true;
    else if (m == "Shift") c.shift = true;
    else return std::nullopt;
  }
  return c;
}

std::vector<const Item*> MenuBar::items() const {
  std::vector<const Item*> out;
  for (const auto& m : menus) collect(m.nodes, out);
  return out;
}

std::uint64_t structure_key(const MenuBar& bar) {
  KeyHasher k;
  for (const auto& m : bar.menus) {
    k.add(m.title);
    k.add(static_cast<std::uint64_t>(m.role));
    k.nodes(m.nodes, 0);
    k.add(std::string_view("menu end"));
  }
  return k.h;
}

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

void Backend::append(int parent, const std::vector<Node>& nodes) {
  for (const auto& node : nodes) {
    if (std::holds_alternative<Separator>(node)) {
      kit_->add_separator(parent);
    } else if (const auto* sub = std::get_if<std::shared_ptr<Submenu>>(&node)) {
      const int handle = kit_->add_submenu(parent, escape((*sub)->title), !(*sub)->nodes.empty());
      append(handle, (*sub)->nodes);
    } else if (const auto* sys = std::get_if<SystemItem>(&node)) {
      std::string title;
      switch (sys->role) {
        case 1: title = ui::i18n::t("Hide Others"); break;
        case 2: title = ui::i18n::t("Show All"); break;
        case 3: case 5: case 6: break;  // the kit's own title
        case 4: title = ui::i18n::t("Zoom"); break;
        default: title = ui::i18n::t("Services"); break;
      }
      kit_->add_system_item(parent, sys->role, title.empty() ? title : escape(title));
    } else {
      const auto& item = std::get<Item>(node);
      std::string id = item.command;
      for (int n = 2; entries_.contains(id); ++n) id = fmt::format("{}#{}", item.command, n);
      std::optional<Chord> chord = item.shortcut ? Chord::parse(*item.shortcut) : std::nullopt;
      const auto key = chord ? key_equivalent(*chord) : std::nullopt;
      const int handle = kit_->add_item(parent, id, escape(item.label), item.enabled, item.checked, key);
      entries_.emplace(id, Entry{handle, item.checked.has_value(), item.command, item.label, chord, item.enabled});
    }
  }
}

void Backend::rebuild(const MenuBar& bar) {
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
  last_key_ = structure_key(bar);
}

void Backend::sync(const MenuBar& bar) {
  if (!installed_ || structure_key(bar) != last_key_) {
    rebuild(bar);
    return;
  }
  std::map<std::string, const Item*> by_command;
  for (const Item* item : bar.items()) by_command[item->command] = item;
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

void Backend::choose(std::string id, bool cmd, bool ctrl, bool alt, bool shift, bool from_key) {
  std::lock_guard lock(mutex_);
  chosen_.push_back(Chosen{std::move(id), cmd, ctrl, alt, shift, from_key});
}

std::vector<Event> Backend::drain() {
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
      out.push_back(Event{Event::Key{e.chord->key, c.cmd, c.ctrl, c.alt, c.shift}});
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
