// The command router: every way of choosing a command ends here. Ids the
// interface implements itself get their meaning in a fixed order of
// stages; everything else goes to the application's command entry.

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/engine/session.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/discard_ui.h"
#include "quorvantis/ui/app/file_menu.h"
#include "quorvantis/ui/app/gpu_status.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/links.h"
#include "quorvantis/ui/site.h"

namespace quorvantis::ui::menus {
namespace {

using Json = base::json::Value;

// No parameters: not an object, or an empty one.
bool bare(const Json& params) { return !params.is_object() || params.empty(); }

bool has(const Json& params, std::string_view key) { return params.is_object() && params.contains(key); }

Result dialog_answer(std::uint64_t n) { return base::JsonValue(Json{{"dialog", n}}); }

std::optional<std::size_t> recent_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

Result toggle_panels(QuorvantisApp& app) {
  state::toggle_panels(app.state.panels);
  return base::JsonValue();
}

Result toggle_panel(QuorvantisApp& app, std::string_view id) {
  auto& p = app.state.panels;
  const std::string_view key = id.substr(std::string_view("window.toggle.").size());
  bool* flag = key == "dock"            ? &p.dock
               : key == "color"         ? &p.color
               : key == "layers"        ? &p.layers
               : key == "history"       ? &p.history
               : key == "toolbar"       ? &p.toolbar
               : key == "options"       ? &p.options_bar
               : key == "navigator"     ? &p.navigator
               : key == "properties"    ? &p.properties
               : key == "brushSettings" ? &p.brush_settings
                                        : nullptr;
  if (!flag) return std::unexpected(fmt::format("unknown panel in {}", id));
  // A shown group collapsed in the dock opens instead of hiding.
  const std::optional<dock::Group> group = dock::from_key(key);
  if (*flag && group && std::erase(app.state.dock_layout.collapsed, *group) > 0) return base::JsonValue();
  *flag = !*flag;
  return base::JsonValue();
}

Result save_result(std::expected<std::pair<std::string, std::vector<std::string>>, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return base::JsonValue(Json{{"path", r->first}, {"warnings", r->second}});
}

// Paths given as parameters come from automation or recorded actions, so
// they are written through the automation write authority.
std::optional<std::string> path_param(const Json& params) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find("path");
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Result paste(QuorvantisApp& app) {
  app.import_os_clipboard();
  app.skip_clipboard_import = true;
  Json params = Json::object();
  const engine::DocState* st = app.session.active_state();
  app.sync_views();
  if (st && *app.session.active < app.state.views.size()) {
    const state::View& view = app.state.views[*app.session.active];
    // No origin rectangle of copied pixels is remembered yet, so every
    // paste into a document lands at the view's centre.
    params = Json{{"center", {view.center[0], view.center[1]}}};
  }
  return app.run("edit.paste", std::move(params));
}

// The interface's own commands; none when the id is not one of them here.
std::optional<Result> own_command(QuorvantisApp& app, Context& ctx, std::string_view id, const Json& params) {
  auto& st = app.state;
  if (id == "file.open") {
    if (auto path = path_param(params)) return open_path(app, *path);
    return std::unexpected(std::string("no file dialog is available"));
  }
  if (id.starts_with("file.openRecent.")) {
    auto n = recent_index(id.substr(16));
    if (!n || *n >= st.recent_files.size()) return std::unexpected(std::string("no such recent file"));
    return open_path(app, st.recent_files[*n]);
  }
  if (id == "file.clearRecent") {
    app.clear_recent();
    return base::JsonValue();
  }
  if (id == "file.save") return save_result(app.save_automation(path_param(params)));
  if (id == "file.saveAs") {
    auto path = path_param(params);
    if (!path) return std::unexpected(std::string("no file dialog is available"));
    return save_result(app.save_automation(path));
  }
  if (id == "edit.fill" && bare(params)) {
    if (auto reason = app.session.disabled_reason_with("edit.fill", Json::object())) return std::unexpected(*reason);
    return dialog_answer(st.open_dialog(state::DialogKind::Command, base::JsonValue(Json{{"__command", "edit.fill"}})));
  }
  if (id == "edit.paste" && bare(params)) return paste(app);
  if (id == "edit.search") {
    st.palette_open = !st.palette_open;
    return base::JsonValue();
  }
  if (id == "edit.importProfile" && !has(params, "path")) return std::unexpected(std::string("cancelled"));
  if (id == "help.about") return dialog_answer(st.open_dialog(state::DialogKind::About, base::JsonValue::object()));
  if (id == "help.systemInfo") {
    const std::uint64_t n =
        st.open_dialog(state::DialogKind::About, base::JsonValue(Json{{"systemInfo", true}}));
    return base::JsonValue(Json{{"dialog", n}, {"info", gpu_status::system_info_json(app)}});
  }
  if (id.starts_with("app.language.")) {
    const std::string_view code = id.substr(13);
    if (code != "auto" && !i18n::Lang::from_code(code)) return std::unexpected(fmt::format("unknown UI language `{}`", code));
    return app.run("prefs.set", Json{{"values", {{"interface.language", code}}}});
  }
  if (id == "window.theme.toggle") {
    app.set_theme(ctx, theme::next(st.theme));
    return base::JsonValue();
  }
  if (id == "window.theme.pro" || id == "window.theme.proMedium" || id == "window.theme.studio" ||
      id == "window.theme.studioLight" || id == "window.theme.classic") {
    app.set_theme(ctx, theme::kind_from_name(id.substr(13)).value_or(ThemeKind::Pro));
    return base::JsonValue();
  }
  if (bool* flag = view_cmds::toggle_flag(app.state.view_options, id)) {
    *flag = !*flag;
    return base::JsonValue(Json(*flag));
  }
  if (id == "view.zoomIn" || id == "view.zoomOut" || id == "view.fitOnScreen" || id == "view.actualPixels")
    return app.run(id, params);
  if (id == "window.newWindowForDocument") {
    app.sync_views();
    const std::optional<std::size_t> active = app.session.active;
    if (!app.session.active_state() || *active >= st.views.size()) return std::unexpected(std::string("no document"));
    const std::uint64_t window = st.next_number();
    st.windows.push_back(state::DocWindow{window, *active, st.views[*active], true});
    return base::JsonValue(Json{{"window", window}});
  }
  if (id == "layer.layerContentOptions") {
    Result r = app.run(id, params);
    if (r) {
      st.panels.properties = true;
      st.dock_tabs.properties = 0;
    }
    return r;
  }
  if (id == "layer.layerStyle.blendingOptions" && bare(params)) {
    if (!engine::active_layer_of(app.session)) return std::unexpected(std::string("no active layer"));
    return dialog_answer(st.open_dialog(state::DialogKind::LayerStyle, base::JsonValue(Json{{"effect", "blendingOptions"}})));
  }
  if (id == "select.selectAndMask")
    return dialog_answer(
        st.open_dialog(state::DialogKind::Command, base::JsonValue(Json{{"__command", "select.refineEdge"}})));
  if (id == "select.colorRange" && bare(params))
    return dialog_answer(
        st.open_dialog(state::DialogKind::Command, base::JsonValue(Json{{"__command", "select.colorRange"}})));
  return std::nullopt;
}

bool is_style_page(std::string_view id) {
  static constexpr std::string_view kPages[] = {"satin",        "stroke",      "innerGlow",    "outerGlow",
                                                "dropShadow",   "bevelEmboss", "innerShadow",  "colorOverlay",
                                                "patternOverlay", "gradientOverlay"};
  if (!id.starts_with("layer.layerStyle.")) return false;
  const std::string_view effect = id.substr(17);
  for (std::string_view p : kPages)
    if (p == effect) return true;
  return false;
}

}  // namespace

Result invoke(QuorvantisApp& app, Context& ctx, std::string_view id, base::json::Value params) {
  if (app.synthetic_frame && app.services.authorize_command)
    if (auto allowed = app.services.authorize_command(id, params); !allowed) return std::unexpected(allowed.error());
  if (discard_ui::intercept(app, id, params)) return base::JsonValue();
  return invoke_unguarded(app, ctx, id, std::move(params));
}

Result invoke_unguarded(QuorvantisApp& app, Context& ctx, std::string_view id, base::json::Value params) {
  auto& st = app.state;
  if (id == "help.website") {
    links::Host host;
    host.set_status = [&app](std::string text) { app.state.status = std::move(text); };
    return links::open(host, ctx, site::page_url());
  }
  if (auto answer = workspace_ui::menu(app, id, params)) return std::move(*answer);
  if (id == "view.proofSetup.custom")
    return dialog_answer(
        st.open_dialog(state::DialogKind::Command, base::JsonValue(Json{{"__command", "view.proofSetup"}})));
  // Variables and the Timeline panel.
  if ((id == "image.variables.define" || id == "image.variables.dataSets" || id == "image.applyDataSet") &&
      bare(params)) {
    Json map{{"__variables", {{"defs", Json::array()}, {"dataSets", Json::array()}}},
             {"__page", id == "image.variables.define" ? "define" : "dataSets"},
             {"__label", "Variables"}};
    return dialog_answer(st.open_dialog(state::DialogKind::Command, base::JsonValue(std::move(map))));
  }
  if (id == "window.panel.timeline") {
    st.timeline.shown = !st.timeline.shown;
    return base::JsonValue(Json{{"open", st.timeline.shown}});
  }
  if (id == "window.panel.brushes") {
    st.panels.brush_settings = true;
    st.brushes.tab = 1;
    return base::JsonValue();
  }
  if (id == "window.panel.brushSettings") st.brushes.tab = 0;
  // Proof presets: set the proof, then show it.
  if (auto profile = proof_preset(id)) {
    Result r = app.run("view.proofSetup", Json{{"profile", *profile}});
    if (!r) return r;
    return app.run("view.proofColors", Json{{"on", true}});
  }
  if (auto alias = panel_alias(id)) return invoke(app, ctx, *alias, std::move(params));
  if (auto name = workspace_name(id)) {
    if (id != "window.workspace.resetWorkspace") st.workspace_name = name->empty() ? "Essentials" : std::string(*name);
    apply_workspace(app);
    return base::JsonValue(Json{{"workspace", st.workspace_name}});
  }
  // Open and save with a "path" come from automation, which opens and saves
  // through its own folders; the File menu's dialogs answer the rest.
  const bool automation_file = (id == "file.open" || id == "file.save" || id == "file.saveAs") && has(params, "path");
  if (!automation_file)
    if (auto handled = file_menu::run(app, id, params)) return std::move(*handled);
  if (auto answer = own_command(app, ctx, id, params)) return std::move(*answer);
  if (id == "window.togglePanels") return toggle_panels(app);
  if (id.starts_with("window.toggle.")) return toggle_panel(app, id);
  if (is_style_page(id) && bare(params)) {
    if (!engine::active_layer_of(app.session)) return std::unexpected(std::string("no active layer"));
    return dialog_answer(
        st.open_dialog(state::DialogKind::LayerStyle, base::JsonValue(Json{{"effect", std::string(id.substr(17))}})));
  }
  return app.run(id, std::move(params));
}

}  // namespace quorvantis::ui::menus

