#include "quorvantis/ui/app/props_layout.h"

#include <array>
#include <cmath>

#include "quorvantis/doc/layer.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/tab_strip.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::props_layout {

namespace {

constexpr std::array<std::string_view, 17> kAdjustmentNames{
    "Brightness/Contrast", "Levels",        "Curves",         "Exposure",      "Vibrance",   "Hue/Saturation",
    "Color Balance",       "Black & White", "Photo Filter",   "Channel Mixer", "Color Lookup", "Invert",
    "Posterize",           "Threshold",     "Gradient Map",   "Selective Color", "Adjustment"};

bool is_artboard(const doc::Layer& layer) {
  const auto* g = std::get_if<doc::GroupContent>(&layer.content);
  return g && g->artboard.has_value();
}

// The memory record of a section's open state.
struct SectionOpen {
  bool open = true;
};

}  // namespace

std::string_view kind_label(const doc::Layer& layer) {
  switch (static_cast<doc::ContentKind>(layer.content.index())) {
    case doc::ContentKind::Raster: return "Pixel Layer";
    case doc::ContentKind::Group: return is_artboard(layer) ? "Artboard" : "Group Layer";
    case doc::ContentKind::Adjustment:
      return kAdjustmentNames[std::min(std::get<doc::adjust::Adjustment>(layer.content).index(),
                                       kAdjustmentNames.size() - 1)];
    case doc::ContentKind::Fill: return "Fill Layer";
    case doc::ContentKind::Text: return "Type Layer";
    case doc::ContentKind::Shape: return "Shape Layer";
    case doc::ContentKind::Smart: return "Smart Object Layer";
  }
  return "Pixel Layer";
}

std::string_view kind_icon(const doc::Layer& layer) {
  static constexpr std::array<std::string_view, 7> kIcons{"image", "folder", "sliders-horizontal", "paint-bucket",
                                                          "type",  "pentagon", "app-window"};
  return kIcons[std::min<std::size_t>(layer.content.index(), kIcons.size() - 1)];
}

void header(Region& region, const doc::Layer& layer) {
  Context& ctx = region.ctx();
  const Tokens tokens = Tokens::get(ctx);
  auto [row, response] = region.allocate_exact_size({region.available_width(), 24.0f}, Sense::hover());
  const Painter painter = region.painter();
  icons::paint(painter, icons::image(kind_icon(layer), tokens.icon, 15.0f),
               Rect::from_center_size({row.min.x + 10.0f, row.center().y}, {15.0f, 15.0f}));
  const std::string_view kind = i18n::t(kind_label(layer));
  auto kind_galley = ctx.layout(std::string(kind), FontId::proportional(11.0f), tokens.text_faint);
  const float name_width = std::max(row.width() - 34.0f - kind_galley->size.x, 0.0f);
  auto name = tab_strip::elided(ctx, layer.name, FontId{12.5f, FontFamily::named("medium")}, tokens.text, name_width);
  painter.galley({row.min.x + 26.0f, row.center().y - name->size.y * 0.5f}, name);
  if (row.width() > kind_galley->size.x + 60.0f)
    painter.galley({row.max.x - 2.0f - kind_galley->size.x, row.center().y - kind_galley->size.y * 0.5f}, kind_galley);
  response.widget_info(AccessRole::Label, layer.name + " \u2014 " + std::string(kind));
}

