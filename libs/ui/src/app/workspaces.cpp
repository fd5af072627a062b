// Saved workspaces, the workspace commands and their dialogs, the extras
// and custom pixel aspect commands, and the Modifier Keys window.

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "panel_style.h"
#include "panel_widgets.h"
#include "quorvantis/engine/color_proof.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/dock.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/shortcut_text.h"
#include "quorvantis/ui/app/workspace_ui.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/dropdown.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/number_fields.h"
#include "quorvantis/ui/popup.h"

namespace quorvantis::ui::workspace_ui {

using Json = base::json::Value;
namespace style = panels::style;

namespace {

constexpr std::array<std::string_view, 6> kBuiltIn{"Essentials", "Photography", "Painting",
                                                   "Pixel Art",  "Graphic and Web", "Motion"};

bool with_params(const Json& p) { return p.is_object() && !p.empty(); }

std::string trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::optional<std::vector<std::string>> strings(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Json& e : v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::optional<std::map<std::string, std::string>> string_map(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [k, e] : v.items()) {
    if (!e.is_string()) return std::nullopt;
    out[k] = e.get<std::string>();
  }
  return out;
}

// A member that is missing reads as empty.
template <class T, class F>
std::optional<T> member(const Json& obj, const char* key, F read) {
  const auto it = obj.find(key);
  if (it == obj.end()) return T{};
  return read(*it);
}

Json show_json(const view_cmds::Show& s) {
  return Json{{"layer_edges", s.layer_edges},     {"selection_edges", s.selection_edges}, {"target_path", s.target_path},
              {"pixel_grid", s.pixel_grid},       {"smart_guides", s.smart_guides},     {"brush_preview", s.brush_preview},
              {"slices", s.slices},               {"notes", s.notes},                   {"mesh", s.mesh},
              {"edit_pins", s.edit_pins},         {"count", s.count},                   {"canvas_guides", s.canvas_guides},
              {"artboard_guides", s.artboard_guides}};
}

bool* show_flag(view_cmds::Show& s, std::string_view key) {
  const std::pair<std::string_view, bool*> flags[] = {
      {"layer_edges", &s.layer_edges},   {"selection_edges", &s.selection_edges}, {"target_path", &s.target_path},
      {"pixel_grid", &s.pixel_grid},     {"smart_guides", &s.smart_guides},       {"brush_preview", &s.brush_preview},
      {"slices", &s.slices},             {"notes", &s.notes},                     {"mesh", &s.mesh},
      {"edit_pins", &s.edit_pins},       {"count", &s.count},                     {"canvas_guides", &s.canvas_guides},
      {"artboard_guides", &s.artboard_guides}};
  for (const auto& [k, p] : flags)
    if (k == key) return p;
  return nullptr;
}

Reply extras(QuorvantisApp& app, const Json& params) {
  view_cmds::Show next = app.state.view_options.show;
  for (const auto& [key, value] : params.items()) {
    bool* flag = show_flag(next, key);
    if (!flag || !value.is_boolean())
      return fail(fmt::format("unknown Show item `{}` ({})", key,
                              "artboard_guides|brush_preview|canvas_guides|count|edit_pins|layer_edges|mesh|notes|"
                              "pixel_grid|selection_edges|slices|smart_guides|target_path"));
    *flag = value.get<bool>();
  }
  app.state.view_options.show = next;
  return base::JsonValue(show_json(next));
}

std::string shortest(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

Reply select_ratio(QuorvantisApp& app, const std::string& name, float ratio) {
  app.state.view_options.pixel_aspect = "custom:" + shortest(ratio) + ":" + name;
  return base::JsonValue(Json{{"pixelAspectRatio", static_cast<double>(ratio)}, {"name", name}});
}

Reply modifier_keys(QuorvantisApp& app, const Json& params) {
  ShellUi& s = app.state.shell;
  const auto show = params.find("show");
  if (show != params.end() && show->is_boolean()) s.modifier_keys_open = show->get<bool>();
  else s.modifier_keys_open = !s.modifier_keys_open;
  if (with_params(params)) {
    auto set = [&](const char* key, bool& flag) {
      if (auto it = params.find(key); it != params.end() && it->is_boolean()) flag = it->get<bool>();
    };
    set("shift", s.sticky_shift);
    set("command", s.sticky_command);
    set("alt", s.sticky_alt);
  }
  return base::JsonValue(Json{{"visible", s.modifier_keys_open},
                              {"shift", s.sticky_shift},
                              {"command", s.sticky_command},
                              {"alt", s.sticky_alt}});
}

Reply select_workspace(QuorvantisApp& app, const Json& params) {
  const auto it = params.find("name");
  if (it == params.end() || !it->is_string()) return fail("pass `name`");
  const std::string name = it->get<std::string>();
  const bool built_in = std::ranges::find(kBuiltIn, name) != kBuiltIn.end();
  if (!built_in && !app.session.prefs.workspaces.contains(name)) return fail(fmt::format("no workspace \"{}\"", name));
  app.state.workspace_name = name;
  if (built_in) menus::apply_workspace(app);
  else apply_custom(app);
  return base::JsonValue(Json{{"workspace", name}});
}

Reply lock(QuorvantisApp& app, const Json& params) {
  auto& prefs = app.session.prefs;
  const auto it = params.find("on");
  const bool on = it != params.end() && it->is_boolean() ? it->get<bool>() : !prefs.workspace_locked;
  ++app.session.prefs_revision;
  prefs.workspace_locked = on;
  return base::JsonValue(Json{{"locked", on}});
}

std::string_view title_of(std::string_view dialog) {
  if (dialog == "newWorkspace") return "New Workspace";
  if (dialog == "deleteWorkspace") return "Delete Workspace";
  if (dialog == "customPar") return "Save Pixel Aspect Ratio";
  if (dialog == "preview32") return "32-bit Preview Options";
  return "Show Extras Options";
}

enum class Outcome : std::uint8_t { None, Confirm, Cancel };

float number_of(const Json& params, const char* key) {
  const auto it = params.find(key);
  return it != params.end() && it->is_number() ? it->get<float>() : 0.0f;
}

void text_row(Region& ui, std::string_view label, Json& params, const char* key) {
  const style::Roles roles = style::roles(ui.ctx());
  ui.horizontal([&](Region& row) {
    row.colored_label(i18n::t(label), FontId::proportional(11.0f), roles.text);
    const auto it = params.find(key);
    std::string text = it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
    if (panels::text_line(row, row.id().with(key), text, 180.0f, 255, false, true).response.changed) params[key] = text;
  });
}

void slider_row(Region& ui, std::string_view label, Json& params, const char* key, float lo, float hi) {
  const style::Roles roles = style::roles(ui.ctx());
  ui.horizontal([&](Region& row) {
    row.colored_label(i18n::t(label), FontId::proportional(11.0f), roles.text);
    float v = number_of(params, key);
    bool changed = false;
    Region slider = row.child_at(Rect::from_min_size(row.cursor(), {160.0f, 24.0f}), Layout::left_to_right());
    changed |= widgets::slider_with(slider, v, lo, hi, {}, {}).changed;
    row.add_child(slider);
    changed |= widgets::value_field_in(row, v, lo, hi, "", 60.0f, 0.0f).response.changed;
    if (changed) params[key] = v;
  });
}

void check_row(Region& ui, std::string_view label, Json& params, const char* key) {
  const auto it = params.find(key);
  bool v = it != params.end() && it->is_boolean() && it->get<bool>();
  if (widgets::checkbox(ui, v, label).changed) params[key] = v;
}

Outcome dialog(QuorvantisApp& app, Region& ui, std::string_view id, Json& params) {
  const style::Roles roles = style::roles(ui.ctx());
  ui.colored_label(i18n::t(title_of(id)), FontId::proportional(13.0f), roles.text);
  widgets::hairline(ui);
  ui.add_space(6.0f);
  if (id == "preview32") {
    const auto it = params.find("method");
    std::string method = it != params.end() && it->is_string() ? it->get<std::string>() : "exposureGamma";
    static const std::array<std::pair<std::string, std::string_view>, 2> kChoices{
        {{"exposureGamma", "Exposure and Gamma"}, {"highlightCompression", "Highlight Compression"}}};
    if (widgets::dropdown(ui, "p32-method", method, kChoices, 180.0f)) params["method"] = method;
    ui.add_enabled(method == "exposureGamma", [&](Region& r) {
      slider_row(r, "Exposure:", params, "exposure", -20.0f, 20.0f);
      slider_row(r, "Gamma:", params, "gamma", 0.1f, 9.99f);
    });
  } else if (id == "customPar") {
    text_row(ui, "Name:", params, "name");
    slider_row(ui, "Factor:", params, "ratio", 0.1f, 10.0f);
  } else if (id == "deleteWorkspace") {
    const auto& saved = app.session.prefs.workspaces;
    if (!saved.empty()) {
      std::vector<std::pair<std::string, std::string>> choices;
      for (const auto& [name, _] : saved) choices.emplace_back(name, name);
      const auto it = params.find("name");
      std::string name = it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
      if (widgets::dropdown(ui, "ws-delete", name, choices, 180.0f)) params["name"] = name;
    }
  } else if (id == "newWorkspace") {
    text_row(ui, "Name:", params, "name");
    ui.colored_label(i18n::t("Capture"), FontId::proportional(11.0f), roles.text);
    ui.colored_label(i18n::t("Panel locations are saved in the workspace. Keyboard shortcuts, menus and toolbar are optional."),
                     FontId::proportional(10.5f), roles.text_faint);
    check_row(ui, "Keyboard Shortcuts", params, "keyboardShortcuts");
    check_row(ui, "Menus", params, "menus");
    check_row(ui, "Toolbar", params, "toolbar");
  } else {
    static constexpr std::array<std::pair<std::string_view, const char*>, 13> kRows{{
        {"Layer Edges", "layer_edges"},     {"Selection Edges", "selection_edges"}, {"Target Path", "target_path"},
        {"Notes", "notes"},                 {"Pixel Grid", "pixel_grid"},           {"Slices", "slices"},
        {"Count", "count"},                 {"Smart Guides", "smart_guides"},       {"Brush Preview", "brush_preview"},
        {"Mesh", "mesh"},                   {"Edit Pins", "edit_pins"},             {"Canvas Guides", "canvas_guides"},
        {"Artboard Guides", "artboard_guides"}}};
    for (const auto& [label, key] : kRows) check_row(ui, label, params, key);
  }
  ui.add_space(8.0f);
  const std::array<widgets::DialogButton, 2> buttons{
      {{id == "deleteWorkspace" ? "Delete" : "OK", 70.0f, widgets::ButtonRole::Default, true},
       {"Cancel", 70.0f, widgets::ButtonRole::Cancel, true}}};
  switch (widgets::dialog_buttons(ui, buttons)) {
    case static_cast<std::uint8_t>(widgets::ButtonRole::Default): return Outcome::Confirm;
    case static_cast<std::uint8_t>(widgets::ButtonRole::Cancel): return Outcome::Cancel;
    default: return Outcome::None;
  }
}

const Id kModifierWindow = Id::make("qv-modifier-keys");

void modifier_keys_window(QuorvantisApp& app, Context& ctx) {
  ShellUi& s = app.state.shell;
  if (!s.modifier_keys_open) return;
  auto& temp = ctx.memory().temp;
  const Rect area = app.document_area;
  const Vec2 pos = temp.get<Vec2>(kModifierWindow).value_or(Vec2{std::max(area.max.x - 586.0f, area.min.x + 8.0f),
                                                                  area.min.y + 80.0f});
  bool close = false;
  Vec2 drag;
  AreaOptions o;
  o.id = kModifierWindow;
  o.order = Order::Middle;
  o.pos = pos;
  o.width = 150.0f;
  const style::Roles roles = style::roles(ctx);
  show_area(ctx, o, [&](Region& ui) {
    const Response title = ui.horizontal([&](Region& row) {
      row.colored_label(i18n::t("Modifier Keys"), FontId::proportional(12.0f), roles.text);
      row.with_layout(Layout::right_to_left(), [&](Region& r) {
        if (icons::button(r, "x", false, i18n::t("Close"), 18.0f).clicked()) close = true;
      });
    });
    const Response handle = ui.interact(Rect::from_min_max(title.rect.min, {title.rect.max.x - 22.0f, title.rect.max.y}),
                                        kModifierWindow.with("drag"), Sense::drag_());
    if (handle.dragged && !app.session.prefs.workspace_locked) drag = handle.drag_delta;
    ui.horizontal([&](Region& row) {
      auto latch = [&](std::string_view key, bool& flag) {
        const std::string label = shortcuts::pretty(key);
        const Response b = widgets::button_impl(row, label, flag ? roles.accent_soft : roles.surface, roles.text, 40.0f,
                                                false);
        Response named = b;
        named.widget_info(AccessRole::Button, key, {}, flag);
        if (b.clicked()) flag = !flag;
      };
      latch("Shift", s.sticky_shift);
      latch("Cmd", s.sticky_command);
      latch("Alt", s.sticky_alt);
    });
  });
  if (drag.x != 0.0f || drag.y != 0.0f) temp.insert(kModifierWindow, pos + drag);
  if (close) s.modifier_keys_open = false;
}

void dialog_window(QuorvantisApp& app, Context& ctx) {
  ShellUi& s = app.state.shell;
  if (!s.open_dialog) return;
  const std::string id = s.open_dialog->first;
  Json params = s.open_dialog->second.get();
  if (!params.is_object()) params = Json::object();
  Outcome outcome = Outcome::None;
  AreaOptions o;
  o.id = Id::make("qv-workspace-dialog").with(id);
  o.order = Order::Foreground;
  o.pos = ctx.screen_rect().center();
  o.pivot = Align2::center_center();
  o.width = 320.0f;
  show_area(ctx, o, [&](Region& ui) { outcome = dialog(app, ui, id, params); });
  if (outcome == Outcome::Cancel) {
    s.open_dialog.reset();
    return;
  }
  if (outcome == Outcome::Confirm) {
    if (auto cmd = dialog_command(id, params)) {
      if (auto r = menus::invoke(app, ctx, cmd->first, cmd->second.get()); !r) {
        app.state.status = r.error();
        app.state.status_error = true;
      } else {
        s.open_dialog.reset();
        return;
      }
    }
  }
  if (s.open_dialog && s.open_dialog->first == id) s.open_dialog->second = base::JsonValue(std::move(params));
}

}  // namespace

bool handles(std::string_view id) {
  return id == "window.workspace.select" || id == "window.panel.modifierKeys" || id == "view.show.showExtrasOptions" ||
         id == "view.pixelAspectRatio.custom" || id == "window.workspace.newWorkspace" ||
         id == "window.workspace.lockWorkspace" || id == "window.workspace.deleteWorkspace";
}

Modifiers sticky_mods(const ShellUi& shell, Modifiers pressed) {
  Modifiers out = pressed;
  out.shift = pressed.shift || shell.sticky_shift;
  out.alt = pressed.alt || shell.sticky_alt;
  if (shell.sticky_command) out.mac_cmd = out.command = true;
  return out;
}

bool apply_custom(QuorvantisApp& app) {
  auto& prefs = app.session.prefs;
  const auto it = prefs.workspaces.find(app.state.workspace_name);
  if (it == prefs.workspaces.end()) return false;
  const Json record = it->second.get();
  app.state.dock_layout = state::DockLayout{{}, {}, {}};
  if (!record.is_object()) return true;
  dock::apply(app, record);
  if (record.contains("shortcuts") || record.contains("menus") || record.contains("toolbar")) ++app.session.prefs_revision;
  if (auto m = record.find("shortcuts"); m != record.end())
    if (auto v = string_map(*m)) prefs.shortcuts = *v;
  if (auto m = record.find("menus"); m != record.end() && m->is_object()) {
    auto hidden = member<std::vector<std::string>>(*m, "hidden", strings);
    auto colors = member<std::map<std::string, std::string>>(*m, "colors", string_map);
    if (hidden && colors) prefs.menus = engine::prefs::MenuCustomization{*hidden, *colors};
  }
  if (auto m = record.find("toolbar"); m != record.end() && m->is_object()) {
    auto hidden = member<std::vector<std::string>>(*m, "hidden", strings);
    auto order = member<std::vector<std::string>>(*m, "order", strings);
    if (hidden && order) prefs.toolbar = engine::prefs::ToolbarCustomization{*hidden, *order};
  }
  return true;
}

Reply new_workspace(QuorvantisApp& app, const Json& params) {
  const auto it = params.find("name");
  const std::string name = it != params.end() && it->is_string() ? trim(it->get<std::string>()) : std::string();
  if (name.empty()) return fail("a workspace needs a name");
  if (std::ranges::find(kBuiltIn, name) != kBuiltIn.end()) return fail(fmt::format("\"{}\" is a built-in workspace", name));
  auto& prefs = app.session.prefs;
  Json record{{"panels", state::to_json(app.state.panels)},
              {"dockTabs", state::to_json(app.state.dock_tabs)},
              {"dock", state::to_json(app.state.dock_layout)}};
  auto is_true = [&](const char* key) {
    const auto k = params.find(key);
    return k != params.end() && k->is_boolean() && k->get<bool>();
  };
  if (is_true("keyboardShortcuts")) record["shortcuts"] = Json(prefs.shortcuts);
  if (is_true("menus")) record["menus"] = Json{{"hidden", prefs.menus.hidden}, {"colors", prefs.menus.colors}};
  if (is_true("toolbar")) record["toolbar"] = Json{{"hidden", prefs.toolbar.hidden}, {"order", prefs.toolbar.order}};
  const bool replaced = prefs.workspaces.contains(name);
  ++app.session.prefs_revision;
  prefs.workspaces[name] = base::JsonValue(std::move(record));
  app.state.workspace_name = name;
  return base::JsonValue(Json{{"workspace", name}, {"replaced", replaced}});
}

Reply delete_workspace(QuorvantisApp& app, const Json& params) {
  const auto it = params.find("name");
  if (it == params.end() || !it->is_string()) return fail("pass `name`");
  const std::string name = it->get<std::string>();
  auto& prefs = app.session.prefs;
  if (!prefs.workspaces.contains(name)) return fail(fmt::format("no saved workspace \"{}\"", name));
  if (name == app.state.workspace_name)
    return fail(fmt::format("\"{}\" is the current workspace; switch to another first", name));
  ++app.session.prefs_revision;
  prefs.workspaces.erase(name);
  return base::JsonValue(Json{{"deleted", name}});
}

Reply custom_par(QuorvantisApp& app, const Json& params) {
  ShellUi& s = app.state.shell;
  std::string& current = app.state.view_options.pixel_aspect;
  if (auto it = params.find("delete"); it != params.end() && it->is_string()) {
    const std::string name = it->get<std::string>();
    const auto removed = std::erase_if(s.custom_pars, [&](const CustomPar& c) { return c.name == name; });
    if (removed == 0) return fail(fmt::format("no custom pixel aspect ratio \"{}\"", name));
    if (current.ends_with(":" + name)) current = "square";
    return base::JsonValue(Json{{"deleted", name}});
  }
  if (auto it = params.find("select"); it != params.end() && it->is_string()) {
    const std::string name = it->get<std::string>();
    const auto found = std::ranges::find(s.custom_pars, name, &CustomPar::name);
    if (found == s.custom_pars.end()) return fail(fmt::format("no custom pixel aspect ratio \"{}\"", name));
    return select_ratio(app, found->name, found->ratio);
  }
  const auto n = params.find("name");
  const std::string name = n != params.end() && n->is_string() ? trim(n->get<std::string>()) : std::string();
  if (name.empty()) return fail("pass `name`");
  const auto r = params.find("ratio");
  if (r == params.end() || !r->is_number()) return fail("pass `ratio`");
  const float ratio = r->get<float>();
  if (!(ratio >= 0.1f && ratio <= 10.0f)) return fail("the ratio must be between 0.100 and 10.000");
  if (auto found = std::ranges::find(s.custom_pars, name, &CustomPar::name); found != s.custom_pars.end())
    found->ratio = ratio;
  else
    s.custom_pars.push_back({name, ratio});
  return select_ratio(app, name, ratio);
}

Reply open(QuorvantisApp& app, std::string_view dialog, const Json& params) {
  app.state.shell.open_dialog = std::pair{std::string(dialog), with_params(params) ? base::JsonValue(params)
                                                                                   : base::JsonValue::object()};
  return base::JsonValue(Json{{"dialog", dialog}});
}

std::optional<std::pair<std::string, base::JsonValue>> dialog_command(std::string_view dialog, const Json& params) {
  auto copy = [&](std::initializer_list<const char*> keys) {
    Json out = Json::object();
    for (const char* k : keys) {
      const auto it = params.find(k);
      out[k] = it != params.end() ? *it : Json(nullptr);
    }
    return base::JsonValue(std::move(out));
  };
  if (dialog == "newWorkspace") return std::pair{std::string("window.workspace.newWorkspace"), base::JsonValue(params)};
  if (dialog == "deleteWorkspace") return std::pair{std::string("window.workspace.deleteWorkspace"), copy({"name"})};
  if (dialog == "customPar") return std::pair{std::string("view.pixelAspectRatio.custom"), copy({"name", "ratio"})};
  if (dialog == "preview32") return std::pair{std::string("view.thirtyTwoBitPreviewOptions"), base::JsonValue(params)};
  if (dialog == "extrasOptions") return std::pair{std::string("view.show.showExtrasOptions"), base::JsonValue(params)};
  return std::nullopt;
}

std::optional<Reply> menu(QuorvantisApp& app, std::string_view id, const Json& params) {
  if (id == "view.thirtyTwoBitPreviewOptions") {
    if (with_params(params)) return std::nullopt;
    const engine::DocState* st = app.session.active_state();
    if (!st) return std::nullopt;
    engine::proof_sim::HdrPreview p;
    if (auto it = app.session.color.hdr_previews.find(st->document()->id); it != app.session.color.hdr_previews.end())
      p = it->second;
    auto num = [](float v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    return open(app, "preview32",
                Json{{"method", p.method == engine::proof_sim::HdrMethod::HighlightCompression ? "highlightCompression"
                                                                                              : "exposureGamma"},
                     {"exposure", num(p.exposure)},
                     {"gamma", num(p.gamma)}});
  }
  if (!handles(id)) return std::nullopt;
  if (id == "window.workspace.select") return select_workspace(app, params);
  if (id == "window.workspace.lockWorkspace") return lock(app, params);
  if (id == "window.panel.modifierKeys") return modifier_keys(app, params);
  if (id == "window.workspace.newWorkspace") {
    if (!with_params(params))
      return open(app, "newWorkspace", Json{{"name", ""}, {"keyboardShortcuts", false}, {"menus", false}, {"toolbar", false}});
    return new_workspace(app, params);
  }
  if (id == "window.workspace.deleteWorkspace") {
    if (!with_params(params)) {
      const auto& saved = app.session.prefs.workspaces;
      return open(app, "deleteWorkspace", Json{{"name", saved.empty() ? std::string() : saved.begin()->first}});
    }
    return delete_workspace(app, params);
  }
  if (id == "view.show.showExtrasOptions") {
    if (!with_params(params)) return open(app, "extrasOptions", show_json(app.state.view_options.show));
    return extras(app, params);
  }
  if (!with_params(params)) return open(app, "customPar", Json{{"name", ""}, {"ratio", 1.0}});
  return custom_par(app, params);
}

void windows(QuorvantisApp& app, Context& ctx) {
  modifier_keys_window(app, ctx);
  dialog_window(app, ctx);
}

}  // namespace quorvantis::ui::workspace_ui
