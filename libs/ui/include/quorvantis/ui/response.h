#pragma once
// What a widget learns from one frame of interaction: hover, clicks (with
// double and triple clicks), long touches, drags, focus and change. A
// response is a plain record; the context fills it in Region::interact.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/ui/access.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/id.h"
#include "quorvantis/ui/input.h"

namespace quorvantis::ui {

class Context;

// What a widget reacts to.
struct Sense {
  bool click = false;
  bool drag = false;
  bool focusable = false;

  static constexpr Sense hover() { return {}; }
  static constexpr Sense click_() { return {true, false, true}; }
  static constexpr Sense drag_() { return {false, true, true}; }
  static constexpr Sense click_and_drag() { return {true, true, true}; }
  static constexpr Sense focusable_noninteractive() { return {false, false, true}; }
  constexpr Sense operator|(Sense o) const { return {click || o.click, drag || o.drag, focusable || o.focusable}; }
  constexpr bool interactive() const { return click || drag; }
  constexpr bool operator==(const Sense&) const = default;
};

struct Response {
  Context* ctx = nullptr;
  Id id;
  // The widget's rectangle, and the part of it that takes the pointer (the
  // rectangle cut to the region's clip rectangle).
  Rect rect;
  Rect interact_rect;
  Sense sense;
  bool enabled = true;

  // The pointer is over the widget and nothing above it or dragging takes it.
  bool hovered = false;
  bool contains_pointer = false;
  // A click ended on the widget this frame, by button (keyboard activation
  // of a focused widget counts as a primary click).
  std::array<bool, kPointerButtons> clicked_by{};
  bool double_clicked = false;
  bool triple_clicked = false;
  bool long_touched = false;
  // The pointer button went down on the widget and is still held.
  bool is_pointer_button_down_on = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  // Movement of the pointer this frame while dragged.
  Vec2 drag_delta;
  // Where the pointer is while it interacts with the widget.
  std::optional<Vec2> interact_pointer_pos;
  bool has_focus = false;
  bool gained_focus = false;
  bool lost_focus = false;
  // Set by the widget when it changed its value.
  bool changed = false;

  // A response with no interaction yet, for the widget `id` at `rect` in a
  // region clipped to `clip`.
  static Response at(Context* ctx, Id id, Rect rect, Rect clip, Sense sense, bool enabled) {
    Response r;
    r.ctx = ctx;
    r.id = id;
    r.rect = rect;
    r.interact_rect = rect.intersect(clip);
    r.sense = sense;
    r.enabled = enabled;
    return r;
  }

  bool clicked() const { return clicked_by[0]; }
  bool secondary_clicked() const { return clicked_by[1]; }
  bool middle_clicked() const { return clicked_by[2]; }
  bool clicked_with(PointerButton b) const { return clicked_by[static_cast<std::size_t>(b)]; }
  void mark_changed() { changed = true; }
  // Either widget's interaction: hovered, clicked, dragged ... if either is.
  // The rectangle becomes the union, the identity stays this one's.
  Response union_(const Response& other) const;

  // Shows `text` as a tooltip once the pointer has rested on the widget for
  // the context's tooltip delay; returns this response.
  Response& on_hover_text(std::string_view text);
  // Records the widget in this frame's accessibility records.
  Response& widget_info(AccessRole role, std::string_view label, std::optional<double> value = {},
                        std::optional<bool> selected = {});
};

}  // namespace quorvantis::ui