namespace quorvantis::ui::view_cmds {

bool* toggle_flag(ViewOptions& vo, std::string_view id) {
  static constexpr std::pair<std::string_view, bool Show::*> kShow[] = {
      {"view.show.grid", &Show::grid},
      {"view.show.guides", &Show::guides},
      {"view.show.canvasGuides", &Show::canvas_guides},
      {"view.show.smartGuides", &Show::smart_guides}};
  static constexpr std::pair<std::string_view, bool SnapTo::*> kSnapTo[] = {
      {"view.snapTo.guides", &SnapTo::guides},
      {"view.snapTo.grid", &SnapTo::grid},
      {"view.snapTo.layers", &SnapTo::layers},
      {"view.snapTo.slices", &SnapTo::slices},
      {"view.snapTo.documentBounds", &SnapTo::document_bounds}};
  if (id == "view.snap") return &vo.snap;
  if (id == "view.rulers") return &vo.rulers;
  if (id == "view.extras") return &vo.extras;
  if (id == "view.lockGuides") return &vo.lock_guides;
  for (const auto& [name, flag] : kShow)
    if (name == id) return &(vo.show.*flag);
  for (const auto& [name, flag] : kSnapTo)
    if (name == id) return &(vo.snap_to.*flag);
  return nullptr;
}

}  // namespace quorvantis::ui::view_cmds
