#include "quorvantis/ui/app/menus.h"

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"

namespace quorvantis::ui::menus {

std::expected<base::JsonValue, std::string> invoke(QuorvantisApp& app, Context&, std::string_view id,
                                                   base::json::Value params) {
  if (id == "window.togglePanels") {
    state::toggle_panels(app.state.panels);
    return base::JsonValue();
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
