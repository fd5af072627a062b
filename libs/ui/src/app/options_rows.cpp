// The options bar's own rows for the move, selection, crop, eyedropper and
// view tools, and the selection-mode buttons they share.

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/session.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/chrome_ui.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/shortcut_text.h"
#include "quorvantis/ui/app/state.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/dropdown.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/number_fields.h"
#include "quorvantis/ui/number_text.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::panels {

namespace {

using state::Tool;
using Json = base::json::Value;

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kMarqueeStyles{{
    {"normal", "Normal"}, {"fixedRatio", "Fixed Ratio"}, {"fixedSize", "Fixed Size"}}};
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kMoveTargets{{
    {"layer", "Layer"}, {"group", "Group"}}};
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kCropRatios{{
    {"", "Ratio"},
    {"original", "Original Ratio"},
    {"1:1", "1 : 1 (Square)"},
    {"4:5", "4 : 5 (8 : 10)"},
    {"5:7", "5 : 7"},
    {"2:3", "2 : 3 (4 : 6)"},
    {"16:9", "16 : 9"},
}};

void separator(Region& r) { widgets::vline(r, 22.0f); }

std::string key(std::string_view k) { return shortcuts::pretty(k); }

// A drop-down over string values stored in a std::string option.
bool text_dropdown(Region& r, std::string_view id, std::string& value,
                   std::span<const std::pair<std::string_view, std::string_view>> choices, float width) {
  std::string_view current = value;
  if (!widgets::dropdown(r, id, current, choices, width)) return false;
  value = std::string(current);
  return true;
}

bool field(Region& r, float& value, float min, float max, std::string_view suffix, float width) {
  return widgets::value_field_in(r, value, min, max, suffix, width, 0.0f).response.changed;
}

void select_and_mask(QuorvantisApp& app, Region& r) {
  if (widgets::secondary_button(r, i18n::t("Select and Mask…"), 0.0f).clicked())
    (void)menus::invoke(app, r.ctx(), "select.selectAndMask", Json::object());
}

void move_row(QuorvantisApp& app, Region& r, bool pro) {
  state::ToolOptions& o = app.state.tool_options;
  widgets::checkbox(r, o.move_auto_select, i18n::t("Auto-Select:"));
  if (!pro) {
    hint(r, i18n::t("Drag to move the active layer"));
    return;
  }
  text_dropdown(r, "move-target", o.move_target, kMoveTargets, 76.0f);
  separator(r);
  widgets::checkbox(r, o.move_show_transform, i18n::t("Show Transform Controls"));
  separator(r);
  static constexpr std::array<std::array<std::string_view, 3>, 3> kAlign{{
      {"panels-top-left", "Align left edges", "layer.align.leftEdges"},
      {"app-window", "Align horizontal centers", "layer.align.horizontalCenters"},
      {"panel-right", "Align right edges", "layer.align.rightEdges"},
  }};
  r.style_mut().spacing.item_spacing.x = 0.0f;
  for (const auto& [icon, tip, command] : kAlign)
    r.add_enabled(menus::is_enabled(app, command), [&](Region& b) {
      if (icons::button(b, icon, false, i18n::t(tip), 24.0f).clicked()) (void)app.run(command, Json::object());
    });
}

// The selection-mode buttons and the feather field the selection rows open with.
void selection_head(QuorvantisApp& app, Region& r) {
  selection_mode_buttons(app, r);
  separator(r);
  opt_label(r, i18n::t("Feather"));
  field(r, app.state.tool_options.feather, 0.0f, 1000.0f, "px", 62.0f);
}

void marquee_row(QuorvantisApp& app, Region& r, Tool tool, bool pro) {
  if (!pro) {
    hint(r, "Drag to select  \u00b7  " + key("Shift") + " add  \u00b7  " + key("Alt") + " subtract  \u00b7  " +
                key("Shift+Alt") + " intersect  \u00b7  click to deselect");
    return;
  }
  state::ToolOptions& o = app.state.tool_options;
  selection_head(app, r);
  r.add_enabled(tool == Tool::EllipseMarquee, [&](Region& b) { widgets::checkbox(b, o.anti_alias, i18n::t("Anti-alias")); });
  separator(r);
  opt_label(r, i18n::t("Style"));
  if (text_dropdown(r, "marquee-style", o.marquee_style, kMarqueeStyles, 96.0f))
    o.marquee_width = o.marquee_height = o.marquee_style == "fixedSize" ? 64.0f : 1.0f;
  const bool fixed_size = o.marquee_style == "fixedSize";
  r.add_enabled(o.marquee_style != "normal", [&](Region& b) {
    const float lo = fixed_size ? 1.0f : 0.001f;
    const float hi = fixed_size ? 300000.0f : 999.0f;
    const std::string_view suffix = fixed_size ? "px" : "";
    opt_label(b, i18n::t("Width"));
    field(b, o.marquee_width, lo, hi, suffix, 62.0f);
    if (icons::button(b, "arrow-left-right", false, i18n::t("Swaps height and width"), 22.0f).clicked())
      std::swap(o.marquee_width, o.marquee_height);
    opt_label(b, i18n::t("Height"));
    field(b, o.marquee_height, lo, hi, suffix, 62.0f);
  });
  separator(r);
  select_and_mask(app, r);
}

void lasso_row(QuorvantisApp& app, Region& r, Tool tool, bool pro) {
  if (!pro) {
    if (tool == Tool::MagneticLasso)
      hint(r, i18n::fmt(
                  i18n::t("Click, then move along an edge · click to fasten a point · {alt}-click for a straight segment · double-click to close"),
                  {{"alt", key("Alt")}}));
    else
      hint(r, i18n::fmt(i18n::t("Drag or click polygon points · hold Alt during lasso for straight segments · {add} "
                                "add · {sub} before drawing subtracts"),
                        {{"add", key("Shift")}, {"sub", key("Alt")}}));
    return;
  }
  state::ToolOptions& o = app.state.tool_options;
  selection_head(app, r);
  widgets::checkbox(r, o.anti_alias, i18n::t("Anti-alias"));
  separator(r);
  if (tool == Tool::MagneticLasso) {
    opt_label(r, i18n::t("Width"));
    const widgets::FieldResponse w = widgets::value_field_in(r, o.magnetic_width, 1.0f, 256.0f, "px", 58.0f, 0.0f);
    Response(w.response).on_hover_text(i18n::t("Follows only edges this close to the pointer ([ and ] change it)"));
    opt_label(r, i18n::t("Contrast"));
    const widgets::FieldResponse c = widgets::value_field_in(r, o.magnetic_contrast, 1.0f, 100.0f, "%", 58.0f, 0.0f);
    Response(c.response).on_hover_text(
        i18n::t("Higher values follow only edges that contrast sharply with their surroundings"));
    opt_label(r, i18n::t("Frequency"));
    const widgets::FieldResponse f = widgets::value_field_in(r, o.magnetic_frequency, 0.0f, 100.0f, "", 50.0f, 0.0f);
    Response(f.response).on_hover_text(i18n::t("How often fastening points are placed by themselves"));
    if (icons::button(r, "circle-dot", o.magnetic_pressure, i18n::t("Use tablet pressure to change pen width"), 24.0f)
            .clicked())
      o.magnetic_pressure = !o.magnetic_pressure;
    separator(r);
  }
  select_and_mask(app, r);
  if (tool == Tool::Lasso) hint(r, i18n::t("Hold Alt while drawing for straight segments"));
}

void magic_wand_row(QuorvantisApp& app, Region& r) {
  state::ToolOptions& o = app.state.tool_options;
  selection_mode_buttons(app, r);
  separator(r);
  opt_label(r, i18n::t("Tolerance"));
  field(r, o.tolerance, 0.0f, 255.0f, "", 58.0f);
  widgets::checkbox(r, o.anti_alias, i18n::t("Anti-alias"));
  widgets::checkbox(r, o.contiguous, i18n::t("Contiguous"));
  widgets::checkbox(r, o.sample_all_layers, i18n::t("Sample All Layers"));
  separator(r);
  if (widgets::secondary_button(r, i18n::t("Select Subject"), 0.0f).clicked())
    (void)app.run("select.subject", Json::object());
  select_and_mask(app, r);
}

void crop_row(QuorvantisApp& app, Region& r, bool pro) {
  if (!pro) {
    hint(r, i18n::fmt(i18n::t("Drag a crop box · drag inside to move · edges resize ({ratio} ratio, {centre} centre) · "
                              "Space moves while drawing · {commit} commits · Esc cancels"),
                      {{"ratio", key("Shift")}, {"centre", key("Alt")}, {"commit", key("Enter")}}));
    return;
  }
  state::ToolOptions& o = app.state.tool_options;
  text_dropdown(r, "crop-ratio", o.crop_ratio, kCropRatios, 120.0f);
  const auto ratio = chrome_ui::crop_ratio(o.crop_ratio, 0.0, 0.0);
  float w = ratio ? static_cast<float>(ratio->first) : 0.0f;
  float h = ratio ? static_cast<float>(ratio->second) : 0.0f;
  bool changed = field(r, w, 0.0f, 99999.0f, "", 54.0f);
  const bool swap = icons::button(r, "arrow-left-right", false, i18n::t("Swaps height and width"), 22.0f).clicked();
  changed = field(r, h, 0.0f, 99999.0f, "", 54.0f) || changed;
  if (swap) std::swap(w, h);
  if ((swap || changed) && w > 0.0f && h > 0.0f) o.crop_ratio = widgets::fmt_num(w) + ":" + widgets::fmt_num(h);
  separator(r);
  if (widgets::secondary_button(r, i18n::t("Clear"), 0.0f).clicked()) o.crop_ratio.clear();
  (void)icons::button(r, "grid-3x3", true, i18n::t("Overlay: Rule of Thirds"), 24.0f);
  widgets::checkbox(r, o.crop_delete, i18n::t("Delete Cropped Pixels"));
}

state::View* active_view(QuorvantisApp& app) {
  const std::size_t index = app.session.active.value_or(0);
  return app.session.active_state() && index < app.state.views.size() ? &app.state.views[index] : nullptr;
}

void hand_row(QuorvantisApp& app, Region& r) {
  hint(r, i18n::t("Drag to pan  ·  hold Space with any tool"));
  state::View* view = active_view(app);
  if (widgets::secondary_button(r, "100%", 0.0f).clicked() && view) {
    view->zoom = 1.0f;
    view->fit_pending = view->fill_pending = false;
  }
  if (widgets::secondary_button(r, i18n::t("Fit Screen"), 0.0f).clicked() && view) {
    view->fit_pending = true;
    view->fill_pending = false;
  }
  if (widgets::secondary_button(r, i18n::t("Fill Screen"), 0.0f).clicked() && view) {
    view->fill_pending = true;
    view->fit_pending = false;
  }
}

void rotate_row(QuorvantisApp& app, Region& r) {
  hint(r, i18n::t("Drag around the centre to rotate the view  ·  Shift constrains to 15°"));
  state::View* view = active_view(app);
  if (!view) return;
  r.label(i18n::t("Angle"));
  float angle = view->rotation;
  if (field(r, angle, -180.0f, 180.0f, "\u00b0", 56.0f)) view->rotation = normalised_angle(angle);
  if (widgets::secondary_button(r, i18n::t("Reset View"), 0.0f).clicked()) view->rotation = 0.0f;
}

void zoom_row(QuorvantisApp& app, Region& r) {
  widgets::checkbox(r, app.state.tool_options.zoom_scrubby, i18n::t("Scrubby Zoom"));
  hint(r, i18n::fmt(i18n::t("Click to zoom in  ·  {key}-click to zoom out  ·  drag right/left to zoom in/out"),
                    {{"key", key("Alt")}}));
  state::View* view = active_view(app);
  if (widgets::secondary_button(r, i18n::t("Fit Screen"), 0.0f).clicked() && view) view->fit_pending = true;
  if (widgets::secondary_button(r, "100%", 0.0f).clicked() && view) view->zoom = 1.0f;
}

}  // namespace

