// The layer tree's display rows and disclosure triangle, the row records
// and in-place rename of the Layers rows, and the scroll area and one-line
// text field the dock's bodies share.

#include <algorithm>
#include <array>
#include <cstring>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "layers_parts.h"
#include "panel_style.h"
#include "quorvantis/ui/icons.h"

namespace quorvantis::ui::layer_tree_ui::display_rows {

void rec(const std::vector<doc::Layer>& layers, std::uint32_t depth, bool all,
         std::vector<std::pair<std::uint32_t, const doc::Layer*>>& out) {
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    out.emplace_back(depth, &*it);
    if (const doc::GroupContent* g = it->group(); g && (all || g->expanded)) rec(g->children, depth + 1, all, out);
  }
}

}  // namespace quorvantis::ui::layer_tree_ui::display_rows

namespace quorvantis::ui::layer_tree_ui {

bool disclosure(Region& ui, Rect row, float& x, const doc::Layer& layer, panels::PendingCommands& pending) {
  const doc::GroupContent* group = layer.group();
  if (!group) return false;
  const Rect hit = Rect::from_min_max({x - 2.0f, row.min.y}, {x + 14.0f, row.max.y});
  Response r = ui.interact(hit, Id::make("disclosure").with(layer.id.value), Sense::click_());
  const panels::style::Roles roles = panels::style::roles(ui.ctx());
  const Vec2 c{x + 5.0f, row.center().y};
  std::vector<Vec2> tri = group->expanded
                              ? std::vector<Vec2>{{c.x - 4, c.y - 2}, {c.x + 4, c.y - 2}, {c.x, c.y + 3}}
                              : std::vector<Vec2>{{c.x - 2, c.y - 4}, {c.x - 2, c.y + 4}, {c.x + 3, c.y}};
  tri.push_back(tri.front());
  ui.painter().line(std::move(tri), Stroke{1.5f, r.hovered ? roles.text : roles.text_dim});
  x += 14.0f;
  if (!r.clicked()) return r.is_pointer_button_down_on;
  nlohmann::json params{{"layer", layer.id.value}, {"expanded", !group->expanded}};
  if (ui.ctx().input().modifiers().alt) params["all"] = true;
  pending.push_back({"layer.setExpanded", base::JsonValue(std::move(params))});
  return true;
}

}  // namespace quorvantis::ui::layer_tree_ui

namespace quorvantis::ui::layer_row_ui {
namespace {
const Id kRows = Id::make("qv-layer-rows");
const Id kRename = Id::make("qv-layer-rename");
const Id kRenameField = Id::make("layer-rename-field");

panels::PendingCommand rename_command(const Rename& r) {
  return {"layer.setProps", base::JsonValue(nlohmann::json{{"layer", r.layer.value}, {"name", r.text}})};
}
}  // namespace

void begin(Context& ctx) { ctx.memory().temp.insert(kRows, std::vector<RowRects>{}); }

void record(Context& ctx, const RowRects& rects) {
  ctx.memory().temp.get_or_insert(kRows, std::vector<RowRects>{}).push_back(rects);
}

std::vector<RowRects> recorded(const Context& ctx) {
  return ctx.memory().temp.get<std::vector<RowRects>>(kRows).value_or(std::vector<RowRects>{});
}

std::optional<Rename> rename(const Context& ctx) { return ctx.memory().temp.get<Rename>(kRename); }

std::optional<panels::PendingCommand> start_rename(Context& ctx, doc::LayerId layer, std::string_view name) {
  std::optional<panels::PendingCommand> earlier;
  if (auto r = rename(ctx); r && r->layer != layer) earlier = end_rename(ctx, true);
  ctx.memory().temp.insert(kRename, Rename{layer, std::string(name)});
  ctx.memory().temp.insert(kRenameField.with("focus"), true);
  return earlier;
}

std::optional<panels::PendingCommand> end_rename(Context& ctx, bool commit) {
  std::optional<Rename> r = rename(ctx);
  ctx.memory().temp.remove<Rename>(kRename);
  ctx.memory().temp.remove<bool>(kRenameField.with("focus"));
  if (!r || !commit || r->text.empty()) return std::nullopt;
  return rename_command(*r);
}

std::optional<panels::PendingCommand> rename_field(Region& ui, doc::LayerId layer, Rect rect) {
  Context& ctx = ui.ctx();
  std::optional<Rename> r = rename(ctx);
  if (!r || r->layer != layer) return std::nullopt;
  const bool fresh = ctx.memory().temp.get<bool>(kRenameField.with("focus")).value_or(false);
  ctx.memory().temp.remove<bool>(kRenameField.with("focus"));
  Region field = ui.child_at(rect, Layout::left_to_right());
  const panels::TextLine line =
      panels::text_line(field, kRenameField, r->text, rect.width(), 255, fresh, true);
  ctx.memory().temp.insert(kRename, *r);
  if (line.escape) return end_rename(ctx, false);
  // Return, or a click elsewhere, ends the edit and keeps the new name.
  if (line.enter || (line.response.lost_focus && !fresh)) return end_rename(ctx, true);
  return std::nullopt;
}

std::shared_ptr<const Galley> truncated(Context& ctx, std::string_view text, const FontId& font, Color32 colour,
                                        float max_width) {
  if (!(max_width >= 8.0f)) return nullptr;
  auto g = ctx.layout(std::string(text), font, colour);
  if (g->size.x <= max_width) return g;
  // Cut whole UTF-8 characters until the text and the ellipsis fit.
  std::string cut(text);
  while (!cut.empty()) {
    std::size_t n = cut.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;
    cut.resize(n);
    g = ctx.layout(cut + "\xE2\x80\xA6", font, colour);
    if (g->size.x <= max_width) return g;
  }
  return ctx.layout("\xE2\x80\xA6", font, colour);
}

}  // namespace quorvantis::ui::layer_row_ui

