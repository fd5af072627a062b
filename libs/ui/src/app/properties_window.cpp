// The floating Properties window over the document area (themes whose
// dock keeps Properties out), and the layer and adjustment controls it
// shares with the dock's Properties tab.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "panel_style.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/number_fields.h"
#include "quorvantis/ui/popup.h"

namespace quorvantis::ui::panels {

using Json = base::json::Value;

namespace {

const Id kWindow = Id::make("qv-properties-window");
constexpr float kWidth = 320.0f;

constexpr std::array<std::string_view, 17> kAdjustmentLabels{
    "Brightness/Contrast", "Levels",       "Curves",       "Exposure",      "Vibrance",     "Hue/Saturation",
    "Color Balance",       "Black & White", "Photo Filter", "Channel Mixer", "Color Lookup", "Invert",
    "Posterize",           "Threshold",    "Gradient Map", "Selective Color", "Adjustment"};

constexpr std::array<std::string_view, 7> kKindSubtitles{"Pixel Layer", "Group Layer", "Adjustment Layer", "Fill Layer",
                                                         "Type Layer",  "Shape Layer", "Smart Object Layer"};

// The active layer of the active document, copied; none when it is gone.
std::optional<doc::Layer> active_layer_copy(const QuorvantisApp& app) {
  const engine::DocState* st = app.session.active_state();
  if (!st || !st->active) return std::nullopt;
  const engine::SharedDocument document = st->document();
  if (const doc::Layer* l = document->layer(*st->active)) return *l;
  return std::nullopt;
}

// Sends the value when a drag ends or when it changed without a drag.
bool commits(const Response& r) { return r.drag_stopped || (r.changed && !r.dragged); }

}  // namespace

Vec2 keep_strip_inside(Rect strip, Rect area) {
  auto axis = [](float lo, float hi, float alo, float ahi) {
    return std::max(0.0f, alo - lo) - std::max(0.0f, hi - ahi);
  };
  return {axis(strip.min.x, strip.max.x, area.min.x, area.max.x), axis(strip.min.y, strip.max.y, area.min.y, area.max.y)};
}

void layer_controls(QuorvantisApp& app, Region& ui, const doc::Layer& layer) {
  const style::Roles roles = style::roles(ui.ctx());
  if (const raster::Surface* surface = layer.surface()) {
    const std::optional<raster::Rect> b = app.cached_bounds(layer.id.value, *surface);
    const raster::Rect r = b.value_or(raster::Rect{});
    const std::array<std::pair<std::string_view, std::int64_t>, 4> rows{{
        {"X", r.x0},
        {"Y", r.y0},
        {"W", std::max<std::int64_t>(0, std::int64_t{r.x1} - r.x0)},
        {"H", std::max<std::int64_t>(0, std::int64_t{r.y1} - r.y0)},
    }};
    ui.push_id("bounds-grid", [&](Region& grid) {
      grid.style_mut().spacing.item_spacing.y = 6.0f;
      for (const auto& [letter, value] : rows) {
        grid.horizontal([&](Region& row) {
          row.style_mut().spacing.item_spacing.x = 12.0f;
          row.colored_label(letter, row.ctx().style().font(TextStyle::body()), roles.text_dim);
          row.colored_label(fmt::format("{} px", value), FontId::monospace(12.0f), roles.text);
        });
      }
    });
    ui.add_space(6.0f);
  }
  // While a slider is dragged it shows the dragged value, kept here; the
  // release sends it once, so that the drag is one undo step.
  auto row = [&](std::string_view label, float current, const char* key) {
    const Id kept = ui.id().with("properties-drag").with(key).with(layer.id.value);
    auto& temp = ui.ctx().memory().temp;
    float value = temp.get<float>(kept).value_or(current * 100.0f);
    const Response r = widgets::slider_row_with(ui, label, value, 0.0f, 100.0f, "%", {}, {});
    if (r.dragged) temp.insert(kept, value);
    if (commits(r)) {
      temp.remove<float>(kept);
      (void)app.run("layer.setProps", Json{{"layer", layer.id.value}, {key, value / 100.0f}});
    }
  };
  row("Opacity", layer.opacity, "opacity");
  row("Fill", layer.fill_opacity, "fill");
}

void adjustment_controls(QuorvantisApp& app, Region& ui, doc::LayerId layer_id, const doc::adjust::Adjustment&) {
  const style::Roles roles = style::roles(ui.ctx());
  ui.add_space(6.0f);
  std::optional<doc::Layer> layer;
  if (const engine::DocState* st = app.session.active_state())
    if (const doc::Layer* l = st->document()->layer(layer_id)) layer = *l;
  if (layer) {
    ui.horizontal([&](Region& row) {
      bool visible = layer->visible, clipped = layer->clipped;
      if (widgets::toggle(row, visible, "Adjustment visible").changed)
        (void)app.run("layer.setProps", Json{{"layer", layer_id.value}, {"visible", visible}});
      if (widgets::toggle(row, clipped, "Clip to layer below").changed)
        (void)app.run("layer.setProps", Json{{"layer", layer_id.value}, {"clipped", clipped}});
    });
  }
  ui.add_space(6.0f);
  if (widgets::button_impl(ui, "Reset to defaults", roles.surface, roles.text, ui.available_width(), false).clicked())
    (void)app.run("layer.setAdjustment", Json{{"layer", layer_id.value}});
}

void properties_window(QuorvantisApp& app, Context& ctx) {
  if (!app.state.panels.properties) return;
  const style::Roles roles = style::roles(ctx);
  if (roles.pro) return;
  const std::optional<doc::Layer> layer = active_layer_copy(app);
  if (!layer) return;
  const doc::ContentKind kind = layer->kind();
  if (kind != doc::ContentKind::Adjustment && kind != doc::ContentKind::Fill) return;

  auto& temp = ctx.memory().temp;
  const Vec2 offset = temp.get<Vec2>(kWindow).value_or(Vec2{});
  const Rect area = app.document_area;
  const Vec2 pos = Vec2{area.max.x - (kWidth + 12.0f), area.min.y + 44.0f} + offset;
  Vec2 drag;
  AreaOptions o;
  o.id = kWindow;
  o.order = Order::Middle;
  o.pos = pos;
  o.frame = false;
  o.width = kWidth;
  const Rect shown = show_area(ctx, o, [&](Region& outer) {
    if (auto last = ctx.memory().area_rect(kWindow)) {
      const Rect r = Rect::from_min_size(pos, last->size());
      const CornerRadius rad = CornerRadius::same(static_cast<std::uint8_t>(std::clamp(roles.radius_lg, 0.0f, 255.0f)));
      outer.painter().shadow(ShadowShape{r, rad, {0.0f, 12.0f}, 36.0f, 0.0f, roles.shadow});
      outer.painter().rect(r, rad, roles.panel, Stroke{1.0f, roles.border}, StrokeKind::Inside);
    }
    Region ui = outer.child_at(Rect::from_min_size(pos + Vec2{14.0f, 14.0f}, {kWidth - 28.0f, 1e5f}), Layout::top_down());
    // The header: title, hide button, and the drag handle over the rest.
    const Response header = ui.horizontal([&](Region& row) {
      row.colored_label(i18n::t("Properties"), FontId{13.5f, FontFamily::named("semibold")}, roles.text);
      row.with_layout(Layout::right_to_left(), [&](Region& r) {
        if (icons::button(r, "minus", false, i18n::t("Hide Properties"), 22.0f).clicked())
          app.state.panels.properties = false;
      });
    });
    const Rect handle = Rect::from_min_max(header.rect.min, {header.rect.max.x - 28.0f, header.rect.max.y});
    const Response h = ui.interact(handle, kWindow.with("drag"), Sense::drag_());
    if (h.hovered || h.dragged) ctx.set_cursor_icon(h.dragged ? CursorIcon::Grabbing : CursorIcon::Grab);
    if (h.dragged) drag = h.drag_delta;
    ui.add_space(6.0f);
    ui.horizontal([&](Region& row) {
      auto [tile, _] = row.allocate_exact_size({32.0f, 32.0f}, Sense::hover());
      row.painter().rect_filled(tile, style::radius(roles.radius_sm), roles.surface);
      const std::string_view icon = kind == doc::ContentKind::Adjustment ? "sliders-horizontal" : "paint-bucket";
      icons::paint(row.painter(), icons::image(icon, roles.icon, 17.0f), Rect::from_center_size(tile.center(), {17, 17}));
      row.vertical([&](Region& col) {
        col.colored_label(layer->name, widgets::medium_font(13.0f), roles.text);
        std::string sub;
        if (const auto* adj = std::get_if<doc::adjust::Adjustment>(&layer->content))
          sub = i18n::fmt(i18n::t("{name} Properties"), {{"name", std::string(i18n::t(kAdjustmentLabels[adj->index()]))}});
        else
          sub = std::string(i18n::t(kKindSubtitles[static_cast<std::size_t>(kind)]));
        col.colored_label(sub, col.ctx().style().font(TextStyle::small()), roles.text_faint);
      });
    });
    ui.add_space(8.0f);
    widgets::hairline(ui);
    ui.add_space(8.0f);
    ui.push_id(std::to_string(layer->id.value), [&](Region& body) {
      if (const auto* adj = std::get_if<doc::adjust::Adjustment>(&layer->content))
        adjustment_controls(app, body, layer->id, *adj);
      else
        layer_controls(app, body, *layer);
    });
    ui.add_space(14.0f);
    outer.expand_to_include_rect(ui.min_rect());
  });
  if (drag.x == 0.0f && drag.y == 0.0f) return;
  if (!(area.min.x < area.max.x && area.min.y < area.max.y)) return;
  const Rect moved = Rect::from_min_size(shown.min + drag, {shown.width(), 40.0f});
  temp.insert(kWindow, offset + drag + keep_strip_inside(moved, area));
}

}  // namespace quorvantis::ui::panels
