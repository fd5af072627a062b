// The dock's drawing: the shown groups stacked with their headers, tabs,
// bodies and splitters, the group menu and header drags. Edits are collected
// while drawing and applied after the last group.

#include <algorithm>
#include <cmath>

#include "quorvantis/engine/session.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/dock.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/tab_strip.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/scroll.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::dock {

namespace {

struct DockAction {
  enum class Kind : std::uint8_t { Move = 0, ToggleCollapse = 1, Close = 2 };
  Kind kind;
  Group group;
  std::optional<Group> before;
};

// Where a header dropped at height y goes: none to the end, else before the
// target (the group itself when nothing would change).
struct DropTarget {
  std::optional<std::size_t> index;  // into the rows
  std::optional<Group> before;
  bool no_change = false;
};

DropTarget drop_target(std::span<const Group> ordered, std::span<const Rect> rects, Group dragged, float y) {
  DropTarget out;
  for (std::size_t i = 0; i < rects.size(); ++i)
    if (rects[i].center().y > y) {
      out.index = i;
      break;
    }
  if (!out.index) return out;
  const Group target = ordered[*out.index];
  auto self = std::find(ordered.begin(), ordered.end(), dragged);
  const bool next = self != ordered.end() && self + 1 != ordered.end() && *(self + 1) == target;
  if (target == dragged || next) {
    out.before = dragged;
    out.no_change = true;
  } else {
    out.before = target;
  }
  return out;
}

struct GroupFrame {
  QuorvantisApp& app;
  Context& ctx;
  const Tokens& tokens;
  bool pro;
  bool locked;
  std::span<const Group> ordered;
  std::span<const Rect> rects;
  std::vector<DockAction>& actions;
  std::optional<Group>& dragged;
};

void tab_body(GroupFrame& f, Region& group, Group g, std::uint32_t tab) {
  const float h = std::max(group.max_rect().max.y - group.cursor().y, 0.0f);
  if ((g == Group::Layers || g == Group::History) && tab == 0) {
    Region body = group.child_at(Rect::from_min_size(group.cursor(), {group.available_width(), h}),
                                 Layout::top_down());
    panels::dock_body(f.app, body, g, tab);
    group.expand_to_include_rect(body.max_rect());
    return;
  }
  ScrollOptions scroll;
  scroll.max_height = h;
  scroll.min_size = 0.0f;
  scroll.fill_height = true;
  const Id id = Id::make("dock-scroll").with(key(g)).with(static_cast<std::uint64_t>(tab));
  scroll_area(group, id, scroll, [&](Region& content) { panels::dock_body(f.app, content, g, tab); });
}

// The entries of the group menu; adds the chosen edit.
void group_menu(GroupFrame& f, Region& menu, Group g, std::size_t position) {
  const bool collapsed = f.app.state.dock_layout.is_collapsed(g);
  std::optional<DockAction> chosen;
  if (widgets::secondary_button(menu, i18n::t(collapsed ? "Expand Panel Group" : "Collapse Panel Group"), 170.0f)
          .clicked())
    chosen = DockAction{DockAction::Kind::ToggleCollapse, g, std::nullopt};
  menu.add_enabled(!f.locked && position > 0, [&](Region& r) {
    if (widgets::secondary_button(r, i18n::t("Move Group Up"), 170.0f).clicked())
      chosen = DockAction{DockAction::Kind::Move, g, f.ordered[position - 1]};
  });
  menu.add_enabled(!f.locked && position + 1 < f.ordered.size(), [&](Region& r) {
    if (widgets::secondary_button(r, i18n::t("Move Group Down"), 170.0f).clicked())
      chosen = DockAction{DockAction::Kind::Move, g,
                          position + 2 < f.ordered.size() ? std::optional<Group>(f.ordered[position + 2])
                                                          : std::nullopt};
  });
  widgets::hairline(menu);
  if (widgets::secondary_button(menu, i18n::t("Close Tab Group"), 170.0f).clicked())
    chosen = DockAction{DockAction::Kind::Close, g, std::nullopt};
  if (chosen) {
    f.actions.push_back(*chosen);
    f.ctx.memory().close_popup();
  }
}

void draw_group(GroupFrame& f, Region& dock_region, std::size_t i) {
  const Group g = f.ordered[i];
  const Rect R = f.rects[i];
  const bool collapsed = f.app.state.dock_layout.is_collapsed(g);
  const Id gid = dock_region.id().with("dock-group").with(key(g));
  Region group = dock_region.child_at(R, Layout::top_down());
  group.set_clip_rect(R.intersect(dock_region.clip_rect()));
  group.style_mut().spacing.item_spacing.y = f.pro ? 0.0f : 6.0f;
  const Painter painter = group.painter();
  const std::span<const std::string_view> titles = tab_titles(g, f.pro);
  std::uint32_t& stored = selected_tab(f.app.state.dock_tabs, g);
  std::uint32_t tab = stored;
  // A pick on the strip is stored before the body draws (which may change it too).
  auto take_pick = [&] {
    if (tab != stored) stored = std::min<std::uint32_t>(tab, static_cast<std::uint32_t>(titles.size() - 1));
  };
  Response strip;
  Response menu_button;
  tab_strip::Strip tabs;

  if (f.pro) {
    const Rect header = Rect::from_min_size(R.min, {R.width(), 26.0f});
    strip = group.interact(header, gid.with(key(g)).with("strip"), Sense::click_and_drag());
    const std::uint8_t r = 3;
    painter.rect_filled(header, collapsed ? CornerRadius::same(r) : CornerRadius{r, r, 0, 0}, f.tokens.tab_bar);
    const Rect button = Rect::from_center_size({header.max.x - 14.0f, header.center().y}, {20.0f, 18.0f});
    menu_button = group.interact(button, gid.with(key(g)).with("menu"), Sense::click_());
    const Color32 lines = menu_button.hovered ? f.tokens.text : f.tokens.text_faint;
    for (float dy : {-3.5f, 0.0f, 3.5f}) {
      const Vec2 c = button.center() + Vec2{0.0f, dy};
      painter.rect_filled(Rect::from_center_size(c, {10.0f, 1.0f}), {}, lines);
    }
    tabs = tab_strip::pro_tabs(group, gid.with(key(g)).with("tabs"), header, titles, header.max.x - 24.0f, tab,
                               collapsed);
    group.allocate_space({R.width(), header.height()});
    take_pick();
    if (!collapsed) {
      const Rect body = Rect::from_min_max({R.min.x, header.max.y}, R.max);
      painter.rect_filled(body, CornerRadius{0, 0, r, r}, f.tokens.panel);
      Region content = group.child_at(body.shrink(8.0f), Layout::top_down());
      content.set_clip_rect(body.shrink(8.0f).intersect(group.clip_rect()));
      tab_body(f, content, g, stored);
    }
  } else {
    const float radius = std::floor(std::clamp(f.tokens.radius_window, 0.0f, 255.0f));
    painter.rect_filled(R, CornerRadius::from_float(radius), f.tokens.panel);
    painter.rect_stroke(R, CornerRadius::from_float(radius), Stroke{1.0f, f.tokens.border});
    const Rect inner = Rect::from_min_max(R.min + Vec2{8.0f, 6.0f}, R.max - Vec2{8.0f, collapsed ? 6.0f : 10.0f});
    Region content = group.child_at(inner, Layout::top_down());
    content.set_clip_rect(inner.intersect(group.clip_rect()));
    content.style_mut().spacing.item_spacing.y = 6.0f;
    const Rect row = Rect::from_min_size(inner.min, {inner.width(), 24.0f});
    strip = content.interact(Rect::from_min_size(row.min, {row.width(), 22.0f}), gid.with(key(g)).with("strip"),
                             Sense::click_and_drag());
    const Rect options = Rect::from_min_max({row.max.x - 22.0f, row.min.y + 1.0f}, {row.max.x, row.max.y - 1.0f});
    Region options_area = content.child_at(options, Layout::left_to_right());
    const std::string_view name = i18n::t(titles[tab < titles.size() ? tab : 0]);
    menu_button = icons::button(options_area, "ellipsis", false,
                                i18n::fmt(i18n::t("{name} options"), {{"name", name}}), 22.0f);
    const Rect pills = Rect::from_min_max(row.min, {std::max(row.max.x - 26.0f, row.min.x), row.max.y});
    tabs = tab_strip::pill_tabs(content, gid.with(key(g)).with("tabs"), pills, titles, tab);
    content.allocate_space({row.width(), row.height()});
    take_pick();
    if (!collapsed) tab_body(f, content, g, stored);
  }

  if ((strip.double_clicked) || tabs.double_clicked)
    f.actions.push_back({DockAction::Kind::ToggleCollapse, g, std::nullopt});
  if (!f.locked) {
    if (strip.dragged) f.dragged = g;
    if (strip.drag_stopped)
      if (auto pos = f.ctx.input().pointer().latest_pos) {
        const DropTarget t = drop_target(f.ordered, f.rects, g, pos->y);
        f.actions.push_back({DockAction::Kind::Move, g, t.before});
      }
    if (f.dragged == g) f.ctx.set_cursor_icon(CursorIcon::Grabbing);
  }

  PopupOptions popup;
  popup.id = gid.with(key(g)).with("menu-popup");
  popup.anchor = menu_button.rect;
  popup.width = 170.0f;
  std::size_t position = i;
  toggle_popup_below(f.ctx, menu_button, popup, [&](Region& menu) { group_menu(f, menu, g, position); });
}

void splitter(GroupFrame& f, Region& dock_region, DockLayout& layout, const Rows& rows, std::size_t i) {
  const Group g = f.ordered[i];
  if (i + 1 >= rows.size() || layout.is_collapsed(g)) return;
  bool later_open = false;
  for (std::size_t j = i + 1; j < rows.size(); ++j) later_open = later_open || !layout.is_collapsed(rows[j].first);
  if (!later_open) return;
  const Rect R = f.rects[i];
  const Rect area = Rect::from_min_max({R.min.x, R.max.y - 2.0f}, {R.max.x, R.max.y + 8.0f});
  Response r = dock_region.interact(area, dock_region.id().with("dock-splitter").with(key(g)), Sense::drag_());
  if (r.hovered || r.dragged) {
    f.ctx.set_cursor_icon(CursorIcon::ResizeVertical);
    const float y = R.max.y + 3.0f;
    dock_region.painter().line_segment({R.min.x, y}, {R.max.x, y}, Stroke{2.0f, f.tokens.accent.scaled(0.7f)});
  }
  if (r.dragged) resize(layout, rows, i, r.drag_delta.y);
}

}  // namespace

