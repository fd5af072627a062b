#include "quorvantis/ui/app/menus.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/commands.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menu_table.h"
#include "quorvantis/ui/app/shortcut_text.h"

namespace quorvantis::ui::menus {

const TableRow* ui_row(std::string_view id) {
  for (const TableRow& row : kUiCommands)
    if (row.id == id) return &row;
  return nullptr;
}

const TableRow* menu_row(std::string_view id) {
  for (const TableRow& row : kMenuTable)
    if (row.id == id) return &row;
  return nullptr;
}

namespace {

std::vector<std::string> path_of(const TableRow& row) {
  return {row.path_names.begin(), row.path_names.begin() + row.depth};
}

std::string_view strip_ellipsis(std::string_view s) {
  constexpr std::string_view kEllipsis = "…";
  while (s.ends_with(kEllipsis)) s.remove_suffix(kEllipsis.size());
  return s;
}

MenuItem separator(std::vector<std::string> path) {
  return MenuItem{"---", "---", std::move(path), std::nullopt, std::nullopt, false, std::nullopt};
}

// Where an extra row goes: after its anchor, after the last entry of its
// top menu, or at the end.
void merge(std::vector<MenuItem>& list, MenuItem row) {
  for (const MenuItem& m : list) {
    if (m.id == row.id) return;
    if (m.path == row.path && strip_ellipsis(m.label) == strip_ellipsis(row.label)) return;
  }
  for (const Anchor& a : kAnchors) {
    if (a.id != row.id) continue;
    auto it = std::find_if(list.begin(), list.end(), [&](const MenuItem& m) { return m.id == a.after; });
    if (it != list.end()) {
      row.path = it->path;
      list.insert(it + 1, std::move(row));
      return;
    }
  }
  auto last = list.end();
  for (auto it = list.begin(); it != list.end(); ++it) {
    const bool same = row.path.empty() ? it->path.empty() : (!it->path.empty() && it->path[0] == row.path[0]);
    if (same) last = it;
  }
  if (last == list.end()) list.push_back(std::move(row));
  else list.insert(last + 1, std::move(row));
}

std::string_view quick_export_name(engine::prefs::QuickExportFormat f) {
  using F = engine::prefs::QuickExportFormat;
  switch (f) {
    case F::Jpg: return "JPG";
    case F::Gif: return "GIF";
    case F::Webp: return "WebP";
    case F::Png: break;
  }
  return "PNG";
}

std::string file_label(const std::string& path) {
  const std::filesystem::path p(path);
  std::string name = p.filename().string();
  if (name.empty()) return path;
  return name;
}

}  // namespace

std::vector<MenuItem> menu_items(QuorvantisApp& app) {
  const auto& prefs = app.session.prefs;
  ++app.perf.menu_lists;
  std::vector<MenuItem> list;
  list.reserve(kMenuTable.size() + kUiCommands.size() + app.session.registry->specs.size() / 4 + 16);
  // 1. The menu table.
  for (const TableRow& row : kMenuTable) {
    MenuItem item{std::string(row.id), std::string(row.label), path_of(row), std::nullopt, std::nullopt, false,
                  std::nullopt};
    if (!row.separator()) {
      const bool live = is_live(row.id);
      if (live) item.shortcut = shortcuts::default_shortcut(row.id);
      else if (auto s = row.default_shortcut()) item.shortcut = std::string(*s);
      item.enabled = live && is_enabled(app, row.id);
      item.checked = checked(app, row.id);
    }
    list.push_back(std::move(item));
  }
  // 2 and 3. The UI table and the engine's menu commands, merged in.
  for (const TableRow& row : kUiCommands) {
    std::optional<std::string> shortcut;
    if (auto s = row.default_shortcut()) shortcut = std::string(*s);
    merge(list, MenuItem{std::string(row.id), std::string(row.label), path_of(row), std::move(shortcut), std::nullopt,
                         is_enabled(app, row.id), checked(app, row.id)});
  }
  for (const engine::CommandSpec& spec : app.session.registry->specs) {
    if (spec.menu.empty()) continue;
    MenuItem item{std::string(spec.id), std::string(spec.title), {}, std::nullopt, std::nullopt,
                  is_enabled(app, spec.id), std::nullopt};
    for (std::string_view m : spec.menu) item.path.emplace_back(m);
    if (spec.shortcut) item.shortcut = std::string(*spec.shortcut);
    merge(list, std::move(item));
  }
  // 4. Plug-ins insert nothing yet.
  // 5. The quick-export label names the preferred format.
  for (MenuItem& m : list) {
    if (m.id != "file.export.quickExportAsPng") continue;
    m.label = "Quick Export as " + std::string(quick_export_name(prefs.export_.quick_export_format));
    break;
  }
  // 6. Open Recent after Open As.
  if (auto at = std::find_if(list.begin(), list.end(), [](const MenuItem& m) { return m.id == "file.openAs"; });
      at != list.end()) {
    const std::vector<std::string> recent_path{"File", "Open Recent"};
    const auto& recent = app.state.recent_files;
    std::vector<MenuItem> rows;
    for (std::size_t n = 0; n < recent.size(); ++n)
      rows.push_back(MenuItem{"file.openRecent." + std::to_string(n), file_label(recent[n]), recent_path,
                              std::nullopt, std::nullopt, true, std::nullopt});
    if (!recent.empty()) rows.push_back(separator(recent_path));
    rows.push_back(MenuItem{"file.clearRecent", "Clear Recent Files", recent_path, std::nullopt, std::nullopt,
                            !recent.empty(), std::nullopt});
    list.insert(at + 1, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  // 7. A separator between the web link and the rest of Help.
  if (auto at = std::find_if(list.begin(), list.end(),
                             [](const MenuItem& m) { return m.id == "help.about" || m.id == "help.systemInfo"; });
      at != list.end())
    list.insert(at, separator({"Help"}));
  // 8. Custom shortcuts.
  if (!prefs.shortcuts.empty()) {
    for (MenuItem& m : list) {
      auto it = prefs.shortcuts.find(m.id);
      if (it == prefs.shortcuts.end()) continue;
      if (it->second.empty()) m.shortcut.reset();
      else m.shortcut = it->second;
    }
  }
  // 9. Hidden commands.
  const auto& hidden = prefs.menus.hidden;
  if (!hidden.empty())
    std::erase_if(list, [&](const MenuItem& m) { return std::ranges::find(hidden, m.id) != hidden.end(); });
  // 10. Colours.
  if (prefs.interface.show_menu_colors) {
    for (MenuItem& m : list) {
      if (auto it = prefs.menus.colors.find(m.id); it != prefs.menus.colors.end()) m.color = it->second;
    }
  }
  return list;
}

// ---- aliases and small tables ----

std::optional<std::string_view> panel_alias(std::string_view id) {
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"window.panel.info", "window.toggle.navigator"},     {"window.panel.navigator", "window.toggle.navigator"},
      {"window.panel.histogram", "window.toggle.navigator"}, {"window.panel.color", "window.toggle.color"},
      {"window.panel.swatches", "window.toggle.color"},      {"window.panel.tools", "window.toggle.toolbar"},
      {"window.panel.layers", "window.toggle.layers"},       {"window.panel.history", "window.toggle.history"},
      {"window.panel.options", "window.toggle.options"},     {"window.panel.brushes", "window.toggle.brushSettings"},
      {"window.panel.brushSettings", "window.toggle.brushSettings"},
      {"window.panel.properties", "window.toggle.properties"},
      {"window.panel.adjustments", "window.toggle.properties"},
  };
  if (!id.starts_with("window.panel.")) return std::nullopt;
  for (const auto& [from, to] : kAliases)
    if (from == id) return to;
  return std::nullopt;
}

std::optional<std::string_view> workspace_name(std::string_view id) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"window.workspace.essentials", ""},     {"window.workspace.photography", "Photography"},
      {"window.workspace.painting", "Painting"}, {"window.workspace.pixelArt", "Pixel Art"},
      {"window.workspace.graphicAndWeb", "Graphic and Web"}, {"window.workspace.motion", "Motion"},
      {"window.workspace.resetWorkspace", ""},
  };
  if (!id.starts_with("window.workspace.")) return std::nullopt;
  for (const auto& [from, to] : kNames)
    if (from == id) return to;
  return std::nullopt;
}

