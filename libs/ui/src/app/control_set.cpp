// "ui.set": puts the interface into a known state in one request. Every
// value is checked before anything changes, so a refused request leaves
// the interface as it was; only the brush size, sent last as a command,
// can fail after the other changes were made.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "control_methods.h"
#include "json_tree.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/brush_panel.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::control {

using Json = base::json::Value;

namespace {

constexpr double kLargestBrush = 5000.0;

// The Color panel's choice in the form a patch is applied to.
struct ColorPanel {
  bool background = false;
  static constexpr std::string_view type_name = "ColorPanel";
  static constexpr auto fields() { return std::tuple{base::field("background", &ColorPanel::background)}; }
};

using methods::member;

// Applies an object patch to a record's JSON form and reads it back.
template <class T, class Read>
std::expected<std::optional<T>, std::string> patch(const Json& params, std::string_view key, Json current, Read read) {
  const Json* p = member(params, key);
  if (!p) return std::nullopt;
  if (!p->is_object()) return std::unexpected(fmt::format("{} must be an object", key));
  for (const auto& [k, v] : p->items())
    if (!current.contains(k)) return std::unexpected(fmt::format("unknown {} field `{}`", key, k));
  for (const auto& [k, v] : p->items()) current[k] = v;
  std::expected<T, std::string> r = read(current);
  if (!r) return std::unexpected(fmt::format("{}: {}", key, r.error()));
  return std::move(*r);
}

std::expected<std::optional<bool>, std::string> flag(const Json& params, std::string_view key) {
  const Json* v = member(params, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) return std::unexpected(fmt::format("{} must be a boolean", key));
  return v->get<bool>();
}

std::expected<std::optional<state::BrushesView>, std::string> brushes_view(const Json& params, std::string_view key) {
  const Json* v = member(params, key);
  if (!v) return std::nullopt;
  auto r = app_json::read_record<state::BrushesView>(*v);
  if (!r) return std::unexpected(fmt::format("{}: {} (list, grid)", key, r.error()));
  return *r;
}

// A single-precision point from a two-number array; none when the value
// is not one or a number does not fit.
std::optional<std::array<float, 2>> float_pair(const Json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  const std::array<float, 2> p{static_cast<float>(v[0].get<double>()), static_cast<float>(v[1].get<double>())};
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return std::nullopt;
  return p;
}

// Degrees in (-180, 180].
float normalised_rotation(double degrees) {
  float r = static_cast<float>(degrees);
  if (!std::isfinite(r)) return 0.0f;
  r = std::fmod(r, 360.0f);
  if (r > 180.0f) r -= 360.0f;
  if (r <= -180.0f) r += 360.0f;
  return r;
}

}  // namespace

