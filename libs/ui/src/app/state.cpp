#include "quorvantis/ui/app/state.h"

#include <utility>

#include "json_tree.h"

namespace quorvantis::ui::state {

void toggle_panels(Panels& p) {
  const std::optional<std::array<bool, 3>> saved = std::exchange(p.hidden_by_tab, std::nullopt);
  if (p.toolbar || p.options_bar || p.dock) {
    p.hidden_by_tab = std::array<bool, 3>{p.toolbar, p.options_bar, p.dock};
    p.toolbar = p.options_bar = p.dock = false;
  } else {
    const std::array<bool, 3> shown = saved.value_or(std::array<bool, 3>{true, true, true});
    p.toolbar = shown[0];
    p.options_bar = shown[1];
    p.dock = shown[2];
  }
}

TransformMode transform_mode_for_command(std::string_view id) {
  if (id == "edit.transform.skew") return TransformMode::Skew;
  if (id == "edit.transform.distort") return TransformMode::Distort;
  if (id == "edit.transform.perspective") return TransformMode::Perspective;
  return TransformMode::Free;
}

TransformSession TransformSession::begin(std::uint64_t session, doc::LayerId layer, std::array<double, 4> rect) {
  TransformSession s;
  s.session = session;
  s.layer = layer;
  s.rect = rect;
  const auto [x0, y0, x1, y1] = rect;
  s.quad = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  s.pivot = {(x0 + x1) / 2.0, (y0 + y1) / 2.0};
  return s;
}

std::uint64_t UiState::open_dialog(DialogKind kind, base::JsonValue params) {
  const std::uint64_t id = next_number();
  dialogs.push_back(Dialog{id, std::move(params), kind});
  return id;
}

base::json::Value to_json(const Panels& panels) {
  base::json::Value v = app_json::tree_of(panels);
  if (!panels.hidden_by_tab) v.erase("hidden_by_tab");
  return v;
}
base::json::Value to_json(const DockTabs& tabs) { return app_json::tree_of(tabs); }
base::json::Value to_json(const View& view) { return app_json::tree_of(view); }
base::json::Value to_json(const TransformSession& session) { return app_json::tree_of(session); }
base::json::Value to_json(const CameraRawScopeState& scope) { return app_json::tree_of(scope); }
base::json::Value to_json(const DockLayout& layout) { return dock::to_json(layout); }

std::expected<Panels, std::string> read_panels(const base::json::Value& value) {
  return app_json::read_record<Panels>(value);
}
std::expected<DockTabs, std::string> read_dock_tabs(const base::json::Value& value) {
  return app_json::read_record<DockTabs>(value);
}
std::expected<CameraRawScopeState, std::string> read_camera_raw_scope(const base::json::Value& value) {
  return app_json::read_record<CameraRawScopeState>(value);
}
std::expected<DockLayout, std::string> read_dock_layout(const base::json::Value& value) {
  return dock::read_layout(value);
}

base::JsonValue UiState::new_document_fields() {
  return base::JsonValue(base::json::Value{{"__command", "file.new"}, {"width", 1920}, {"height", 1080},
                                           {"mode", "rgb"}, {"depth", 8}, {"background", "white"},
                                           {"resolution", 72}, {"name", "Untitled-1"}});
}

}  // namespace quorvantis::ui::state
