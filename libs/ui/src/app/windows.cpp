// The windows and steps of neighbouring subsystems that draw or do nothing
// today (see each header).

#include "quorvantis/base/json.h"
#include "quorvantis/ui/app/analysis_ui.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/brush_panel.h"
#include "quorvantis/ui/app/camera_raw_ui.h"
#include "quorvantis/ui/app/dialogs.h"
#include "quorvantis/ui/app/discard_ui.h"
#include "quorvantis/ui/app/filter_dialog.h"
#include "quorvantis/ui/app/gpu_status.h"
#include "quorvantis/ui/app/preset_panels.h"
#include "quorvantis/ui/app/screen_picker.h"
#include "quorvantis/ui/app/transform_tool.h"
#include "quorvantis/ui/app/type_tool.h"
#include "quorvantis/ui/app/vector_ui.h"
#include "quorvantis/ui/app/view_cmds.h"
#include "quorvantis/ui/app/workspace_ui.h"

namespace quorvantis::ui {


namespace dialogs {
void show(QuorvantisApp&, Context&) {}
}  // namespace dialogs
namespace tiff_options_ui {
void show(QuorvantisApp&, Context&) {}
}  // namespace tiff_options_ui
namespace save_format_ui {
void show(QuorvantisApp&, Context&) {}
}  // namespace save_format_ui

namespace transform_tool {
std::optional<std::expected<base::JsonValue, std::string>> intercept(QuorvantisApp&, std::string_view,
                                                                     const base::json::Value&) {
  return std::nullopt;
}
void end_if_left(QuorvantisApp&) {}
std::optional<std::string> begin(QuorvantisApp&, Context&) { return std::nullopt; }
}  // namespace transform_tool
namespace liquify_ui {
void show(QuorvantisApp&, Context&) {}
}  // namespace liquify_ui
namespace wide_angle_ui {
void show(QuorvantisApp&, Context&) {}
}  // namespace wide_angle_ui

namespace type_tool {
void commit(QuorvantisApp& app) { app.state.text_editing.reset(); }
}  // namespace type_tool
namespace type_transform {
void cancel_stale(QuorvantisApp&) {}
}  // namespace type_transform
namespace type_panels_ui {
void windows(QuorvantisApp&, Context&) {}
}  // namespace type_panels_ui

namespace vector_ui {
void pen_commit(QuorvantisApp& app) { app.state.pen_path.reset(); }
base::json::Value with_active_path(const QuorvantisApp&, std::string_view, base::json::Value params) { return params; }
}  // namespace vector_ui

namespace palette {
void show(QuorvantisApp&, Context&) {}
}  // namespace palette

namespace camera_raw_ui {
bool on_redevelop_event(QuorvantisApp&, const engine::JobEvent&) { return false; }
void queue_open_dialog(QuorvantisApp&, std::string_view, std::optional<std::string>, const std::vector<std::uint8_t>&) {}
std::vector<std::string> without_develop_note(std::vector<std::string> warnings) {
  std::erase_if(warnings, [](const std::string& w) { return w.find(kDevelopNote) != std::string::npos; });
  return warnings;
}
void show(QuorvantisApp&, Context&) {}
}  // namespace camera_raw_ui

namespace gallery_ui {
void show(QuorvantisApp&, Context&) {}
}  // namespace gallery_ui

namespace brush_panel {
void window(QuorvantisApp&, Context&) {}
}  // namespace brush_panel
namespace paint_mouse {
void sync_tool_brush(QuorvantisApp& app) { app.state.brush_tool = app.state.tool; }
}  // namespace paint_mouse

namespace preset_panels {
void windows(QuorvantisApp&, Context&) {}
}  // namespace preset_panels

namespace analysis_ui {
void windows(QuorvantisApp&, Context&) {}
}  // namespace analysis_ui
namespace timeline_ui {
PanelOutcome panel(QuorvantisApp&, Region&) { return {}; }
}  // namespace timeline_ui

namespace screen_picker {
bool tick(QuorvantisApp&, Context&) { return false; }
void show(Context&) {}
bool busy(Context&) { return false; }
bool showing(Context&) { return false; }
void cancel(Context&) {}
}  // namespace screen_picker



}  // namespace quorvantis::ui
