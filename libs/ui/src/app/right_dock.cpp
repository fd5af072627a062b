// The right dock: the rail of group buttons and the resizable dock panel in
// which the dock stacks the shown groups.

#include <algorithm>
#include <cmath>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/dock.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/state.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::panels {

namespace {

const Id kDockWidthRequest = Id::make("qv-dock-width-request");
// The dock panel's id: the toolkit keeps its width under it from run to run.
const Id kDockPanel = Id::make("qv-dock-panel");
const Id kRail = Id::make("qv-dock-rail");
constexpr float kMinDockWidth = 250.0f;
constexpr float kMaxDockWidth = 520.0f;
constexpr float kResizeGrip = 4.0f;

struct RailButton {
  std::string_view icon;
  std::string_view tooltip;
  dock::Group group;
};
constexpr std::array<RailButton, 5> kRailButtons{{
    {"sliders-horizontal", "Properties", dock::Group::Properties},
    {"navigation", "Navigator", dock::Group::Navigator},
    {"palette", "Color & Swatches", dock::Group::Color},
    {"layers", "Layers", dock::Group::Layers},
    {"clock", "History", dock::Group::History},
}};

// Draws the rail in `rect`.
void rail(QuorvantisApp& app, Region& parent, Rect rect, const state::Panels& shown, const Tokens& tokens, bool pro) {
  const float button = pro ? 28.0f : 32.0f;
  const Painter painter = parent.painter();
  painter.rect_filled(rect, {}, tokens.panel);
  const Rect content = Rect::from_min_max(rect.min + Vec2{4.0f, 8.0f}, rect.max - Vec2{4.0f, 8.0f});
  const float x = content.min.x - 6.0f + 0.5f;
  painter.line_segment({x, content.min.y - 8.0f}, {x, content.max.y + 8.0f}, Stroke{1.0f, tokens.separator});
  Region r = parent.child_at(content, Layout::top_down(Align::Center));
  r.push_id("qv-dock-rail", [&](Region& column) {
    column.style_mut().spacing.item_spacing.y = 4.0f;
    for (const RailButton& b : kRailButtons) {
      const bool dockable = b.group != dock::Group::Properties || pro;
      const bool flag = dock::shown_flag(shown, b.group);
      const bool selected = flag && (!dockable || !app.state.dock_layout.is_collapsed(b.group));
      if (icons::rail_button(column, b.icon, selected, i18n::t(b.tooltip), button).clicked())
        dock::rail_click(app, b.group, dockable);
    }
  });
  parent.expand_to_include_rect(rect);
}

}  // namespace

std::vector<dock::Group> visible_groups(const state::Panels& p, bool pro) {
  std::vector<dock::Group> out;
  for (dock::Group g : dock::kGroups) {
    if (g == dock::Group::Properties && !pro) continue;
    if (dock::shown_flag(p, g)) out.push_back(g);
  }
  return out;
}

void request_dock_width(Context& ctx, float width) {
  const float w = std::isfinite(width) ? std::clamp(width, kMinDockWidth, kMaxDockWidth) : kMinDockWidth;
  ctx.memory().temp.insert(kDockWidthRequest, w);
}

std::optional<float> requested_dock_width(const Context& ctx) {
  return ctx.memory().temp.get<float>(kDockWidthRequest);
}

float dock_width(const Context& ctx, bool pro) {
  const float w = ctx.memory().saved.get<float>(kDockPanel).value_or(pro ? 290.0f : 300.0f);
  return std::isfinite(w) ? std::clamp(w, kMinDockWidth, kMaxDockWidth) : kMinDockWidth;
}

void dock_panels(QuorvantisApp& app, Region& region, const state::Panels& shown, Color32 background, bool pro) {
  const std::vector<dock::Group> groups = visible_groups(shown, pro);
  if (groups.empty()) return;
  Context& ctx = region.ctx();
  float width = dock_width(ctx, pro);
  if (auto asked = requested_dock_width(ctx)) {
    width = *asked;
    ctx.memory().temp.remove<float>(kDockWidthRequest);
  }
  const Rect outer = region.max_rect();
  const float right = outer.max.x;
  Rect panel = Rect::from_min_max({right - width, outer.min.y}, {right, outer.max.y});
  // The inner edge drags to resize.
  const Rect grip = Rect::from_min_max({panel.min.x - kResizeGrip * 0.5f, panel.min.y},
                                       {panel.min.x + kResizeGrip * 0.5f, panel.max.y});
  Response drag = region.interact(grip, kDockPanel.with("resize"), Sense::drag_());
  if (drag.hovered || drag.dragged) ctx.set_cursor_icon(CursorIcon::ResizeHorizontal);
  if (drag.dragged) {
    width = std::clamp(width - drag.drag_delta.x, kMinDockWidth, kMaxDockWidth);
    panel.min.x = right - width;
  }
  ctx.memory().saved.insert(kDockPanel, width);
  const Painter painter = region.painter();
  painter.rect_filled(panel, {}, background);
  painter.line_segment({panel.min.x, panel.min.y}, {panel.min.x, panel.max.y},
                       Stroke{1.0f, Tokens::get(ctx).separator});
  const float margin = pro ? 2.0f : 8.0f;
  const Rect inner = panel.shrink(margin);
  Region content = region.child_at(inner, Layout::top_down());
  content.set_clip_rect(inner.intersect(region.clip_rect()));
  dock::show(app, content, groups);
  region.expand_to_include_rect(panel);
  app.chrome.dock = panel;
}

void right_dock(QuorvantisApp& app, Region& region) {
  Context& ctx = region.ctx();
  const Tokens tokens = Tokens::get(ctx);
  const bool pro = theme::pro(tokens);
  const state::Panels shown = app.state.panels;
  const float rail_width = pro ? 36.0f : 44.0f;
  const Rect area = region.max_rect();
  app.chrome.dock = {};
  auto draw_rail = [&](float right) {
    const Rect r = Rect::from_min_max({right - rail_width, area.min.y}, {right, area.max.y});
    rail(app, region, r, shown, tokens, pro);
    app.chrome.rail = r;
    return r.min.x;
  };
  auto draw_dock = [&](float right) {
    Region dock_region = region.child_at(Rect::from_min_max(area.min, {right, area.max.y}), Layout::right_to_left(Align::Min));
    dock_panels(app, dock_region, shown, tokens.panel_sunken, pro);
    region.expand_to_include_rect(dock_region.min_rect());
    return app.chrome.dock.width() > 0.0f ? app.chrome.dock.min.x : right;
  };
  if (pro) {
    draw_rail(draw_dock(area.max.x));
  } else {
    draw_dock(draw_rail(area.max.x));
  }
  dock::persist(app, ctx);
}

}  // namespace quorvantis::ui::panels
