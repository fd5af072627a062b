#include <cmath>
#include <string>

#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/number_fields.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::widgets {

namespace {

// Frame number at which the current drag of the field, arrow or slider started.
struct GestureStart {
  std::uint64_t frame = 0;
};
// The value when the arrow drag started.
struct ArrowDragStart {
  float value = 0;
};

constexpr float kArrowSweep = 146.0f;  // points of arrow drag across the whole range

std::string_view without_trailing_colons(std::string_view label) {
  for (;;) {
    if (label.ends_with(":")) label.remove_suffix(1);
    else if (label.ends_with("\xEF\xBC\x9A")) label.remove_suffix(3);  // U+FF1A
    else return label;
  }
}

}  // namespace

PopupFieldResponse popup_value_field(Region& region, std::string_view label, float& value, float min, float max,
                                     float width, std::string_view suffix) {
  Context& ctx = region.ctx();
  Memory& mem = ctx.memory();
  const Tokens t = Tokens::get(ctx);
  const FieldResponse field = value_field_in(region, value, min, max, suffix, width, 14.0f);
  const Rect r = field.rect;
  PopupFieldResponse out{std::nullopt, field.response.changed};

  const Id arrow_id = field.id.with("arrow");
  const Id gesture_key = arrow_id.with("gesture");
  const Id popup_id = arrow_id.with("popup");
  const std::string name(without_trailing_colons(label));
  const auto gesture_start = [&] { return mem.temp.get<GestureStart>(gesture_key).value_or(GestureStart{}).frame; };
  const auto start_gesture = [&] { mem.temp.insert(gesture_key, GestureStart{ctx.frame_nr()}); };

  const Rect arrow = Rect::from_min_max({r.right() - 16.0f, r.top() + 2.0f}, {r.right() - 2.0f, r.bottom() - 2.0f});
  Response a = region.interact(arrow, arrow_id, Sense::click_and_drag());
  a.widget_info(AccessRole::Button, name);
  a.on_hover_text(name);

  if (field.response.drag_started) start_gesture();
  if (field.response.dragged && field.response.changed) out.gesture = gesture_start();

  if (a.drag_started) {
    mem.open_popup_id(popup_id);
    mem.temp.insert(arrow_id, ArrowDragStart{value});
    start_gesture();
  }
  if (a.dragged) {
    const auto start = mem.temp.get<ArrowDragStart>(arrow_id);
    const auto& pointer = ctx.input().pointer();
    if (start && pointer.latest_pos && pointer.press_origin) {
      float next = start->value + (max - min) * (pointer.latest_pos->x - pointer.press_origin->x) / kArrowSweep;
      next = std::isfinite(next) && max >= min ? std::clamp(next, min, max) : start->value;
      if (next != value) {
        value = next;
        out.changed = true;
      }
    }
    out.gesture = gesture_start();
  }
  if (a.drag_stopped && mem.is_popup_open(popup_id)) mem.close_popup();
  if (a.clicked()) mem.toggle_popup(popup_id);

  if (a.hovered || a.dragged || mem.is_popup_open(popup_id)) {
    region.painter().rect_filled(arrow, CornerRadius::from_float(t.radius), t.border.scaled(0.6f));
  }
  const WidgetVisuals& look =
      region.style().widget_visuals(region.is_enabled(), a.hovered, a.is_pointer_button_down_on || a.dragged);
  const Vec2 c{r.right() - 9.0f, arrow.center().y};
  region.painter().line({{c.x - 3.2f, c.y - 1.6f}, {c.x, c.y + 1.6f}, {c.x + 3.2f, c.y - 1.6f}},
                        {1.3f, look.fg_stroke.color.scaled(0.8f)});

  PopupOptions popup;
  popup.id = popup_id;
  popup.anchor = r;
  popup.placement = PopupPlacement::AutoBelowRight;
  popup.close = PopupCloseBehavior::CloseOnClickOutside;
  popup.width = 160.0f;
  show_popup(ctx, popup, [&](Region& inside) {
    Response s = slider_with(inside, value, min, max, {}, SliderOpts{});
    if (s.clicked()) s.widget_info(AccessRole::Slider, name, value);
    if (s.drag_started) start_gesture();
    if (s.changed) {
      out.changed = true;
      if (s.dragged) out.gesture = gesture_start();
    }
  });
  return out;
}

}  // namespace quorvantis::ui::widgets
