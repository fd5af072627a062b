#pragma once
// Shortcut bindings and their dispatch: the effective binding table built
// from the built-in and the user's shortcuts, the focus rules that keep
// typing in a field from firing commands, and running a bound command with
// the menus' enable rules and router. Rebuilt in every frame that holds a
// key press; UI thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/ui/id.h"

#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/shortcut_text.h"

namespace quorvantis::ui::shortcut_dispatch {

// Where the keyboard focus is, for shortcut purposes.
enum class Focus : std::uint8_t {
  // No widget wants the keys.
  Free = 0,
  Widget = 1,
  // The adjustment editors' curve editor.
  CurveEditor = 2,
  // A text field, or a layer being renamed in place.
  TextEntry = 3,
};

// The widget id the curve editor stores under while it has the focus.
Id curve_editor_slot();
Focus focus_of(Context& ctx);
bool text_field_focused(Context& ctx);

struct Binding {
  std::string id;
  shortcuts::ParsedShortcut chord;
  bool operator==(const Binding&) const = default;
};

// In priority order; one chord at most once.
std::vector<Binding> bindings(const QuorvantisApp& app);
// Whether a binding may fire with the focus where it is.
bool allowed(Focus focus, const shortcuts::ParsedShortcut& chord);
// Runs the chords pressed this frame; true when a command was dispatched.
bool dispatch_pressed(QuorvantisApp& app, Context& ctx, Focus focus, bool type_editing);
// Runs one bound command, or says in the status line why it cannot run.
void dispatch(QuorvantisApp& app, Context& ctx, std::string_view id);
std::string disabled_reason(const QuorvantisApp& app, std::string_view id);

}  // namespace quorvantis::ui::shortcut_dispatch
