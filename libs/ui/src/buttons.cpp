#include "quorvantis/ui/buttons.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/theme.h"
#include "quorvantis/ui/theme_fonts.h"

namespace quorvantis::ui::widgets {

namespace {

constexpr Color32 kBevelDark = Color32::from_rgb(64, 64, 64);
constexpr Color32 kCheckerLight = Color32::from_rgb(250, 250, 250);
constexpr Color32 kCheckerDark = Color32::from_rgb(214, 214, 214);

// The slot of each role in a dialog row, left to right.
constexpr int dialog_slot(ButtonRole role) {
  switch (role) {
    case ButtonRole::Default: return 0;
    case ButtonRole::Alternative: return 1;
    case ButtonRole::Cancel: return 2;
    case ButtonRole::Extra: return 3;
  }
  return 3;
}

void paint_centered(const Painter& painter, Rect rect, const std::shared_ptr<const Galley>& galley) {
  if (galley->text.empty()) return;
  painter.galley(rect.center() - galley->size * 0.5f, galley);
}

}  // namespace

FontId medium_font(float size) { return FontId{size, theme::medium_family()}; }

ButtonLayout button_layout(Region& region, std::string_view text, Color32 text_color, float min_width) {
  const Tokens t = Tokens::get(region.ctx());
  auto galley = region.ctx().layout(std::string(i18n::t(text)), medium_font(13.0f), text_color);
  float width = galley->size.x + 28.0f;
  if (!std::isnan(min_width)) width = std::max(width, min_width);
  return {std::move(galley), width, t.compact ? 28.0f : 30.0f};
}

Response button_impl(Region& region, std::string_view text, Color32 fill, Color32 text_color, float min_width,
                     bool primary) {
  const Tokens t = Tokens::get(region.ctx());
  const ButtonLayout layout = button_layout(region, text, text_color, min_width);
  auto [rect, response] = region.allocate_exact_size({layout.width, layout.height}, Sense::click_());
  response.widget_info(AccessRole::Button, text);
  const Painter painter = region.painter();

  const float round_radius = t.compact ? rect.height() * 0.5f : t.radius;
  if (response.has_focus) {
    painter.rect_stroke(rect.expand(2.0f), CornerRadius::from_float(round_radius + 2.0f), {2.0f, t.accent},
                        StrokeKind::Outside);
  }
  const bool pressed = response.is_pointer_button_down_on;
  const bool hovered = response.hovered;
  if (t.compact) {
    const CornerRadius radius = CornerRadius::from_float(round_radius);
    if (primary) {
      painter.rect_filled(rect, radius, pressed ? fill.scaled(0.8f) : hovered ? fill.scaled(0.9f) : fill);
    } else {
      if (hovered || pressed) painter.rect_filled(rect, radius, t.hover_fill);
      painter.rect_stroke(rect, radius, {1.5f, hovered ? t.text : t.text_secondary});
    }
  } else {
    const Color32 body = pressed ? fill.scaled(0.85f) : hovered ? (primary ? fill.scaled(0.93f) : t.hover_fill) : fill;
    surface(region, rect, body, !pressed);
    if (!primary && !t.bevel) painter.rect_stroke(rect, CornerRadius::from_float(t.radius), {1.0f, t.border});
  }
  paint_centered(painter, rect, layout.label);
  return response;
}

Response secondary_button(Region& region, std::string_view text, float min_width) {
  const Tokens t = Tokens::get(region.ctx());
  return button_impl(region, text, t.control_fill, t.text, min_width, false);
}

std::uint8_t dialog_buttons(Region& region, std::span<const DialogButton> buttons) {
  const Tokens t = Tokens::get(region.ctx());
  std::vector<const DialogButton*> order;
  for (const DialogButton& b : buttons) order.push_back(&b);
  std::stable_sort(order.begin(), order.end(),
                   [](const DialogButton* a, const DialogButton* b) { return dialog_slot(a->role) < dialog_slot(b->role); });

  const float spacing = region.spacing().item_spacing.x;
  Vec2 size{0, 0};
  for (const DialogButton* b : order) {
    const ButtonLayout layout = button_layout(region, b->label, t.text, b->min_width);
    size.x += layout.width;
    if (!std::isnan(layout.height)) size.y = std::max(size.y, layout.height);
  }
  if (!order.empty()) size.x += spacing * static_cast<float>(order.size() - 1);

  auto [rect, row_response] = region.allocate_exact_size(size, Sense::hover());
  (void)row_response;
  std::uint8_t clicked = kNoButtonClicked;
  if (order.empty()) return clicked;
  Region row = region.child_at(rect, Layout::left_to_right(Align::Center));
  for (const DialogButton* b : order) {
    row.add_enabled(b->enabled, [&](Region& slot) {
      const bool primary = b->role == ButtonRole::Default;
      const Response r = button_impl(slot, b->label, primary ? t.primary_fill : t.control_fill,
                                     primary ? t.primary_text : t.text, b->min_width, primary);
      if (r.clicked()) clicked = static_cast<std::uint8_t>(b->role);
    });
  }
  return clicked;
}

Response checkbox(Region& region, bool& value, std::string_view text) {
  const Tokens t = Tokens::get(region.ctx());
  Response result;
  region.horizontal([&](Region& row) {
    row.style_mut().spacing.item_spacing.x = 6.0f;
    auto [box, box_response] = row.allocate_exact_size({14.0f, 14.0f}, Sense::click_());
    const Response label = row.colored_label(i18n::t(text), row.style().font(TextStyle::body()), t.text_secondary,
                                             Sense::click_());
    result = box_response.union_(label);
    if (result.clicked()) {
      value = !value;
      result.mark_changed();
    }
    const Painter painter = row.painter();
    const CornerRadius radius = CornerRadius::same(2);
    if (value) {
      painter.rect_filled(box, radius, t.accent);
      const Stroke mark{1.8f, kWhite};
      painter.line({{box.left() + 3.0f, box.center().y + 0.5f},
                    {box.center().x - 1.0f, box.bottom() - 3.5f},
                    {box.right() - 3.0f, box.top() + 3.5f}},
                   mark);
    } else {
      painter.rect_filled(box, radius, t.control_fill);
      painter.rect_stroke(box, radius, {1.5f, result.hovered ? t.text_secondary : t.text_faint});
    }
  });
  result.widget_info(AccessRole::CheckBox, text, std::nullopt, value);
  return result;
}

Response toggle(Region& region, bool& value, std::string_view text) {
  const Tokens t = Tokens::get(region.ctx());
  if (t.compact) return checkbox(region, value, text);
  Response result;
  region.horizontal([&](Region& row) {
    auto [track, response] = row.allocate_exact_size({30.0f, 17.0f}, Sense::click_());
    if (response.clicked()) {
      value = !value;
      response.mark_changed();
    }
    const float on = region.ctx().animate_bool(response.id, value);
    const Painter painter = row.painter();
    if (t.bevel) {
      surface(row, track, value ? t.accent : t.control_fill, false);
    } else {
      painter.rect_filled(track, CornerRadius::same(9), value ? t.accent : t.border);
    }
    const float x = (track.left() + 8.5f) * (1.0f - on) + (track.right() - 8.5f) * on;
    painter.circle_filled({x, track.center().y}, 6.5f, kWhite);
    row.colored_label(i18n::t(text), row.style().font(TextStyle::body()), value ? t.text : t.text_secondary);
    result = response;
  });
  result.widget_info(AccessRole::Switch, text, std::nullopt, value);
  return result;
}

Response pill_tab(Region& region, std::string_view text, bool selected) {
  const Tokens t = Tokens::get(region.ctx());
  auto galley = region.ctx().layout(std::string(i18n::t(text)), medium_font(12.5f), selected ? t.text : t.text_secondary);
  auto [rect, response] = region.allocate_exact_size({galley->size.x + 20.0f, 24.0f}, Sense::click_());
  const Painter painter = region.painter();
  const CornerRadius radius = CornerRadius::from_float(t.radius);
  if (selected) {
    surface(region, rect, t.hover_fill, true);
    if (!t.bevel) painter.rect_stroke(rect, radius, {1.0f, t.border});
  } else if (response.hovered) {
    painter.rect_filled(rect, radius, t.hover_fill.scaled(0.6f));
  }
  paint_centered(painter, rect, galley);
  response.widget_info(AccessRole::Tab, text, std::nullopt, selected);
  return response;
}

Response section_label(Region& region, std::string_view text) {
  const Tokens t = Tokens::get(region.ctx());
  return region.colored_label(i18n::t(text), medium_font(11.5f), t.text_faint);
}

void hairline(Region& region) {
  const Tokens t = Tokens::get(region.ctx());
  auto [rect, response] = region.allocate_exact_size({region.available_width(), 1.0f}, Sense::hover());
  (void)response;
  const float y = rect.center().y;
  region.painter().line_segment({rect.left(), y}, {rect.right(), y}, {1.0f, t.separator});
}

void vline(Region& region, float height) {
  const Tokens t = Tokens::get(region.ctx());
  auto [rect, response] = region.allocate_exact_size({9.0f, height}, Sense::hover());
  (void)response;
  const float x = rect.center().x;
  region.painter().line_segment({x, rect.top()}, {x, rect.bottom()}, {1.0f, t.separator});
}

void surface(Region& region, Rect rect, Color32 fill, bool raised) {
  const Tokens t = Tokens::get(region.ctx());
  const Painter painter = region.painter();
  painter.rect_filled(rect, CornerRadius::from_float(t.radius), fill);
  if (!t.bevel) return;
  const Color32 light = raised ? kWhite : kBevelDark;
  const Color32 dark = raised ? kBevelDark : kWhite;
  painter.line_segment(rect.left_bottom(), rect.left_top(), {1.0f, light});
  painter.line_segment(rect.left_top(), rect.right_top(), {1.0f, light});
  painter.line_segment(rect.right_top(), rect.right_bottom(), {1.0f, dark});
  painter.line_segment(rect.right_bottom(), rect.left_bottom(), {1.0f, dark});
}

void checker(const Painter& painter, Rect rect, float cell_size) {
  painter.rect_filled(rect, CornerRadius{}, kCheckerLight);
  if (!(cell_size > 0.0f)) return;
  const float rows = std::ceil(rect.height() / cell_size);
  const float cols = std::ceil(rect.width() / cell_size);
  if (!(rows > 0.0f) || !(cols > 0.0f)) return;
  const auto n_rows = static_cast<long>(std::min(rows, 1e6f));
  const auto n_cols = static_cast<long>(std::min(cols, 1e6f));
  for (long i = 0; i < n_rows; ++i) {
    for (long j = (i % 2 == 0) ? 1 : 0; j < n_cols; j += 2) {
      const Vec2 min{rect.left() + static_cast<float>(j) * cell_size, rect.top() + static_cast<float>(i) * cell_size};
      const Rect cell = Rect::from_min_size(min, Vec2::splat(cell_size)).intersect(rect);
      painter.rect_filled(cell, CornerRadius{}, kCheckerDark);
    }
  }
}

void chevron_icon(Region& region, Rect rect, const WidgetVisuals& visuals, bool /*open*/) {
  const Color32 colour = visuals.fg_stroke.color.scaled(0.8f);
  const Vec2 c = rect.center();
  region.painter().line({{c.x - 3.2f, c.y - 1.6f}, {c.x, c.y + 1.6f}, {c.x + 3.2f, c.y - 1.6f}}, {1.3f, colour});
}

}  // namespace quorvantis::ui::widgets
