#include "quorvantis/ui/dropdown.h"

#include <algorithm>
#include <string>

#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/popup.h"

namespace quorvantis::ui::widgets {

namespace {

// How far an open list is scrolled, in points.
struct ListScroll {
  float offset = 0;
};

}  // namespace

ComboShown combo_box(Region& region, std::string_view id_text, std::string_view face_text, float width,
                     const std::function<void(Region&)>& list) {
  Context& ctx = region.ctx();
  Memory& mem = ctx.memory();
  const Id id = region.make_persistent_id(id_text);
  const Id popup_id = id.with("popup");
  const Rect rect = region.allocate_space({width, region.spacing().interact_size.y}).second;
  Response face = region.interact(rect, id, Sense::click_());
  face.widget_info(AccessRole::ComboBox, face_text);
  if (face.clicked()) mem.toggle_popup(popup_id);
  const bool open = mem.is_popup_open(popup_id);

  const WidgetVisuals& look =
      region.style().widget_visuals(region.is_enabled(), face.hovered, face.is_pointer_button_down_on, open);
  const Painter painter = region.painter();
  painter.rect(rect, look.corner_radius, look.weak_bg_fill, look.bg_stroke);
  const float pad = region.spacing().button_padding.x;
  const float icon = region.spacing().icon_width;
  const Rect icon_rect = Rect::from_min_max({rect.right() - pad - icon, rect.top()}, {rect.right() - pad, rect.bottom()});
  painter.with_clip_rect(Rect::from_min_max(rect.min, {icon_rect.left(), rect.bottom()}))
      .text({rect.left() + pad, rect.center().y}, Align2::left_center(), face_text,
            region.style().font(TextStyle::button()), region.visuals().override_text_color.value_or(look.fg_stroke.color));
  chevron_icon(region, icon_rect, look, open);

  PopupOptions options;
  options.id = popup_id;
  options.anchor = rect;
  options.placement = PopupPlacement::AutoBelowLeft;
  options.close = PopupCloseBehavior::CloseOnClick;
  options.width = width;
  show_popup(ctx, options, [&](Region& inside) {
    const Id scroll_key = popup_id.with("scroll");
    float offset = mem.temp.get<ListScroll>(scroll_key).value_or(ListScroll{}).offset;
    const Rect viewport = Rect::from_min_size(inside.cursor(), {width, kDropdownListMaxHeight});
    Region entries = inside.child_at(Rect::from_min_max(viewport.min, {viewport.right(), viewport.top() + 1e6f}),
                                     Layout::top_down());
    entries.set_clip_rect(viewport.intersect(inside.clip_rect()));
    entries.style_mut().spacing.item_spacing.y = 0;
    entries.add_space(-offset);
    list(entries);
    const float content = entries.min_rect().is_positive() ? entries.min_rect().height() : 0.0f;
    const float shown = std::min(content, kDropdownListMaxHeight);
    inside.allocate_space({width, shown});
    // The wheel scrolls a list taller than its viewport.
    const auto& pointer = ctx.input().pointer();
    if (content > kDropdownListMaxHeight && pointer.latest_pos && viewport.contains(*pointer.latest_pos)) {
      for (const WheelEvent& e : ctx.input().wheel_events()) {
        offset -= e.unit == WheelUnit::Point ? e.delta.y : e.delta.y * ctx.input().options().line_scroll_speed;
      }
    }
    offset = std::clamp(offset, 0.0f, std::max(0.0f, content - kDropdownListMaxHeight));
    mem.temp.insert(scroll_key, ListScroll{offset});
  });
  if (!mem.is_popup_open(popup_id)) mem.temp.remove<ListScroll>(popup_id.with("scroll"));
  return {face, mem.is_popup_open(popup_id)};
}

Response selectable(Region& region, std::string_view text, bool selected) {
  const float height = region.spacing().interact_size.y;
  auto [rect, response] = region.allocate_at_least({region.available_width(), height}, Sense::click_());
  const Painter painter = region.painter();
  const Visuals& v = region.visuals();
  if (selected) {
    painter.rect_filled(rect, v.hovered.corner_radius, v.selection_bg);
  } else if (response.hovered) {
    painter.rect_filled(rect, v.hovered.corner_radius, v.hovered.weak_bg_fill);
  }
  painter.text({rect.left() + region.spacing().button_padding.x, rect.center().y}, Align2::left_center(), text,
               region.style().font(TextStyle::button()), v.text_color());
  response.widget_info(AccessRole::Button, text, std::nullopt, selected);
  return response;
}

std::optional<std::size_t> dropdown_arrow_step(InputState& input, std::size_t count, std::size_t current) {
  if (count == 0) return std::nullopt;
  std::size_t next = current;
  if (input.count_and_consume_key(Modifiers::none(), Key::Down) > 0) {
    next = std::min(current + 1, count - 1);
  } else if (input.count_and_consume_key(Modifiers::none(), Key::Up) > 0) {
    next = current == 0 ? 0 : current - 1;
  } else {
    return std::nullopt;
  }
  if (next == current) return std::nullopt;
  return next;
}

}  // namespace quorvantis::ui::widgets
