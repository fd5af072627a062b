#include "quorvantis/ui/popup.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace quorvantis::ui {

Rect show_area(Context& ctx, const AreaOptions& options, const std::function<void(Region&)>& fn) {
  ctx.make_current();
  LayerId layer{options.order, options.id};
  const Style& style = ctx.style();
  float margin = options.frame ? style.spacing.menu_margin : 0.0f;
  std::optional<Rect> previous = ctx.memory().area_rect(options.id);
  Vec2 size = previous ? previous->size() : Vec2{};
  Rect rect = options.pivot.anchor_size(options.pos, size);
  Rect screen = ctx.screen_rect();

  char name[40];
  std::snprintf(name, sizeof(name), "##area%016" PRIx64, options.id.value);
  ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::SetNextWindowSize(ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                           ImGuiWindowFlags_NoScrollWithMouse;
  if (!options.interactable) flags |= ImGuiWindowFlags_NoInputs;
  ImGui::Begin(name, nullptr, flags);
  ImGui::PopStyleVar(3);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ctx.set_layer_draw_list(layer, ImGui::GetWindowDrawList());

  Painter painter(ctx, layer, screen);
  const Visuals& v = style.visuals;
  if (options.frame && previous) {
    painter.shadow(ShadowShape{rect, v.window_corner_radius, {0.0f, 2.0f}, v.popup_shadow_blur, 0.0f,
                               v.popup_shadow_color});
    painter.rect(rect, v.window_corner_radius, v.window_fill, v.window_stroke, StrokeKind::Inside);
  }
  float width = options.width.value_or(std::max(0.0f, screen.max.x - rect.min.x - 2.0f * margin));
  Rect inner = Rect::from_min_size(rect.min + Vec2::splat(margin), {width, std::max(0.0f, screen.max.y - rect.min.y)});
  Region region(ctx, layer, options.id, inner, screen, Layout::top_down());
  fn(region);
  Rect used = region.min_rect();
  if (!(used.width() >= 0.0f)) used = Rect::from_min_size(inner.min, {});
  Vec2 content{std::max(used.max.x, options.width ? inner.min.x + *options.width : used.max.x) - inner.min.x,
               used.max.y - inner.min.y};
  Vec2 new_size = content + Vec2::splat(2.0f * margin);
  Rect shown = options.pivot.anchor_size(options.pos, new_size);
  ImGui::End();
  ctx.register_area(layer, shown, options.interactable);
  if (!previous || previous->size() != new_size) ctx.request_repaint();
  return shown;
}

std::optional<Rect> show_popup(Context& ctx, const PopupOptions& options, const std::function<void(Region&)>& fn) {
  Memory& mem = ctx.memory();
  if (!mem.is_popup_open(options.id)) return std::nullopt;
  if (ctx.input_mut().consume_key(Modifiers::none(), Key::Escape)) {
    mem.close_popup();
    return std::nullopt;
  }
  std::optional<Rect> previous = mem.area_rect(options.id);
  const Rect& a = options.anchor;
  PopupPlacement p = options.placement;
  if (p == PopupPlacement::AutoBelowLeft || p == PopupPlacement::AutoBelowRight) {
    bool right = p == PopupPlacement::AutoBelowRight;
    bool fits = !previous || a.max.y + previous->height() <= ctx.screen_rect().max.y;
    p = fits ? (right ? PopupPlacement::BelowRight : PopupPlacement::BelowLeft)
             : (right ? PopupPlacement::AboveRight : PopupPlacement::AboveLeft);
  }
  AreaOptions area;
  area.id = options.id;
  area.order = Order::Foreground;
  area.width = options.width;
  switch (p) {
    case PopupPlacement::BelowLeft: area.pos = a.left_bottom(); area.pivot = Align2::left_top(); break;
    case PopupPlacement::BelowRight: area.pos = a.right_bottom(); area.pivot = Align2::right_top(); break;
    case PopupPlacement::AboveLeft: area.pos = a.left_top(); area.pivot = Align2::left_bottom(); break;
    default: area.pos = a.right_top(); area.pivot = Align2::right_bottom(); break;
  }
  Rect shown = show_area(ctx, area, fn);
  // Clicks close the popup after its content has seen them.
  for (const auto& ev : ctx.input().pointer().events) {
    if (ev.kind != PointerEvent::Kind::Released || !ev.click) continue;
    bool inside = shown.contains(ev.pos);
    bool on_anchor = a.contains(ev.pos);
    if (options.close == PopupCloseBehavior::CloseOnClick && !on_anchor) mem.close_popup();
    if (options.close == PopupCloseBehavior::CloseOnClickOutside && !inside && !on_anchor) mem.close_popup();
  }
  return shown;
}

std::optional<Rect> toggle_popup_below(Context& ctx, const Response& owner, const PopupOptions& options,
                                       const std::function<void(Region&)>& fn) {
  if (owner.clicked()) ctx.memory().toggle_popup(options.id);
  PopupOptions o = options;
  o.anchor = owner.rect;
  return show_popup(ctx, o, fn);
}

void show_tooltip(Context& ctx, Id id, const std::function<void(Region&)>& fn) {
  const auto& ptr = ctx.input().pointer();
  Vec2 at = ptr.latest_pos.value_or(ctx.screen_rect().center());
  AreaOptions area;
  area.id = id.with("tooltip");
  area.order = Order::Tooltip;
  area.interactable = false;
  // Below-right of the pointer, flipped where the screen ends.
  Vec2 size = ctx.memory().area_rect(area.id).value_or(Rect{}).size();
  Rect screen = ctx.screen_rect();
  bool flip_x = at.x + 16.0f + size.x > screen.max.x;
  bool flip_y = at.y + 20.0f + size.y > screen.max.y;
  area.pos = {flip_x ? at.x - 4.0f : at.x + 16.0f, flip_y ? at.y - 4.0f : at.y + 20.0f};
  area.pivot = {flip_x ? Align::Max : Align::Min, flip_y ? Align::Max : Align::Min};
  area.width = std::min(360.0f, screen.width() * 0.5f);
  show_area(ctx, area, [&](Region& r) {
    r.style_mut().wrap = true;
    fn(r);
  });
}

void show_tooltip_text(Context& ctx, Id id, std::string_view text) {
  show_tooltip(ctx, id, [&](Region& r) { r.label(text); });
}

bool tooltip_due(Context& ctx, const Response& response) {
  if (!response.hovered) return false;
  const auto& ptr = ctx.input().pointer();
  if (ptr.any_down()) return false;
  double rested = ctx.time() - ptr.last_move_time;
  double delay = ctx.style().tooltip_delay;
  if (rested >= delay) return true;
  ctx.request_repaint_after(delay - rested);
  return false;
}

}  // namespace quorvantis::ui
