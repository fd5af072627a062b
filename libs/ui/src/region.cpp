#include "quorvantis/ui/region.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace quorvantis::ui {

Region::Region(Context& ctx, LayerId layer, Id id, Rect max_rect, Rect clip, Layout layout)
    : ctx_(&ctx), layer_(layer), id_(id), max_rect_(max_rect), min_rect_(Rect::nothing()), clip_(clip),
      layout_(layout), style_(ctx.style()) {
  switch (layout_.main_dir) {
    case Direction::LeftToRight:
    case Direction::TopDown: cursor_ = max_rect.min; break;
    case Direction::RightToLeft: cursor_ = {max_rect.max.x, max_rect.min.y}; break;
    case Direction::BottomUp: cursor_ = {max_rect.min.x, max_rect.max.y}; break;
  }
}

Painter Region::painter() const { return painter_at(clip_); }

Painter Region::painter_at(Rect clip) const {
  Painter p(*ctx_, layer_, clip);
  if (!enabled_) p.set_opacity(style_.visuals.disabled_alpha);
  return p;
}

Vec2 Region::available_size() const {
  switch (layout_.main_dir) {
    case Direction::LeftToRight: return {std::max(0.0f, max_rect_.max.x - cursor_.x), max_rect_.height()};
    case Direction::RightToLeft: return {std::max(0.0f, cursor_.x - max_rect_.min.x), max_rect_.height()};
    case Direction::TopDown: return {max_rect_.width(), std::max(0.0f, max_rect_.max.y - cursor_.y)};
    case Direction::BottomUp: return {max_rect_.width(), std::max(0.0f, cursor_.y - max_rect_.min.y)};
  }
  return {};
}

Id Region::next_auto_id() const { return id_.with(++auto_id_counter_); }

Rect Region::place(Vec2 size, bool justify) const {
  auto cross = [&](float lo, float hi, float extent) {
    switch (layout_.cross_align) {
      case Align::Min: return lo;
      case Align::Center: return lo + (hi - lo - extent) * 0.5f;
      case Align::Max: return hi - extent;
    }
    return lo;
  };
  if (layout_.is_horizontal()) {
    float h = justify ? std::max(size.y, max_rect_.height()) : size.y;
    // A row's frame is at least the interaction height tall.
    float frame_h = std::max(max_rect_.height(), size.y);
    float y = cross(max_rect_.min.y, max_rect_.min.y + frame_h, h);
    float x = layout_.main_dir == Direction::LeftToRight ? cursor_.x : cursor_.x - size.x;
    return Rect::from_min_size({x, y}, {size.x, h});
  }
  float w = justify ? std::max(size.x, max_rect_.width()) : size.x;
  float x = cross(max_rect_.min.x, max_rect_.max.x, w);
  float y = layout_.main_dir == Direction::TopDown ? cursor_.y : cursor_.y - size.y;
  return Rect::from_min_size({x, y}, {w, size.y});
}

void Region::advance(Rect rect) {
  const Vec2 sp = style_.spacing.item_spacing;
  switch (layout_.main_dir) {
    case Direction::LeftToRight: cursor_.x = std::max(cursor_.x, rect.max.x + sp.x); break;
    case Direction::RightToLeft: cursor_.x = std::min(cursor_.x, rect.min.x - sp.x); break;
    case Direction::TopDown: cursor_.y = std::max(cursor_.y, rect.max.y + sp.y); break;
    case Direction::BottomUp: cursor_.y = std::min(cursor_.y, rect.min.y - sp.y); break;
  }
  expand_to_include_rect(rect);
}

void Region::expand_to_include_rect(Rect rect) {
  min_rect_ = min_rect_.union_(rect);
  // A row grows to hold what it contains.
  if (layout_.is_horizontal() && rect.max.y > max_rect_.max.y) max_rect_.max.y = rect.max.y;
  if (!layout_.is_horizontal() && rect.max.x > max_rect_.max.x && layout_.cross_align == Align::Min)
    max_rect_.max.x = rect.max.x;
}

