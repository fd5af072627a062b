#include "quorvantis/ui/app/panels.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/jobs_ui.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::panels {

void title_bar(QuorvantisApp& app, Region& region) {
  // This platform has no native menu bar: the menus live in the title bar.
  const Tokens tokens = Tokens::get(region.ctx());
  const float height = region.ctx().style().spacing.interact_size.y + 6.0f;
  region.painter().rect_filled(Rect::from_min_size(region.cursor(), {region.available_width(), height}), {},
                               tokens.tab_bar);
  menus::menu_bar(app, region);
}
void options_bar(QuorvantisApp&, Region&) {}
void toolbar(QuorvantisApp&, Region&) {}
void right_dock(QuorvantisApp&, Region&) {}

namespace {
const Id kDockWidthRequest = Id::make("qv-dock-width-request");
}

void request_dock_width(Context& ctx, float width) {
  const float w = std::isfinite(width) ? std::clamp(width, 250.0f, 520.0f) : 250.0f;
  ctx.memory().temp.insert(kDockWidthRequest, w);
}

std::optional<float> requested_dock_width(const Context& ctx) {
  return ctx.memory().temp.get<float>(kDockWidthRequest);
}

void status_bar(QuorvantisApp& app, Region& region) {
  const Tokens tokens = Tokens::get(region.ctx());
  const Rect bar = region.max_rect();
  const Painter painter = region.painter();
  painter.rect_filled(bar, {}, tokens.panel);
  painter.line_segment(bar.left_top(), {bar.max.x, bar.min.y}, Stroke{1.0f, tokens.border});
  if (!app.state.status.empty()) {
    const Color32 color = app.state.status_error ? tokens.warning : tokens.text_secondary;
    const FontId font = region.ctx().style().font(TextStyle::body());
    auto galley = region.ctx().layout(std::string(i18n::t(app.state.status)), font, color);
    const Vec2 at{bar.min.x + 10.0f, bar.center().y - galley->size.y * 0.5f};
    painter.with_clip_rect(bar).galley(at, galley);
    Response r = region.interact(Rect::from_min_size(at, galley->size), region.id().with("status"), Sense::hover());
    r.widget_info(AccessRole::Label, galley->text);
  }
  region.expand_to_include_rect(bar);
  jobs_ui::status_progress(app, region);
}

}  // namespace quorvantis::ui::panels

namespace quorvantis::ui::actions {

std::expected<base::JsonValue, std::string> play(QuorvantisApp& app, const base::json::Value& params) {
  return jobs_ui::run(app, "actions.play", params);
}

}  // namespace quorvantis::ui::actions