std::expected<base::JsonValue, std::string> set(QuorvantisApp& app, Context& ctx, const Json& params,
                                                std::optional<color::BlendMode> blend) {
  if (!params.is_object()) return base::JsonValue();
  state::UiState& st = app.state;

  // ---- checks, in a fixed order; nothing changes before all pass ----
  std::optional<state::Tool> tool;
  if (const Json* t = member(params, "tool"); t && t->is_string()) {
    tool = state::tool_from_name(t->get<std::string>());
    if (!tool) return std::unexpected(fmt::format("unknown tool `{}`", t->get<std::string>()));
  }
  auto classic = flag(params, "gradientClassic");
  if (!classic) return std::unexpected(classic.error());
  auto panels = patch<state::Panels>(params, "panels", state::to_json(st.panels), state::read_panels);
  if (!panels) return std::unexpected(panels.error());
  auto mask = flag(params, "maskTarget");
  if (!mask) return std::unexpected(mask.error());
  auto vector_mask = flag(params, "vectorMaskTarget");
  if (!vector_mask) return std::unexpected(vector_mask.error());
  auto selection_mode = uint_field(params, "selectionMode");
  if (!selection_mode) return std::unexpected(selection_mode.error());
  auto dock_tabs = patch<state::DockTabs>(params, "dockTabs", state::to_json(st.dock_tabs), state::read_dock_tabs);
  if (!dock_tabs) return std::unexpected(dock_tabs.error());
  auto dock = patch<state::DockLayout>(params, "dock", state::to_json(st.dock_layout), state::read_dock_layout);
  if (!dock) return std::unexpected(dock.error());
  auto color_panel = patch<ColorPanel>(params, "colorPanel", Json{{"background", st.color_panel_background}},
                                       [](const Json& v) { return app_json::read_record<ColorPanel>(v); });
  if (!color_panel) return std::unexpected(color_panel.error());
  auto dock_width = num_field(params, "dockWidth");
  if (!dock_width) return std::unexpected(dock_width.error());
  auto zoom = num_field(params, "zoom");
  if (!zoom) return std::unexpected(zoom.error());
  auto rotation = num_field(params, "rotation");
  if (!rotation) return std::unexpected(rotation.error());
  const bool has_document = app.session.active_state() && *app.session.active < st.views.size();
  if (*rotation && !app.session.active_state()) return std::unexpected(std::string("no document open"));
  std::optional<std::array<float, 2>> center;
  if (const Json* c = member(params, "center")) {
    if (!c->is_array()) return std::unexpected(std::string("center must be [x, y]"));
    if (c->size() != 2) return std::unexpected(std::string("center must be exactly [x, y]"));
    // A coordinate past single precision would put the view at infinity.
    center = float_pair(*c);
    if (!center) return std::unexpected(std::string("center must be [x, y] of two numbers"));
  }
  auto fit = bool_field(params);
  if (!fit) return std::unexpected(fit.error());
  std::optional<ThemeKind> theme;
  if (const Json* t = member(params, "theme"); t && t->is_string()) {
    theme = theme::kind_from_name(t->get<std::string>());
    if (!theme)
      return std::unexpected(fmt::format("unknown theme `{}` ({})", t->get<std::string>(),
                                         "pro, proMedium, studio, studioLight, classic"));
  }
  auto section = uint_field(params, "brushSection");
  if (!section) return std::unexpected(section.error());
  auto tab = uint_field(params, "brushTab");
  if (!tab) return std::unexpected(tab.error());
  auto view = brushes_view(params, "brushesView");
  if (!view) return std::unexpected(view.error());
  auto picker_view = brushes_view(params, "brushPickerView");
  if (!picker_view) return std::unexpected(picker_view.error());
  std::optional<std::optional<std::array<float, 2>>> picker;
  if (const Json* p = member(params, "brushPicker")) {
    if (p->is_null()) {
      picker.emplace(std::nullopt);
    } else if (auto at = float_pair(*p)) {
      picker.emplace(*at);
    } else {
      return std::unexpected(std::string("brushPicker must be [x, y] in screen points, or null to close it"));
    }
  }
  std::optional<double> brush_size;
  if (const Json* b = member(params, "brushSize"); b && b->is_number()) {
    brush_size = b->get<double>();
    if (!std::isfinite(*brush_size) || *brush_size > kLargestBrush)
      return std::unexpected(fmt::format("brushSize must be finite and at most {} px", kLargestBrush));
  }

  // ---- changes ----
  if (tool) {
    st.tool = *tool;
    paint_mouse::sync_tool_brush(app);
  }
  if (blend) st.tool_options.gradient_blend_mode = *blend;
  if (*classic) st.tool_options.gradient_classic = **classic;
  if (*panels) st.panels = **panels;
  if (*mask) {
    st.layer_mask_target = **mask;
    if (**mask) st.vector_mask_target = false;
  }
  if (*vector_mask) {
    st.vector_mask_target = **vector_mask;
    if (**vector_mask) st.layer_mask_target = false;
  }
  if (*selection_mode) st.selection_mode = static_cast<std::uint8_t>(std::min<std::uint64_t>(**selection_mode, 3));
  if (*dock_tabs) st.dock_tabs = **dock_tabs;
  if (*dock) st.dock_layout = **dock;
  if (*color_panel) st.color_panel_background = (*color_panel)->background;
  if (*dock_width) panels::request_dock_width(ctx, static_cast<float>(**dock_width));
  if (has_document) {
    state::View& v = st.views[*app.session.active];
    if (*zoom) {
      v.zoom = std::fmin(std::fmax(static_cast<float>(**zoom), 0.01f), 64.0f);
      v.fit_pending = v.fill_pending = false;
    }
    if (center) {
      v.center = *center;
      v.fit_pending = v.fill_pending = false;
    }
    if (*fit == true) {
      v.fit_pending = true;
      v.fill_pending = false;
    }
    if (*rotation) v.rotation = normalised_rotation(**rotation);
  }
  if (theme) app.set_theme(ctx, *theme);
  if (*section) st.brushes.section = static_cast<std::uint8_t>(std::min<std::uint64_t>(**section, 12));
  if (*tab) st.brushes.tab = **tab == 0 ? 0 : 1;
  if (*view) st.brushes.view = **view;
  if (*picker_view) st.brushes.picker_view = **picker_view;
  if (picker) st.brushes.picker = *picker;
  if (brush_size) {
    auto r = app.run("tools.setBrush", Json{{"brush", {{"size", *brush_size}}}});
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return base::JsonValue();
}

}  // namespace quorvantis::ui::control