std::pair<Rect, Response> Region::allocate_exact_size(Vec2 size, Sense sense) {
  Rect rect = place(size, false);
  advance(rect);
  Id id = next_auto_id();
  return {rect, ctx_->interact(rect, clip_, id, sense, enabled_, layer_)};
}

std::pair<Rect, Response> Region::allocate_at_least(Vec2 size, Sense sense) {
  Rect rect = place(size, layout_.cross_justify);
  advance(rect);
  Id id = next_auto_id();
  return {rect, ctx_->interact(rect, clip_, id, sense, enabled_, layer_)};
}

std::pair<Id, Rect> Region::allocate_space(Vec2 size) {
  Rect rect = place(size, false);
  advance(rect);
  return {next_auto_id(), rect};
}

Response Region::allocate_rect(Rect rect, Sense sense) {
  advance(rect);
  return ctx_->interact(rect, clip_, next_auto_id(), sense, enabled_, layer_);
}

Response Region::interact(Rect rect, Id id, Sense sense) { return ctx_->interact(rect, clip_, id, sense, enabled_, layer_); }

void Region::add_space(float amount) {
  switch (layout_.main_dir) {
    case Direction::LeftToRight: cursor_.x += amount; break;
    case Direction::RightToLeft: cursor_.x -= amount; break;
    case Direction::TopDown: cursor_.y += amount; break;
    case Direction::BottomUp: cursor_.y -= amount; break;
  }
}

Region Region::child(Layout layout, std::optional<Rect> max_rect) {
  Rect avail;
  switch (layout_.main_dir) {
    case Direction::LeftToRight: avail = {{cursor_.x, max_rect_.min.y}, max_rect_.max}; break;
    case Direction::RightToLeft: avail = {max_rect_.min, {cursor_.x, max_rect_.max.y}}; break;
    case Direction::TopDown: avail = {{max_rect_.min.x, cursor_.y}, max_rect_.max}; break;
    case Direction::BottomUp: avail = {max_rect_.min, {max_rect_.max.x, cursor_.y}}; break;
  }
  Region c(*ctx_, layer_, next_auto_id(), max_rect.value_or(avail), clip_, layout);
  c.style_ = style_;
  c.enabled_ = enabled_;
  return c;
}

Region Region::child_at(Rect max_rect, Layout layout) {
  Region c(*ctx_, layer_, next_auto_id(), max_rect, clip_, layout);
  c.style_ = style_;
  c.enabled_ = enabled_;
  return c;
}

Region Region::row() {
  Region c = child(layout_.prefers_right_to_left() ? Layout::right_to_left(Align::Center)
                                                   : Layout::left_to_right(Align::Center));
  float h = style_.spacing.interact_size.y;
  Rect m = c.max_rect_;
  if (layout_.main_dir == Direction::BottomUp) m.min.y = m.max.y - h;
  else m.max.y = m.min.y + h;
  c.max_rect_ = m;
  c.cursor_ = c.layout_.main_dir == Direction::RightToLeft ? Vec2{m.max.x, m.min.y} : m.min;
  return c;
}

Response Region::add_child(const Region& c, Sense sense) {
  Rect used = c.min_rect_.is_positive() || c.min_rect_.width() >= 0.0f ? c.min_rect_ : Rect::from_min_size(c.cursor_, {});
  if (!(used.width() >= 0.0f)) used = Rect::from_min_size(c.max_rect_.min, {});
  // Rows take their whole frame height, at least.
  if (c.layout_.is_horizontal()) {
    used.min.y = std::min(used.min.y, c.max_rect_.min.y);
    used.max.y = std::max(used.max.y, c.max_rect_.max.y);
  }
  advance(used);
  return ctx_->interact(used, clip_, c.id_, sense, enabled_, layer_);
}

Response Region::galley_label(std::shared_ptr<const Galley> galley, Sense sense) {
  auto [rect, resp] = allocate_exact_size(galley->size, sense);
  painter().galley(rect.min, std::move(galley));
  return resp;
}

