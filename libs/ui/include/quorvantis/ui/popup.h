#pragma once
// Floating regions: areas on a layer of their own (popups, menus, tooltips,
// cursors), popups bound to a widget, and tooltips with their rest timer.
// Area rectangles are remembered in the context's memory so that a popup's
// size is known in the frame after it first shows.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::ui {

struct AreaOptions {
  Id id;
  Order order = Order::Foreground;
  // Where the area's pivot lies on the screen.
  Vec2 pos;
  Align2 pivot = Align2::left_top();
  // Takes the pointer (a cursor drawn as an area does not).
  bool interactable = true;
  // Draws the popup frame (fill, outline, shadow) and its margin.
  bool frame = true;
  std::optional<float> width;
};

// Shows an area and returns its rectangle.
Rect show_area(Context& ctx, const AreaOptions& options, const std::function<void(Region&)>& fn);

enum class PopupCloseBehavior : std::uint8_t {
  // Any click closes it, inside or outside.
  CloseOnClick = 0,
  // Clicks outside close it; clicks inside do not.
  CloseOnClickOutside = 1,
  IgnoreClicks = 2,
};

// Where a popup goes relative to its anchor rectangle. The Auto kinds flip
// above the anchor when there is no room below.
enum class PopupPlacement : std::uint8_t {
  BelowLeft = 0,   // popup's top-left at the anchor's bottom-left
  BelowRight = 1,  // popup's top-right at the anchor's bottom-right
  AboveLeft = 2,
  AboveRight = 3,
  AutoBelowLeft = 4,
  AutoBelowRight = 5,
};

struct PopupOptions {
  Id id;
  Rect anchor;
  PopupPlacement placement = PopupPlacement::AutoBelowLeft;
  PopupCloseBehavior close = PopupCloseBehavior::CloseOnClickOutside;
  std::optional<float> width;
};

// When the popup is open, shows it with fn and returns its rectangle. Escape
// and the close behaviour's clicks close it (the click that opened it never
// does).
std::optional<Rect> show_popup(Context& ctx, const PopupOptions& options, const std::function<void(Region&)>& fn);
// A popup that a click on `owner` toggles; shown below the owner.
std::optional<Rect> toggle_popup_below(Context& ctx, const Response& owner, const PopupOptions& options,
                                       const std::function<void(Region&)>& fn);

// A tooltip next to the pointer, shown now.
void show_tooltip_text(Context& ctx, Id id, std::string_view text);
void show_tooltip(Context& ctx, Id id, const std::function<void(Region&)>& fn);
// Whether the pointer has rested on a hovered widget long enough for its
// tooltip; asks for a repaint when the delay is still running.
bool tooltip_due(Context& ctx, const Response& response);

}  // namespace quorvantis::ui