std::optional<std::string_view> proof_preset(std::string_view id) {
  if (id == "view.proofSetup.workingCmyk") return "working-cmyk";
  if (id == "view.proofSetup.monitorRgb" || id == "view.proofSetup.internetStandardRgb") return "srgb";
  return std::nullopt;
}

void apply_workspace(QuorvantisApp& app) {
  auto& st = app.state;
  // A saved workspace of the same name wins over the built-in one.
  if (workspace_ui::apply_custom(app)) return;
  st.dock_layout.order.clear();
  st.dock_layout.collapsed.clear();
  st.dock_layout.heights.clear();
  st.dock_tabs = state::DockTabs{};
  auto& p = st.panels;
  p.layers = true;
  p.character = false;
  const std::string& name = st.workspace_name;
  if (name == "Photography") {
    p.history = true, p.properties = true, p.color = false, p.navigator = true;
  } else if (name == "Painting") {
    p.history = false, p.properties = false, p.color = true, p.navigator = false;
  } else {
    p.history = false, p.properties = true, p.color = true, p.navigator = false;
  }
}

Result import_profile_from(QuorvantisApp& app, const std::string& path) {
  Result r = app.run("edit.importProfile", base::json::Value{{"path", path}});
  if (!r) return r;
  const base::json::Value& v = r->get();
  std::string name;
  bool cmyk = false;
  if (v.is_object()) {
    if (auto it = v.find("description"); it != v.end() && it->is_string()) name = it->get<std::string>();
    if (auto it = v.find("workingCmyk"); it != v.end() && it->is_boolean()) cmyk = it->get<bool>();
  }
  const std::string_view text =
      cmyk ? "Profile “{name}” imported: it is now used for printing (CMYK) and the proof."
           : "Profile “{name}” imported: choose it in Edit › Color Settings.";
  app.state.status = i18n::fmt(i18n::t(text), {{"name", name}});
  app.state.status_error = false;
  return r;
}

