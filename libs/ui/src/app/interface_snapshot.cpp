// "ui.inspect": what the interface shows and does, read back as one JSON
// object. Objects keep their keys in byte order, single-precision values
// are widened to double, values that are not finite are written as null,
// and absent optional state is null under its key. Windows the program
// does not have yet (Raw Develop, the distortion windows, the Magnetic
// Lasso, type editing) are written as null or empty.

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/session_report.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas_tool_menu.h"
#include "quorvantis/ui/app/gpu_status.h"
#include "quorvantis/ui/app/jobs_ui.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/panels.h"
#include "layers_parts.h"

namespace quorvantis::ui::control {

using Json = base::json::Value;

namespace {

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(); }
Json number(float v) { return number(static_cast<double>(v)); }

Json point(float x, float y) { return Json::array({number(x), number(y)}); }

Json rect_of(const Rect& r) { return Json::array({number(r.min.x), number(r.min.y), number(r.max.x), number(r.max.y)}); }

// The in-window menu bar of the last frame: its titles, the open menu,
// the open list and its keyboard-highlighted row.
Json menu_bar(const Context& ctx) {
  static constexpr std::array<std::string_view, 10> kTitles{"File",   "Edit",   "Image", "Layer",  "Type",
                                                            "Select", "Filter", "View",  "Window", "Help"};
  const std::optional<menus::BarRecord> record = menus::bar_record(ctx);
  if (!record) return Json();
  Json titles = Json::array();
  for (std::size_t i = 0; i < record->titles.size() && i < kTitles.size(); ++i)
    titles.push_back({{"name", kTitles[i]}, {"rect", rect_of(record->titles[i])}});
  return Json{{"titles", std::move(titles)},
              {"open", record->open && *record->open < kTitles.size() ? Json(kTitles[*record->open]) : Json()},
              {"level", record->level ? rect_of(*record->level) : Json()},
              {"highlighted", record->highlighted ? rect_of(*record->highlighted) : Json()}};
}

constexpr std::string_view kDialogKinds[] = {"NewDocument", "About", "Command", "Error", "LayerStyle"};
constexpr std::string_view kSelectionModes[] = {"replace", "add", "subtract", "intersect"};

std::string dialog_title(const state::Dialog& d) {
  switch (d.kind) {
    case state::DialogKind::NewDocument: return "New Document";
    case state::DialogKind::About: return "About Ambrelune";
    case state::DialogKind::Error: return "Error";
    case state::DialogKind::LayerStyle: return "Layer Style";
    case state::DialogKind::Command: break;
  }
  const Json& p = d.params.get();
  if (p.is_object() && p.contains("__command") && p["__command"].is_string()) {
    const std::string id = p["__command"].get<std::string>();
    if (const engine::CommandSpec* spec = engine::commands::find(id)) return std::string(spec->title);
    return id;
  }
  return "";
}

Json view_options(const view_cmds::ViewOptions& o) {
  const view_cmds::Show& s = o.show;
  const view_cmds::SnapTo& snap = o.snap_to;
  return Json{{"screen_mode", o.screen_mode},
              {"pixel_aspect", o.pixel_aspect},
              {"arrange", o.arrange},
              {"font_preview_size", o.font_preview_size},
              {"language_features", o.language_features},
              {"extras", o.extras},
              {"flip_horizontal", o.flip_horizontal},
              {"pixel_aspect_correction", o.pixel_aspect_correction},
              {"pattern_preview", o.pattern_preview},
              {"pixel_art_preview", o.pixel_art_preview},
              {"middle_eastern_composer", o.middle_eastern_composer},
              {"rulers", o.rulers},
              {"snap", o.snap},
              {"lock_guides", o.lock_guides},
              {"show",
               {{"layer_edges", s.layer_edges},
                {"selection_edges", s.selection_edges},
                {"target_path", s.target_path},
                {"grid", s.grid},
                {"guides", s.guides},
                {"smart_guides", s.smart_guides},
                {"slices", s.slices},
                {"notes", s.notes},
                {"pixel_grid", s.pixel_grid}}},
              {"snap_to",
               {{"guides", snap.guides},
                {"grid", snap.grid},
                {"layers", snap.layers},
                {"slices", snap.slices},
                {"document_bounds", snap.document_bounds}}},
              {"guide_layout", o.guide_layout.get()}};
}

Json perf(const QuorvantisApp& app) {
  const gpu_canvas::Perf& p = app.perf;
  Json spans = Json::object();
  for (const auto& [name, ms] : p.spans) spans[name] = number(ms);
  return Json{{"fps", number(app.frame_rate)},
              {"timings",
               {{"uiMs", number(p.ui_ms)},
                {"uiMaxMs", number(p.ui_max_ms)},
                {"compositeMs", number(p.composite_ms)},
                {"uploadMs", number(p.upload_ms)},
                {"lastRefresh", p.last_refresh},
                {"lastRefreshPx", number(p.last_refresh_px)},
                {"gpu", app.gpu_canvas.has_value()},
                {"gpuUploads", p.gpu_uploads},
                {"gpuFallback", p.gpu_fallback.empty() ? Json() : Json(p.gpu_fallback)},
                {"gpuInfo", gpu_status::system_info_json(app)["gpu"]},
                {"gpuBudgetMb", number(p.gpu_budget_mb)},
                {"lastCommand", p.last_command},
                {"commandMs", number(p.command_ms)},
                {"spans", std::move(spans)}}}};
}

// The Layers and History rows the last frame drew, top first, in screen
// points: what a pointer must hit to use them.
Json panel_rows(const Context& ctx) {
  Json layers = Json::array();
  for (const layer_row_ui::RowRects& r : layer_row_ui::recorded(ctx))
    layers.push_back({{"layer", r.layer.value},
                      {"row", rect_of(r.row)},
                      {"eye", rect_of(r.eye)},
                      {"thumb", rect_of(r.thumb)},
                      {"name", r.name_drawn ? rect_of(r.name) : Json()}});
  Json history = Json::array();
  for (const panels::HistoryRow& r : panels::history_rows(ctx))
    history.push_back({{"index", r.index}, {"label", r.label}, {"rect", rect_of(r.rect)}, {"current", r.current}});
  return Json{{"layers", std::move(layers)}, {"history", std::move(history)}};
}

}  // namespace