bool section(Region& region, std::string_view key, std::string_view title) {
  Context& ctx = region.ctx();
  const Tokens tokens = Tokens::get(ctx);
  const Id id = Id::make("props-section").with(key);
  bool open = ctx.memory().temp.get<SectionOpen>(id).value_or(SectionOpen{}).open;
  region.add_space(4.0f);
  widgets::hairline(region);
  const Vec2 at = region.cursor();
  const Rect row = Rect::from_min_size(at, {region.available_width(), 24.0f});
  region.allocate_space(row.size());
  Response r = region.interact(row, id, Sense::click_());
  if (r.hovered) ctx.set_cursor_icon(CursorIcon::PointingHand);
  if (r.clicked()) {
    open = !open;
    ctx.memory().temp.insert(id, SectionOpen{open});
  }
  const Painter painter = region.painter();
  icons::paint(painter, icons::image(open ? "chevron-down" : "chevron-right", tokens.text, 11.0f),
               Rect::from_center_size({row.min.x + 7.0f, row.center().y}, {11.0f, 11.0f}));
  auto galley = ctx.layout(std::string(i18n::t(title)), FontId{12.0f, FontFamily::named("semibold")}, tokens.text);
  painter.galley({row.min.x + 18.0f, row.center().y - galley->size.y * 0.5f}, galley);
  r.widget_info(AccessRole::Button, i18n::t(title), std::nullopt, open);
  if (open) region.add_space(2.0f);
  return open;
}

std::vector<QuickAction> quick_actions(const doc::Layer& layer) {
  switch (static_cast<doc::ContentKind>(layer.content.index())) {
    case doc::ContentKind::Raster:
      return {{"Remove Background", "layer.removeBackground"}, {"Select Subject", "select.subject"}};
    case doc::ContentKind::Group:
      return {{"Ungroup Layers", "layer.ungroupLayers"},
              {"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}};
    case doc::ContentKind::Adjustment: return {};
    case doc::ContentKind::Fill: return {{"Rasterize Fill Content", "layer.rasterize.fillContent"}};
    case doc::ContentKind::Text:
      return {{"Convert to Shape", "type.convertToShape"},
              {"Convert to Paragraph Text", "type.convertToParagraphText"},
              {"Convert to Point Text", "type.convertToPointText"},
              {"Create Warped Text", "type.warpText"},
              {"Rasterize Type", "type.rasterizeTypeLayer"}};
    case doc::ContentKind::Shape:
      return {{"Rasterize Shape", "layer.rasterize.shape"},
              {"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}};
    case doc::ContentKind::Smart:
      return {{"Edit Contents", "layer.smartObjects.editContents"},
              {"Convert to Layers", "layer.smartObjects.convertToLayers"},
              {"Rasterize Smart Object", "layer.rasterize.smartObject"}};
  }
  return {};
}

std::vector<QuickAction> visible_quick_actions(const QuorvantisApp& app, const doc::Layer& layer) {
  std::vector<QuickAction> out;
  for (const QuickAction& a : quick_actions(layer))
    if (menus::is_live(a.command) && menus::is_enabled(app, a.command)) out.push_back(a);
  return out;
}

std::pair<int, float> quick_action_row(float available, std::size_t remaining) {
  const int columns = available >= 360.0f && remaining >= 2 ? 2 : 1;
  return {columns, std::floor((available - 8.0f * static_cast<float>(columns - 1)) / static_cast<float>(columns))};
}

std::optional<std::string> quick_actions_ui(QuorvantisApp& app, Region& region, const doc::Layer& layer) {
  const std::vector<QuickAction> actions = visible_quick_actions(app, layer);
  if (actions.empty() || !section(region, "quick", "Quick Actions")) return std::nullopt;
  const Tokens tokens = Tokens::get(region.ctx());
  std::optional<std::string> chosen;
  std::size_t next = 0;
  while (next < actions.size()) {
    const auto [columns, cell] = quick_action_row(region.available_width(), actions.size() - next);
    region.horizontal([&](Region& row) {
      row.style_mut().spacing.item_spacing.x = 8.0f;
      for (int c = 0; c < columns && next < actions.size(); ++c, ++next)
        if (widgets::button_impl(row, actions[next].label, tokens.control_fill, tokens.text, cell, false).clicked())
          chosen = std::string(actions[next].command);
    });
    region.add_space(4.0f);
  }
  return chosen;
}

}  // namespace quorvantis::ui::props_layout
