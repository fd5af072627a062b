#include "quorvantis/ui/app/menus.h"

#include <nlohmann/json.hpp>

#include "quorvantis/engine/commands.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/discard_ui.h"
#include "quorvantis/ui/app/file_menu.h"

namespace quorvantis::ui::menus {

std::vector<MenuItem> menu_items(QuorvantisApp& app) {
  std::vector<MenuItem> items;
  for (const engine::CommandSpec& spec : app.session.registry->specs) {
    if (spec.menu.empty()) continue;
    MenuItem item;
    item.id = std::string(spec.id);
    item.label = std::string(spec.title);
    for (std::string_view m : spec.menu) item.path.emplace_back(m);
    if (spec.shortcut) item.shortcut = std::string(*spec.shortcut);
    item.enabled = app.session.is_enabled(spec.id);
    items.push_back(std::move(item));
  }
  return items;
}

bool modal_allows(const QuorvantisApp& app, std::string_view id) {
  if (app.state.dialogs.empty() && !app.discard_prompt) return true;
  return id == "view.zoomIn" || id == "view.zoomOut" || id == "view.fitOnScreen" || id == "view.actualPixels";
}

std::expected<base::JsonValue, std::string> invoke(QuorvantisApp& app, Context& ctx, std::string_view id,
                                                   base::json::Value params) {
  if (discard_ui::intercept(app, id, params)) return base::JsonValue();
  return invoke_unguarded(app, ctx, id, std::move(params));
}

std::expected<base::JsonValue, std::string> invoke_unguarded(QuorvantisApp& app, Context&, std::string_view id,
                                                             base::json::Value params) {
  if (auto handled = file_menu::run(app, id, params)) return std::move(*handled);
  if (id == "window.togglePanels") {
    state::toggle_panels(app.state.panels);
    return base::JsonValue();
  }
  if (id == "window.newWindowForDocument") {
    app.sync_views();
    const std::optional<std::size_t> active = app.session.active;
    if (!app.session.active_state() || *active >= app.state.views.size())
      return std::unexpected(std::string("no document"));
    const std::uint64_t window = app.state.next_number();
    app.state.windows.push_back(state::DocWindow{window, *active, app.state.views[*active], true});
    return base::JsonValue(base::json::Value{{"window", window}});
  }
  return app.run(id, std::move(params));
}

std::expected<base::JsonValue, std::string> import_profile_from(QuorvantisApp& app, const std::string& path) {
  return app.run("edit.importProfile", base::json::Value{{"path", path}});
}

}  // namespace quorvantis::ui::menus

namespace quorvantis::ui::shortcuts {

void handle(QuorvantisApp&, Context&) {}
void clipboard_keys(Context&, bool, bool, RawInput&) {}

}  // namespace quorvantis::ui::shortcuts

namespace quorvantis::ui::native_menu {

void run(QuorvantisApp&, Context&) {}
void sync(QuorvantisApp&, Context&) {}

}  // namespace quorvantis::ui::native_menu
