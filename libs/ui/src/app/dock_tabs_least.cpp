// Placeholders for the dock tab bodies, the Properties controls and the
// floating Properties window that the Layers, Color, Navigator, Info,
// History and Properties panels provide.

#include "quorvantis/doc/adjust.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/i18n.h"

namespace quorvantis::ui::panels {

namespace {
void least_body(QuorvantisApp& app, Region& region, std::string_view title) {
  empty(region, i18n::t(app.session.active_state() ? title : std::string_view("No document")));
}
}  // namespace

void layers(QuorvantisApp& app, Region& region) { least_body(app, region, "Layers"); }
void navigator(QuorvantisApp& app, Region& region) { least_body(app, region, "Navigator"); }
void info_panel(QuorvantisApp& app, Region& region) { least_body(app, region, "Info"); }
void history(QuorvantisApp& app, Region& region) { least_body(app, region, "History"); }
void color_field(QuorvantisApp&, Region& region) { empty(region, i18n::t("Color")); }
void color_picker(QuorvantisApp&, Region& region) { empty(region, i18n::t("Color")); }
void layer_controls(QuorvantisApp&, Region&, const doc::Layer&) {}
void adjustment_controls(QuorvantisApp&, Region&, doc::LayerId, const doc::adjust::Adjustment&) {}
void properties_window(QuorvantisApp&, Context&) {}

}  // namespace quorvantis::ui::panels
