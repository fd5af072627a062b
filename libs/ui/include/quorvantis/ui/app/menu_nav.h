#pragma once
// Keyboard navigation of the in-window menus: the open top menu, the rows
// each open level drew this frame and the highlighted row per level. The
// state is loaded from the context's memory by the menu bar, filled while
// the levels draw, fed the frame's keys after drawing and stored back. An
// open menu owns the keys: the shortcut handling asks `is_open`.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/id.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui {
struct Response;
}

namespace quorvantis::ui::menu_nav {

struct Row {
  // None for a submenu row.
  std::optional<std::string> command;
  Id widget;
  Rect rect;
  bool enabled = false;
  bool operator==(const Row&) const = default;
};

struct Nav {
  std::optional<std::size_t> open;
  std::optional<std::size_t> pending_first;
  std::vector<Id> tops;
  std::vector<std::optional<std::size_t>> highlight;
  std::vector<std::vector<Row>> rows;
  std::vector<Id> level_ids;
  std::vector<Rect> level_rects;
  std::vector<float> level_heights;
  std::vector<std::optional<Rect>> parent_rects;
  bool bar_present = false;
  float bar_bottom = 0.0f;
  std::size_t focus = 0;
  bool scroll_pending = false;
  // The toolkit keeps one popup (the open top menu); the submenu open on
  // each level is kept here, by its row's widget id.
  std::vector<std::optional<Id>> open_subs;
  // A row reached by the keys, to be scrolled into view by its level:
  // the level and the row's rectangle.
  std::optional<std::pair<std::size_t, Rect>> scroll_request;

  static Nav load(Context& ctx);
  void store(Context& ctx) const;
  void begin_level(std::size_t level, Id root);
  // After a row was drawn and its Row appended: the pointer takes the
  // highlight only when it really moved.
  void after_row(Context& ctx, std::size_t level, std::size_t index, bool highlighted, const Response& response);
  void step(std::size_t level, bool forward);
  void open_sub(std::size_t level, Id widget);
  std::optional<Id> open_sub_of(std::size_t level) const;
  void close_sub(std::size_t level);
  // The navigation keys of this frame; a chosen command lands in `chosen`.
  void keys(Context& ctx, const std::vector<Id>& top_ids, std::optional<std::string>& chosen);
  bool operator==(const Nav&) const = default;
};

// A menu of the bar was open within the last two passes.
bool is_open(Context& ctx);
// The pointer is known, inside `rect` and the topmost layer there is the
// region's own.
bool pointer_on(const Region& region, Rect rect);
// Closes every open menu.
void close_all(Context& ctx);

}  // namespace quorvantis::ui::menu_nav