Response Region::colored_label(std::string_view text, const FontId& font, Color32 color, Sense sense) {
  float wrap = style_.wrap ? available_width() : 0.0f;
  auto g = ctx_->layout(std::string(text), font, color, wrap);
  Response r = galley_label(std::move(g), sense);
  r.widget_info(AccessRole::Label, text);
  return r;
}

Response Region::label(std::string_view text, Sense sense) {
  return colored_label(text, style_.font(TextStyle::body()), style_.visuals.text_color(), sense);
}

Response Region::hyperlink_text(std::string_view text, const FontId& font, Color32 color) {
  auto g = ctx_->layout(std::string(text), font, color);
  auto [rect, resp] = allocate_exact_size(g->size, Sense::click_());
  TextShape t{rect.min, g, std::nullopt, {}};
  if (resp.hovered) {
    t.underline = Stroke{1.0f, color};
    ctx_->set_cursor_icon(CursorIcon::PointingHand);
  }
  painter().add(std::move(t));
  resp.widget_info(AccessRole::Link, text);
  return resp;
}

Response Region::backend_item(Id id, const std::function<bool()>& fn) {
  ctx_->make_current();
  // Right-to-left layouts need the item's width first: last frame's.
  Id width_key = id.with("backend_item_width");
  float w = ctx_->memory().temp.get<float>(width_key).value_or(0.0f);
  Vec2 pos = cursor_;
  if (layout_.main_dir == Direction::RightToLeft) pos.x -= w;
  if (layout_.main_dir == Direction::BottomUp) pos.y -= style_.spacing.interact_size.y;
  ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y));
  ImGui::PushID(static_cast<int>(id.short_value()));
  if (!enabled_) ImGui::BeginDisabled();
  bool changed = fn();
  if (!enabled_) ImGui::EndDisabled();
  ImGui::PopID();
  ImVec2 mn = ImGui::GetItemRectMin();
  ImVec2 mx = ImGui::GetItemRectMax();
  Rect rect{{mn.x, mn.y}, {mx.x, mx.y}};
  ctx_->memory().temp.insert(width_key, rect.width());
  advance(rect);
  Response r = Response::at(ctx_, id, rect, clip_, Sense::click_and_drag(), enabled_);
  r.hovered = ImGui::IsItemHovered();
  r.contains_pointer = r.hovered;
  r.clicked_by[0] = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  r.clicked_by[1] = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  r.clicked_by[2] = ImGui::IsItemClicked(ImGuiMouseButton_Middle);
  r.is_pointer_button_down_on = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  r.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  r.drag_started = r.dragged && ImGui::IsItemActivated();
  r.drag_stopped = ImGui::IsItemDeactivated() && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  r.has_focus = ImGui::IsItemFocused() || ImGui::IsItemActive();
  r.gained_focus = ImGui::IsItemActivated();
  r.lost_focus = ImGui::IsItemDeactivated();
  r.changed = changed;
  return r;
}

Response central_panel(Context& ctx, const std::function<void(Region&)>& fn, std::optional<Color32> fill) {
  ctx.make_current();
  Rect screen = ctx.screen_rect();
  ImGui::SetNextWindowPos(ImVec2(screen.min.x, screen.min.y));
  ImGui::SetNextWindowSize(ImVec2(screen.width(), screen.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground |
                           ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("##central_panel", nullptr, flags);
  ImGui::PopStyleVar(3);
  LayerId layer{Order::Middle, Id::make("central_panel")};
  ctx.set_layer_draw_list(layer, ImGui::GetWindowDrawList());
  Color32 panel = fill.value_or(ctx.style().visuals.panel_fill);
  Painter(ctx, layer, screen).rect_filled(screen, {}, panel);
  float m = ctx.style().spacing.window_margin;
  Region region(ctx, layer, layer.id, screen.shrink(m), screen);
  fn(region);
  ImGui::End();
  ctx.register_area(layer, screen, true);
  Response r;
  r.ctx = &ctx;
  r.id = layer.id;
  r.rect = screen;
  r.interact_rect = screen;
  return r;
}

}  // namespace quorvantis::ui