Result open_path(QuorvantisApp& app, const std::string& path) {
  OpenResult r = app.open_path(path);
  if (!r) return std::unexpected(std::move(r.error()));
  return base::JsonValue(base::json::Value{{"warnings", *r}});
}

std::string_view alt_click(std::string_view id, bool alt) {
  if (!alt) return id;
  if (id == "layer.mergeDown" || id == "layer.mergeLayers") return "layer.stampDown";
  if (id == "layer.mergeVisible") return "layer.stampVisible";
  return id;
}

std::string translated_menu_label(i18n::Lang lang, const MenuItem& item) {
  constexpr std::string_view kQuick = "Quick Export as ";
  if (item.id == "file.export.quickExportAsPng" && item.label.starts_with(kQuick)) {
    const std::string_view format = std::string_view(item.label).substr(kQuick.size());
    std::string text(lang.catalog().plain("Quick Export as PNG").value_or("Quick Export as PNG"));
    for (std::size_t at = text.find("PNG"); at != std::string::npos; at = text.find("PNG", at + format.size()))
      text.replace(at, 3, format);
    return text;
  }
  return std::string(i18n::tr_id(lang, item.id, item.label));
}

std::string plain_label(std::string_view id) {
  std::string_view label = id;
  if (const TableRow* row = menu_row(id)) label = row->label;
  else if (const TableRow* ui = ui_row(id)) label = ui->label;
  else if (const engine::CommandSpec* spec = engine::commands::find(id)) label = spec->title;
  return std::string(strip_ellipsis(label));
}

}  // namespace quorvantis::ui::menus