float normalised_angle(float a) {
  if (!std::isfinite(a)) return 0.0f;
  float r = std::fmod(a, 360.0f);
  if (r > 180.0f) return r - 360.0f;
  if (r <= -180.0f) return r + 360.0f;
  return r;
}

void selection_mode_buttons(QuorvantisApp& app, Region& r) {
  r.style_mut().spacing.item_spacing.x = 2.0f;
  static constexpr std::array<std::array<std::string_view, 3>, 4> kModes{{
      {"square", "New selection", ""},
      {"plus", "Add to selection  ({key})", "Shift"},
      {"minus", "Subtract from selection  ({key})", "Alt"},
      {"squares-subtract", "Intersect with selection  ({key})", "Shift+Alt"},
  }};
  for (std::uint8_t mode = 0; mode < kModes.size(); ++mode) {
    const auto& [icon, tip, k] = kModes[mode];
    const std::string tooltip = i18n::fmt(i18n::t(tip), {{"key", key(k)}});
    if (icons::button(r, icon, app.state.selection_mode == mode, tooltip, 24.0f).clicked())
      app.state.selection_mode = mode;
  }
  r.style_mut().spacing.item_spacing.x = 8.0f;
}

bool tool_row(QuorvantisApp& app, Region& r, state::Tool tool, bool pro) {
  switch (tool) {
    case Tool::Move: move_row(app, r, pro); return true;
    case Tool::RectMarquee:
    case Tool::EllipseMarquee: marquee_row(app, r, tool, pro); return true;
    case Tool::Lasso:
    case Tool::PolygonLasso:
    case Tool::MagneticLasso: lasso_row(app, r, tool, pro); return true;
    case Tool::MagicWand: magic_wand_row(app, r); return true;
    case Tool::Crop: crop_row(app, r, pro); return true;
    case Tool::Eyedropper:
      hint(r, i18n::fmt(i18n::t("Click to sample the foreground colour  ·  {key}-click for background"),
                        {{"key", key("Alt")}}));
      return true;
    case Tool::Hand: hand_row(app, r); return true;
    case Tool::RotateView: rotate_row(app, r); return true;
    case Tool::Zoom: zoom_row(app, r); return true;
    default: return false;
  }
}

}  // namespace quorvantis::ui::panels
