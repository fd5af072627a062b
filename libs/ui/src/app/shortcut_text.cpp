#include "quorvantis/ui/app/shortcut_text.h"

#include <array>
#include <fmt/format.h>

#include "quorvantis/engine/commands.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menu_table.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/i18n.h"

namespace quorvantis::ui::shortcuts {

namespace {

std::optional<Key> key_part(std::string_view part) {
  if (part == "Help") return Key::Insert;
  if (part == "Equal") return Key::Equals;
  if (part == "Grave" || part == "Backquote") return Key::Backtick;
  if (part == "NumpadAdd") return Key::Plus;
  if (part == "NumpadEnter") return Key::Enter;
  if (part == "NumpadComma") return Key::Comma;
  if (part == "NumpadEqual") return Key::Equals;
  if (part == "NumpadDecimal") return Key::Period;
  if (part == "\u23F6") return Key::Up;
  if (part == "\u23F7") return Key::Down;
  if (part == "\u23F4") return Key::Left;
  if (part == "\u23F5") return Key::Right;
  if (auto k = key_from_name(part)) return k;
  if (part.size() == 1) {
    switch (part[0]) {
      case '\'': return Key::Quote;
      case '-': return Key::Minus;
      case ';': return Key::Semicolon;
      case '=': return Key::Equals;
      case '[': return Key::OpenBracket;
      case ']': return Key::CloseBracket;
      case ' ': return Key::Space;
      default: break;
    }
  }
  return std::nullopt;
}

// The symbol a key gives with Shift, for the keys whose shifted symbol the
// toolkit reports as a key of its own.
std::optional<Key> shifted(Key k) {
  switch (k) {
    case Key::Backslash: return Key::Pipe;
    case Key::Slash: return Key::Questionmark;
    case Key::OpenBracket: return Key::OpenCurlyBracket;
    case Key::CloseBracket: return Key::CloseCurlyBracket;
    case Key::Equals: return Key::Plus;
    case Key::Semicolon: return Key::Colon;
    case Key::Num1: return Key::Exclamationmark;
    default: return std::nullopt;
  }
}

bool is_shifted_symbol(Key k) {
  return k == Key::Colon || k == Key::Pipe || k == Key::Questionmark || k == Key::Exclamationmark ||
         k == Key::OpenCurlyBracket || k == Key::CloseCurlyBracket || k == Key::Plus;
}

// Splits at "+"; an empty part stands for the Plus key.
std::vector<std::string_view> parts_of(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return parts;
}

}  // namespace

std::optional<ParsedShortcut> parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  ParsedShortcut s;
  std::optional<Key> key;
  for (std::string_view part : parts_of(text)) {
    if (part == "Cmd") s.modifiers.command = true;
    else if (part == "Alt") s.modifiers.alt = true;
    else if (part == "Ctrl") s.modifiers.ctrl = true;
    else if (part == "Shift") s.modifiers.shift = true;
    else if (part.empty()) key = Key::Plus;
    else key = key_part(part);
  }
  if (!key) return std::nullopt;
  s.key = *key;
  return s;
}

std::string pretty(std::string_view text) {
  std::string out;
  for (std::string_view part : parts_of(text)) {
    if (part == "Cmd") out += "\u2318";
    else if (part == "Alt") out += "\u2325";
    else if (part == "Shift") out += "\u21E7";
    else if (part == "Enter") out += "\u21A9";
    else if (part == "Delete") out += "\u232B";
    else out += part;
  }
  return out;
}

bool key_matches(const ParsedShortcut& s, Key k, Modifiers m) {
  const Modifiers& w = s.modifiers;
  const bool key_ok = k == s.key || (s.key == Key::Delete && k == Key::Backspace) ||
                      (s.key == Key::Backspace && k == Key::Delete) || (s.key == Key::Equals && k == Key::Plus) ||
                      (w.shift && shifted(s.key) == k);
  if (!key_ok) return false;
  if (is_shifted_symbol(k)) {
    if (w.alt != m.alt) return false;
    if (w.shift != m.shift && !(m.shift && !w.shift)) return false;
  } else if (w.alt != m.alt || w.shift != m.shift) {
    return false;
  }
  if (w.mac_cmd) return m.mac_cmd && m.ctrl == w.ctrl;
  if (w.ctrl) return m.ctrl && (!w.command || m.command);
  if (w.command) return m.command;
  return !m.ctrl && !m.command;
}

std::optional<std::string> default_shortcut(std::string_view id) {
  if (const menus::TableRow* row = menus::ui_row(id)) {
    if (auto s = row->default_shortcut()) return std::string(*s);
  }
  if (const engine::CommandSpec* spec = engine::commands::find(id); spec && spec->shortcut)
    return std::string(*spec->shortcut);
  if (const menus::TableRow* row = menus::menu_row(id)) {
    if (auto s = row->default_shortcut()) return std::string(*s);
  }
  if (id == "tools.temporary.hand") return "Space";
  if (id == "tools.temporary.zoomIn") return "Cmd+Space";
  if (id == "tools.temporary.zoomOut") return "Cmd+Alt+Space";
  return std::nullopt;
}

std::optional<std::string> effective_text(QuorvantisApp& app, std::string_view id) {
  const auto& custom = app.session.prefs.shortcuts;
  if (auto it = custom.find(std::string(id)); it != custom.end()) {
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  return default_shortcut(id);
}

std::optional<std::string> shortcut_label(QuorvantisApp& app, std::string_view id) {
  auto text = effective_text(app, id);
  if (!text) return std::nullopt;
  return pretty(*text);
}

std::string command_label(QuorvantisApp& app, std::string_view label, std::string_view id) {
  const std::string_view translated = i18n::t(label);
  if (auto s = shortcut_label(app, id)) return fmt::format("{}     {}", translated, *s);
  return std::string(translated);
}

std::string tip_label(QuorvantisApp& app, std::string_view label, std::string_view id) {
  const std::string_view translated = i18n::t(label);
  if (auto s = shortcut_label(app, id)) return fmt::format("{}  ({})", translated, *s);
  return std::string(translated);
}

}  // namespace quorvantis::ui::shortcuts