void show(QuorvantisApp& app, Region& region, std::span<const Group> shown) {
  Context& ctx = region.ctx();
  const Tokens tokens = Tokens::get(ctx);
  const bool pro = theme::pro(tokens);
  const float collapsed_height = pro ? 28.0f : 40.0f;
  DockLayout& layout = app.state.dock_layout;
  std::vector<Group> ordered;
  for (Group g : order(layout))
    if (std::find(shown.begin(), shown.end(), g) != shown.end()) ordered.push_back(g);
  const Rect avail = Rect::from_min_max(region.cursor(), region.max_rect().max);
  const Rows rows = layout.heights_for(ordered, avail.height(), collapsed_height);
  std::vector<Rect> rects;
  float y = avail.min.y;
  for (const auto& [g, h] : rows) {
    rects.push_back(Rect::from_min_size({avail.min.x, y}, {avail.width(), std::max(h, 0.0f)}));
    y = rects.back().max.y + kGap;
  }
  std::vector<DockAction> actions;
  std::optional<Group> dragged;
  GroupFrame frame{app, ctx, tokens, pro, app.session.prefs.workspace_locked, ordered, rects, actions, dragged};
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    draw_group(frame, region, i);
    splitter(frame, region, layout, rows, i);
  }
  if (dragged && !rects.empty())
    if (auto pos = ctx.input().pointer().latest_pos) {
      const DropTarget t = drop_target(ordered, rects, *dragged, pos->y);
      float line_y = rects.back().max.y + 3.0f;
      if (t.no_change) {
        auto self = std::find(ordered.begin(), ordered.end(), *dragged);
        line_y = rects[static_cast<std::size_t>(self - ordered.begin())].min.y - 3.0f;
      } else if (t.index) {
        line_y = rects[*t.index].min.y - 3.0f;
      }
      region.painter().line_segment({avail.min.x, line_y}, {avail.max.x, line_y}, Stroke{3.0f, tokens.accent});
    }
  region.expand_to_include_rect(avail);
  for (const DockAction& a : actions) {
    switch (a.kind) {
      case DockAction::Kind::Move:
        if (a.before != a.group) layout.move_group(a.group, a.before);
        break;
      case DockAction::Kind::ToggleCollapse:
        if (std::erase(layout.collapsed, a.group) == 0) layout.collapsed.push_back(a.group);
        break;
      case DockAction::Kind::Close:
        shown_flag(app.state.panels, a.group) = false;
        break;
    }
  }
}

}  // namespace quorvantis::ui::dock