namespace quorvantis::ui::panels {

namespace {
struct ScrollState {
  float offset = 0;
  float adjust = 0;
};
}  // namespace

void scroll_by(Context& ctx, Id id, float delta) { ctx.memory().temp.get_or_insert(id, ScrollState{}).adjust -= delta; }

Rect scroll_area(Region& ui, Id id, const ScrollOptions& options, const std::function<void(Region&, Rect)>& fill) {
  Context& ctx = ui.ctx();
  ScrollState st = ctx.memory().temp.get<ScrollState>(id).value_or(ScrollState{});
  st.offset += st.adjust;
  st.adjust = 0;
  const float width = std::max(ui.available_width(), 0.0f);
  const float max_h = std::max(options.max_height, 0.0f);
  const Vec2 top_left = ui.cursor();
  // The height of last frame's content decides the visible height first.
  const float last_height = ctx.memory().temp.get<float>(id.with("content")).value_or(0.0f);
  float shown = std::clamp(last_height, std::min(options.min_height, max_h), max_h);
  st.offset = std::clamp(st.offset, 0.0f, std::max(0.0f, last_height - shown));
  const Rect viewport = Rect::from_min_size(top_left, {width, shown});
  ctx.memory().temp.insert(id, ScrollState{st.offset, 0});
  Region content = ui.child_at(Rect::from_min_size({top_left.x, top_left.y - st.offset}, {width, 1e7f}),
                               Layout::top_down());
  content.set_clip_rect(viewport.intersect(ui.clip_rect()));
  fill(content, viewport.intersect(ui.clip_rect()));
  const float height = content.min_rect().is_positive() ? content.min_rect().max.y - (top_left.y - st.offset) : 0.0f;
  ctx.memory().temp.insert(id.with("content"), height);
  ui.allocate_space({width, shown});
  // The wheel over the area, and adjustments asked for while drawing.
  ScrollState after = ctx.memory().temp.get<ScrollState>(id).value_or(ScrollState{});
  const auto& pointer = ctx.input().pointer();
  if (height > shown && pointer.latest_pos && viewport.contains(*pointer.latest_pos)) {
    for (const WheelEvent& e : ctx.input().wheel_events())
      after.offset -= e.unit == WheelUnit::Point ? e.delta.y : e.delta.y * ctx.input().options().line_scroll_speed;
  }
  after.offset = std::clamp(after.offset + after.adjust, 0.0f, std::max(0.0f, height - shown));
  after.adjust = 0;
  ctx.memory().temp.insert(id, after);
  if (last_height != height) ctx.request_repaint();
  return viewport;
}

TextLine text_line(Region& ui, Id id, std::string& text, float width, std::size_t max_chars, bool take_focus,
                   bool frame) {
  TextLine out;
  std::vector<char> buffer(std::max<std::size_t>(max_chars * 4 + 1, text.size() + 1), '\0');
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size() - 1));
  out.response = ui.backend_item(id, [&] {
    if (take_focus) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    if (!frame) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    if (!frame) ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    const bool changed = ImGui::InputText("##qv-line", buffer.data(), std::min(buffer.size(), max_chars * 4 + 1));
    if (!frame) ImGui::PopStyleColor(), ImGui::PopStyleVar();
    const bool deactivated = ImGui::IsItemDeactivated();
    out.enter = deactivated && ui.ctx().input().key_pressed(Key::Enter);
    out.escape = deactivated && ui.ctx().input().key_pressed(Key::Escape);
    return changed;
  });
  if (out.response.changed) {
    std::string next(buffer.data());
    // At most max_chars characters (UTF-8 aware).
    std::size_t chars = 0, i = 0;
    for (; i < next.size(); ++i) {
      if ((static_cast<unsigned char>(next[i]) & 0xC0) != 0x80 && chars++ == max_chars) break;
    }
    next.resize(std::min(i, next.size()));
    text = std::move(next);
  }
  return out;
}

}  // namespace quorvantis::ui::panels
