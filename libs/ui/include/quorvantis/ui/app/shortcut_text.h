#pragma once
// Shortcut texts: the written form of a key chord ("Cmd+Alt+Shift+K", "F7",
// "Shift+Backspace"), read into a modifier set and one key, matched against
// key presses, printed with glyphs, and looked up per command: the user's
// custom text, else the default from the engine's command registry or the
// held-key chords. "Cmd" is the platform's command modifier (Ctrl here).
// Pure functions except the lookups, which read the preferences.

#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/ui/input.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::shortcuts {

struct ParsedShortcut {
  Modifiers modifiers;
  Key key = Key::Escape;
  bool operator==(const ParsedShortcut&) const = default;
};

// None for a text without a key, or whose last key part is unknown.
std::optional<ParsedShortcut> parse(std::string_view text);
// The display form: "Cmd", "Alt", "Shift", "Enter" and "Delete" as glyphs,
// the parts joined with nothing between.
std::string pretty(std::string_view text);
// Whether a press of `key` with `mods` fires the shortcut.
bool key_matches(const ParsedShortcut& shortcut, Key key, Modifiers mods);

// The built-in text of a command id: the UI command table, the engine
// registry, the menu table, then the held keys ("tools.temporary.hand",
// ".zoomIn", ".zoomOut").
std::optional<std::string> default_shortcut(std::string_view id);
// The text in effect: the custom one when the preferences have an entry
// (empty: no shortcut), else the default.
std::optional<std::string> effective_text(QuorvantisApp& app, std::string_view id);
// The translated label followed by the shortcut in effect: "{}     {}" and
// "{}  ({})"; the label alone without a shortcut.
std::string command_label(QuorvantisApp& app, std::string_view label, std::string_view id);
std::string tip_label(QuorvantisApp& app, std::string_view label, std::string_view id);

}  // namespace quorvantis::ui::shortcuts
