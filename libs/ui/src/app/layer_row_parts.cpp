// The layer tree's display rows and disclosure triangle, and the row
// records and in-place rename of the Layers rows.

#include <algorithm>
#include <array>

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
