#include "quorvantis/ui/response.h"

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/popup.h"

namespace quorvantis::ui {

Response Response::union_(const Response& o) const {
  Response r = *this;
  r.rect = rect.union_(o.rect);
  r.interact_rect = interact_rect.union_(o.interact_rect);
  r.sense = sense | o.sense;
  r.hovered = hovered || o.hovered;
  r.contains_pointer = contains_pointer || o.contains_pointer;
  for (std::size_t i = 0; i < clicked_by.size(); ++i) r.clicked_by[i] = clicked_by[i] || o.clicked_by[i];
  r.double_clicked = double_clicked || o.double_clicked;
  r.triple_clicked = triple_clicked || o.triple_clicked;
  r.long_touched = long_touched || o.long_touched;
  r.is_pointer_button_down_on = is_pointer_button_down_on || o.is_pointer_button_down_on;
  r.drag_started = drag_started || o.drag_started;
  r.dragged = dragged || o.dragged;
  r.drag_stopped = drag_stopped || o.drag_stopped;
  if (!dragged && o.dragged) r.drag_delta = o.drag_delta;
  if (!r.interact_pointer_pos) r.interact_pointer_pos = o.interact_pointer_pos;
  r.has_focus = has_focus || o.has_focus;
  r.gained_focus = gained_focus || o.gained_focus;
  r.lost_focus = lost_focus || o.lost_focus;
  r.changed = changed || o.changed;
  return r;
}

Response& Response::on_hover_text(std::string_view text) {
  if (ctx && !text.empty() && tooltip_due(*ctx, *this)) show_tooltip_text(*ctx, id, text);
  return *this;
}

Response& Response::widget_info(AccessRole role, std::string_view label, std::optional<double> value,
                                std::optional<bool> selected) {
  if (!ctx) return *this;
  AccessNode n;
  n.id = id;
  n.role = role;
  n.label = std::string(label);
  n.value = value;
  n.selected = selected;
  n.rect = rect;
  n.enabled = enabled;
  n.focused = has_focus;
  n.clicked = clicked();
  n.changed = changed;
  ctx->access_node(std::move(n));
  return *this;
}

}  // namespace quorvantis::ui
