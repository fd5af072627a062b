#pragma once
// The drag-to-change number control under every number field: drag it
// sideways to change the value by `speed` per point, click it to type
// (Enter, Tab or a click elsewhere commits, Escape stops typing), arrow-free.
// Its typing state lives in the context's temporary memory under its
// identity; keyboard focus is the context's. The control takes no space of
// its own: it fills the rectangle it is given. UI thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/ui/region.h"

namespace quorvantis::ui::widgets {

struct DragValueOpts {
  double min = 0;
  double max = 0;
  // Value change per point of horizontal drag.
  double speed = 1;
  std::function<std::string(double)> format;
  // None: the text is not a value (yet); the value stays.
  std::function<std::optional<double>(std::string_view)> parse;
  // Applies typed text on every change; otherwise only when typing ends.
  bool update_while_editing = true;
  FontId font = FontId::monospace(12.0f);
};

// Edits `value` inside `rect` under identity `id`; the response is marked
// changed when the value changed.
Response drag_value(Region& region, Id id, Rect rect, double& value, const DragValueOpts& opts);

// Whether the control holds keyboard focus and no loss of it is pending.
bool drag_value_focused(const Context& ctx, Id id);
// Ends typing in this frame: the control commits its text when it next runs.
void drag_value_surrender(Context& ctx, Id id);
// Puts the control (back) into typing mode showing `text`, all selected,
// with keyboard focus.
void drag_value_start_typing(Context& ctx, Id id, std::string text);

}  // namespace quorvantis::ui::widgets