Json inspect(QuorvantisApp& app, const Context& ctx) {
  const state::UiState& st = app.state;
  const engine::Session& session = app.session;
  Json out = Json::object();

  const auto& brush = session.tools.brush;
  out["brush"] = {{"size", number(brush.size)}, {"hardness", number(brush.hardness)}, {"opacity", number(brush.opacity)}};
  out["brushPicker"] = nullptr;
  if (st.brushes.picker)
    out["brushPicker"] = {{"pos", point((*st.brushes.picker)[0], (*st.brushes.picker)[1])},
                          {"list",
                           {{"collapsed", Json::array()},
                            {"filter", ""},
                            {"view", state::kBrushesViewNames[static_cast<std::size_t>(st.brushes.picker_view)]},
                            {"renaming", nullptr}}}};
  out["cameraRaw"] = nullptr;
  out["canvasToolMenu"] = nullptr;
  if (const auto& menu = st.canvas_menu) {
    Json entries = Json::array();
    for (const canvas_tool_menu::Row& row : canvas_tool_menu::rows(*menu)) {
      if (row.id.empty()) entries.push_back({{"separator", true}});
      else entries.push_back({{"label", row.label}, {"id", row.id}, {"enabled", canvas_tool_menu::entry_enabled(app, *menu, row.id)}});
    }
    out["canvasToolMenu"] = {{"pos", point(menu->pos.x, menu->pos.y)},
                             {"tool", state::name(menu->tool)},
                             {"entries", std::move(entries)}};
  }

  Json dialogs = Json::array();
  for (const state::Dialog& d : st.dialogs)
    dialogs.push_back({{"id", d.id},
                       {"kind", kDialogKinds[static_cast<std::size_t>(d.kind)]},
                       {"title", dialog_title(d)},
                       {"fields", d.params.get()}});
  out["dialogs"] = std::move(dialogs);
  out["dock"] = state::to_json(st.dock_layout);
  out["dockTabs"] = state::to_json(st.dock_tabs);
  out["distort"] = Json::object();
  const engine::DocState* active = session.active_state();
  out["document"] = active ? engine::inspect::document(*active) : Json();
  out["frame"] = app.frame_counter;
  out["gpuFallbackNotice"] = app.gpu_fallback_reason ? Json(*app.gpu_fallback_reason) : Json();
  out["jobs"] = jobs_ui::inspect(app);
  out["layerMenu"] = nullptr;
  if (const auto& picker = st.layer_menu) {
    Json items = Json::array();
    for (const auto& [id, name] : picker->items) items.push_back({{"layer", id.value}, {"name", name}});
    out["layerMenu"] = {{"pos", point(picker->pos.x, picker->pos.y)}, {"items", std::move(items)}};
  }
  out["magnetic"] = {{"path", Json::array()},
                     {"anchors", Json::array()},
                     {"live", Json::array()},
                     {"trail", Json::array()},
                     {"mode", kSelectionModes[std::min<std::size_t>(st.selection_mode, 3)]},
                     {"doc", nullptr},
                     {"freehand", false}};

  Json notices = Json::array();
  for (const notices::Notice& n : st.notices) {
    Json row{{"id", n.id},
             {"title", n.title},
             {"lines", n.lines},
             {"error", n.error},
             {"dismiss_pref", n.dismiss_pref ? Json(*n.dismiss_pref) : Json()}};
    if (!n.args.empty()) {
      Json args = Json::array();
      for (const auto& [name, value] : n.args) args.push_back(Json::array({name, value}));
      row["args"] = std::move(args);
    }
    notices.push_back(std::move(row));
  }
  out["menuBar"] = menu_bar(ctx);
  out["chrome"] = {{"titleBar", rect_of(app.chrome.title_bar)},   {"optionsBar", rect_of(app.chrome.options_bar)},
                   {"statusBar", rect_of(app.chrome.status_bar)}, {"toolbar", rect_of(app.chrome.toolbar)},
                   {"rail", rect_of(app.chrome.rail)},            {"dock", rect_of(app.chrome.dock)},
                   {"documentArea", rect_of(app.document_area)}};
  out["notices"] = std::move(notices);
  out["panelRows"] = panel_rows(ctx);
  out["panels"] = state::to_json(st.panels);
  out["perf"] = perf(app);
  out["session"] = engine::inspect::session(session);
  out["status"] = st.status;
  out["statusError"] = st.status_error;
  out["textEdit"] = nullptr;
  out["theme"] = kThemeKindNames[static_cast<std::size_t>(st.theme)];
  out["tool"] = state::name(st.tool);
  out["toolOptions"] = state::to_json(st.tool_options);
  out["typeTransform"] = nullptr;
  out["view"] = view_options(st.view_options);
  Json views = Json::array();
  for (const state::View& v : st.views) views.push_back(state::to_json(v));
  out["views"] = std::move(views);
  const Rect screen = ctx.screen_rect();
  out["window"] = {{"width", number(screen.width())},
                   {"height", number(screen.height())},
                   {"pixelsPerPoint", number(ctx.pixels_per_point())}};
  Json windows = Json::array();
  for (const state::DocWindow& w : st.windows)
    windows.push_back({{"id", w.id}, {"document", w.document}, {"view", state::to_json(w.view)}, {"open", w.open}});
  out["windows"] = std::move(windows);
  return out;
}

}  // namespace quorvantis::ui::control
