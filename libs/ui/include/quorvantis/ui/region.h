#pragma once
// Layout regions: a rectangle of the window in which widgets are placed one
// after another in a direction, each taking space and (optionally) sensing
// the pointer. A region knows its context, its identity (from which its
// widgets' identities derive), its clip rectangle, its own copy of the style
// and whether its widgets are enabled. Nested regions (rows, sub-layouts,
// children) give the space they used back to their parent.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/id.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/response.h"
#include "quorvantis/ui/style.h"

namespace quorvantis::ui {

enum class Direction : std::uint8_t { LeftToRight = 0, RightToLeft = 1, TopDown = 2, BottomUp = 3 };

struct Layout {
  Direction main_dir = Direction::TopDown;
  // Placement across the main direction.
  Align cross_align = Align::Min;
  // Widgets fill the whole cross size.
  bool cross_justify = false;

  static Layout top_down(Align cross = Align::Min) { return {Direction::TopDown, cross, false}; }
  static Layout bottom_up(Align cross = Align::Min) { return {Direction::BottomUp, cross, false}; }
  static Layout left_to_right(Align cross = Align::Center) { return {Direction::LeftToRight, cross, false}; }
  static Layout right_to_left(Align cross = Align::Center) { return {Direction::RightToLeft, cross, false}; }
  bool is_horizontal() const { return main_dir == Direction::LeftToRight || main_dir == Direction::RightToLeft; }
  bool prefers_right_to_left() const { return main_dir == Direction::RightToLeft; }
  bool operator==(const Layout&) const = default;
};

class Region {
 public:
  Region(Context& ctx, LayerId layer, Id id, Rect max_rect, Rect clip, Layout layout = {});

  Context& ctx() const { return *ctx_; }
  Id id() const { return id_; }
  LayerId layer() const { return layer_; }
  Layout layout() const { return layout_; }
  const Style& style() const { return style_; }
  Style& style_mut() { return style_; }
  const Spacing& spacing() const { return style_.spacing; }
  const Visuals& visuals() const { return style_.visuals; }
  // A painter of this region's layer, clipped to its clip rectangle and
  // faded when the region is disabled.
  Painter painter() const;
  Painter painter_at(Rect clip) const;

  Rect max_rect() const { return max_rect_; }
  // The space used so far.
  Rect min_rect() const { return min_rect_; }
  Rect clip_rect() const { return clip_; }
  void set_clip_rect(Rect clip) { clip_ = clip; }
  // Where the next widget goes (its top-left for left-to-right and top-down
  // layouts, the corresponding corner otherwise).
  Vec2 cursor() const { return cursor_; }
  Vec2 available_size() const;
  float available_width() const { return available_size().x; }
  float available_height() const { return available_size().y; }
  bool is_enabled() const { return enabled_; }
  // Disabling is one way: a disabled region's children stay disabled.
  void set_enabled(bool enabled) { enabled_ = enabled_ && enabled; }

  // Identities: each widget that does not name itself gets the next one.
  Id next_auto_id() const;
  Id make_persistent_id(std::string_view salt) const { return id_.with(salt); }
  Id make_persistent_id(std::uint64_t salt) const { return id_.with(salt); }

  // --- taking space
  // Exactly `size` at the cursor (aligned across as the layout says).
  std::pair<Rect, Response> allocate_exact_size(Vec2 size, Sense sense);
  // At least `size`; a justified layout widens it.
  std::pair<Rect, Response> allocate_at_least(Vec2 size, Sense sense);
  std::pair<Id, Rect> allocate_space(Vec2 size);
  // A rectangle chosen by the caller; the cursor moves past it.
  Response allocate_rect(Rect rect, Sense sense);
  // Interaction with a rectangle without taking space.
  Response interact(Rect rect, Id id, Sense sense);
  void add_space(float amount);
  // Counts a rectangle drawn by hand as used space.
  void expand_to_include_rect(Rect rect);

  // --- nested regions
  // A sub-region starting at the cursor with the rest of the space.
  Region child(Layout layout, std::optional<Rect> max_rect = {});
  // A sub-region for an exact rectangle; takes no space until added back.
  Region child_at(Rect max_rect, Layout layout);
  // Gives a sub-region's used space back to this one; returns it.
  Response add_child(const Region& child, Sense sense = Sense::hover());

  template <class F>
  Response scope(Layout layout, F&& fn) {
    Region c = child(layout);
    fn(c);
    return add_child(c);
  }
  // A row as wide as the available width and, at first, as high as the
  // style's interaction height; left to right unless this region prefers
  // right to left.
  template <class F>
  Response horizontal(F&& fn) {
    Region c = row();
    fn(c);
    return add_child(c);
  }
  template <class F>
  Response vertical(F&& fn) {
    return scope(Layout::top_down(Align::Min), std::forward<F>(fn));
  }
  template <class F>
  Response with_layout(Layout layout, F&& fn) {
    return scope(layout, std::forward<F>(fn));
  }
  template <class F>
  Response add_enabled(bool enabled, F&& fn) {
    Region c = child(layout_);
    c.set_enabled(enabled);
    fn(c);
    return add_child(c);
  }
  template <class F>
  Response push_id(std::string_view salt, F&& fn) {
    Region c = child(layout_);
    c.id_ = id_.with(salt);
    fn(c);
    return add_child(c);
  }
  Region row();

  // --- text
  // A label in the body style and text colour.
  Response label(std::string_view text, Sense sense = Sense::hover());
  Response colored_label(std::string_view text, const FontId& font, Color32 color, Sense sense = Sense::hover());
  // A laid-out text placed as a widget.
  Response galley_label(std::shared_ptr<const Galley> galley, Sense sense = Sense::hover());
  // Underlined text in the hyperlink colour that senses clicks.
  Response hyperlink_text(std::string_view text, const FontId& font, Color32 color);

  // --- controls of the toolkit back end
  // Places the back end's cursor at this region's cursor, runs fn (which
  // draws one Dear ImGui item), takes the item's rectangle as used space and
  // returns a response from the item's status. fn returns whether the item
  // changed its value.
  Response backend_item(Id id, const std::function<bool()>& fn);

 private:
  Rect place(Vec2 size, bool justify) const;
  void advance(Rect rect);

  Context* ctx_;
  LayerId layer_;
  Id id_;
  Rect max_rect_;
  Rect min_rect_;
  Rect clip_;
  Layout layout_;
  Style style_;
  Vec2 cursor_;
  bool enabled_ = true;
  mutable std::uint64_t auto_id_counter_ = 0;
};

// The whole screen as one region on a window-sized panel; fn draws into it.
Response central_panel(Context& ctx, const std::function<void(Region&)>& fn, std::optional<Color32> fill = {});

}  // namespace quorvantis::ui
