// The body of each dock tab: which panel a tab shows, the Properties and
// Adjustments tabs of the properties group, and the empty-tab placeholder.
// Tabs whose panels are not built yet show the placeholder with their title.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "quorvantis/doc/document.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/props_layout.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::panels {

const std::array<AdjustmentKind, 16> kAdjustmentKinds{{
    {"brightnessContrast", "sun", "Brightness/Contrast"},
    {"levels", "gauge", "Levels"},
    {"curves", "pen-tool", "Curves"},
    {"exposure", "scan", "Exposure"},
    {"vibrance", "sparkles", "Vibrance"},
    {"hueSaturation", "droplet", "Hue/Saturation"},
    {"colorBalance", "blend", "Color Balance"},
    {"blackWhite", "contrast", "Black & White"},
    {"photoFilter", "circle-dot", "Photo Filter"},
    {"channelMixer", "sliders-horizontal", "Channel Mixer"},
    {"invert", "squares-subtract", "Invert"},
    {"posterize", "layers", "Posterize"},
    {"threshold", "square", "Threshold"},
    {"gradientMap", "palette", "Gradient Map"},
    {"selectiveColor", "swatch-book", "Selective Color"},
    {"colorLookup", "grid-3x3", "Color Lookup"},
}};

namespace {

// A tab whose panel belongs to a subsystem not built yet.
void not_built(Region& region, dock::Group group, std::uint32_t tab, bool pro) {
  const auto titles = dock::tab_titles(group, pro);
  empty(region, i18n::t(titles[std::min<std::size_t>(tab, titles.size() - 1)]));
}

void separator_block(Region& region) {
  region.add_space(4.0f);
  widgets::hairline(region);
  region.add_space(6.0f);
}

void properties_tab(QuorvantisApp& app, Region& region, bool pro) {
  engine::DocState* st = app.session.active_state();
  if (!st) {
    empty(region, i18n::t("No properties"));
    return;
  }
  const doc::Document& d = *st->document();
  const doc::Layer* found = st->active ? d.layer(*st->active) : nullptr;
  if (!found || is_background(d, *found)) {
    // The document's properties belong to the document dialogs.
    empty(region, i18n::t("Document"));
    return;
  }
  // A copy: commands run below may replace the document.
  const doc::Layer layer = *found;
  props_layout::header(region, layer);
  const auto* group = std::get_if<doc::GroupContent>(&layer.content);
  const bool artboard = group && group->artboard;
  const auto* adjustment = std::get_if<doc::adjust::Adjustment>(&layer.content);
  if (adjustment || artboard || !pro) separator_block(region);
  if (adjustment) {
    adjustment_controls(app, region, layer.id, *adjustment);
  } else if (artboard || pro) {
    // Artboard and layer property editors belong to the Layers panel parts.
    empty(region, i18n::t(props_layout::kind_label(layer)));
  } else {
    layer_controls(app, region, layer);
  }
  if (auto command = props_layout::quick_actions_ui(app, region, layer))
    (void)menus::invoke(app, region.ctx(), *command, base::json::Value::object());
}

void adjustments_tab(QuorvantisApp& app, Region& region) {
  const Tokens tokens = Tokens::get(region.ctx());
  region.colored_label(i18n::t("Add an adjustment"), region.style().font(TextStyle::body()), tokens.text_secondary);
  region.add_space(4.0f);
  std::optional<std::string> chosen;
  Region row = region.child(Layout::left_to_right(Align::Min));
  row.style_mut().spacing.item_spacing = {2.0f, 2.0f};
  const float left = row.max_rect().min.x;
  const float right = left + region.available_width();
  for (const AdjustmentKind& k : kAdjustmentKinds) {
    // Wrap: a button that would pass the right edge starts a new line.
    if (row.cursor().x + 30.0f > right + 0.5f && row.cursor().x > left) {
      region.add_child(row);
      row = region.child(Layout::left_to_right(Align::Min));
      row.style_mut().spacing.item_spacing = {2.0f, 2.0f};
      region.add_space(2.0f - region.spacing().item_spacing.y);
    }
    if (icons::button(row, k.icon, false, i18n::t(k.label), 30.0f).clicked())
      chosen = "layer.newAdjustmentLayer." + std::string(k.id);
  }
  region.add_child(row);
  if (chosen) {
    (void)app.run(*chosen, base::json::Value::object());
    app.state.dock_tabs.properties = 0;
  }
}

}  // namespace

void empty(Region& region, std::string_view text) {
  const Tokens tokens = Tokens::get(region.ctx());
  region.add_space(6.0f);
  region.colored_label(text, region.style().font(TextStyle::body()), tokens.text_faint);
  region.add_space(6.0f);
}

bool is_background(const doc::Document& document, const doc::Layer& layer) {
  return !document.layers.empty() && &document.layers.front() == &layer &&
         std::holds_alternative<raster::Surface>(layer.content) && layer.name == "Background" &&
         layer.locks.transparency;
}

void dock_body(QuorvantisApp& app, Region& region, dock::Group group, std::uint32_t tab) {
  const bool pro = theme::pro(Tokens::get(region.ctx()));
  switch (group) {
    case dock::Group::Color: {
      const std::uint32_t shown = tab > 3 ? 1 : tab;
      if (shown == (pro ? 0u : 1u)) {
        if (pro) color_field(app, region);
        else color_picker(app, region);
      } else {
        not_built(region, group, shown, pro);
      }
      return;
    }
    case dock::Group::Properties:
      if (tab == 0) properties_tab(app, region, pro);
      else adjustments_tab(app, region);
      return;
    case dock::Group::Character: not_built(region, group, tab == 1 ? 1 : 0, pro); return;
    case dock::Group::Navigator:
      if (tab == 0) navigator(app, region);
      else if (tab == 1) not_built(region, group, 1, pro);
      else info_panel(app, region);
      return;
    case dock::Group::History:
      if (tab == 0) history(app, region);
      else not_built(region, group, std::min<std::uint32_t>(tab, 2), pro);
      return;
    case dock::Group::Layers:
      if (tab == 0) layers(app, region);
      else not_built(region, group, std::min<std::uint32_t>(tab, 2), pro);
      return;
  }
}

}  // namespace quorvantis::ui::panels
