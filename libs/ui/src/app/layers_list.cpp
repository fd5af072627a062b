// The Layers list and its rows: eyes and the eye sweep, thumbnails, names
// and in-place rename, selection clicks, double-clicks, effect sub-rows,
// dragging rows to reorder them and the edge auto-scroll during a drag.
// Every change is queued on the panel's pending list.

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "layers_parts.h"
#include "panel_style.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"

namespace quorvantis::ui::panels {

using Json = base::json::Value;

namespace {

const Id kEyeSweep = Id::make("qv-eye-sweep");
const Id kListScroll = Id::make("qv-layers-list");

Json ids_json(std::span<const doc::LayerId> ids) {
  Json a = Json::array();
  for (doc::LayerId id : ids) a.push_back(id.value);
  return a;
}

bool contains(std::span<const doc::LayerId> ids, doc::LayerId id) { return std::ranges::find(ids, id) != ids.end(); }

bool grown_contains(Rect r, Vec2 p) { return r.expand(2.0f).contains(p); }

Color32 label_fill(doc::LabelColor label) {
  static constexpr std::array<Color32, 12> kFills{
      kTransparent,
      Color32::from_rgb(0x9F, 0x2F, 0x30), Color32::from_rgb(0x93, 0x4F, 0x0C), Color32::from_rgb(0x99, 0x78, 0x0C),
      Color32::from_rgb(0x4E, 0x71, 0x2E), Color32::from_rgb(0x41, 0x5B, 0x87), Color32::from_rgb(0x5D, 0x3F, 0x8E),
      Color32::from_rgb(0x57, 0x57, 0x57), Color32::from_rgb(0x0B, 0x54, 0x4F), Color32::from_rgb(0x36, 0x34, 0x8E),
      Color32::from_rgb(0x98, 0x1B, 0x51), Color32::from_rgb(0x71, 0x0F, 0x74)};
  const auto i = static_cast<std::size_t>(label);
  return i < kFills.size() ? kFills[i] : kTransparent;
}

constexpr std::array<std::string_view, 17> kAdjustmentTitles{
    "Brightness/Contrast", "Levels",       "Curves",  "Exposure",  "Vibrance",     "Hue/Saturation",
    "Color Balance",       "Black & White", "Photo Filter", "Channel Mixer", "Color Lookup", "Invert",
    "Posterize",           "Threshold",    "Gradient Map", "Selective Color", "Adjustment"};

// The kind subtitle of the standard layouts; empty for raster layers.
std::string subtitle(const doc::Layer& layer) {
  switch (layer.kind()) {
    case doc::ContentKind::Raster: return {};
    case doc::ContentKind::Group: {
      const auto n = static_cast<std::uint64_t>(layer.group()->children.size());
      return i18n::fmt(i18n::trn(i18n::current(), n, "Group \xC2\xB7 {n} layer", "Group \xC2\xB7 {n} layers"),
                       {{"n", std::to_string(n)}});
    }
    case doc::ContentKind::Adjustment:
      return std::string(i18n::t(kAdjustmentTitles[std::get<doc::adjust::Adjustment>(layer.content).index()]));
    case doc::ContentKind::Fill: return std::string(i18n::t("Fill"));
    case doc::ContentKind::Text: return std::string(i18n::t("Type"));
    case doc::ContentKind::Shape: return std::string(i18n::t("Shape"));
    case doc::ContentKind::Smart: return std::string(i18n::t("Smart Object"));
  }
  return {};
}

std::string_view double_click_command(const doc::Layer& layer, bool on_thumb) {
  if (!on_thumb) return "layer.layerStyle.blendingOptions";
  switch (layer.kind()) {
    case doc::ContentKind::Adjustment:
    case doc::ContentKind::Fill: return "layer.layerContentOptions";
    case doc::ContentKind::Text: return "type.editText";
    case doc::ContentKind::Smart: return "layer.smartObjects.editContents";
    default: return "layer.layerStyle.blendingOptions";
  }
}

void paint_icon(const Painter& p, std::string_view name, Color32 tint, float size, Vec2 centre) {
  icons::paint(p, icons::image(name, tint, size), Rect::from_center_size(centre, {size, size}));
}

void layer_thumb(QuorvantisApp& app, Context& ctx, const Painter& p, const doc::Document& document,
                 const doc::Layer& layer, Rect r, bool pro) {
  const style::Roles roles = style::roles(ctx);
  switch (layer.kind()) {
    case doc::ContentKind::Group:
    case doc::ContentKind::Adjustment:
      p.rect_filled(r, CornerRadius::same(6), roles.surface);
      paint_icon(p, layer.kind() == doc::ContentKind::Group ? "folder" : "contrast", roles.icon, 18.0f, r.center());
      break;
    case doc::ContentKind::Fill: {
      const auto& fill = std::get<doc::Fill>(layer.content);
      Color32 c = Color32::from_rgb(0x80, 0x80, 0x80);
      if (const auto* solid = std::get_if<color::Color>(&fill)) {
        const std::array<float, 3> rgb = solid->to_rgb();
        auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        c = Color32::from_rgb(b(rgb[0]), b(rgb[1]), b(rgb[2]));
      }
      p.rect_filled(r, CornerRadius::same(6), c);
      break;
    }
    case doc::ContentKind::Text:
      p.rect_filled(r, pro ? CornerRadius{} : CornerRadius::same(6),
                    pro ? Color32::from_rgb(0xDE, 0xDE, 0xDE) : Color32::from_rgb(0xEC, 0xEC, 0xEC));
      paint_icon(p, "type", Color32::from_rgb(0x28, 0x28, 0x28), 20.0f, r.center());
      break;
    default:
      if (!r.intersects(p.clip_rect())) break;
      widgets::checker(p, r, 5.0f);
      p.image(app.layer_thumb(ctx, document, layer).id(), r, Rect::from_min_max({0, 0}, {1, 1}), kWhite);
      break;
  }
}

struct EffectRow {
  std::string_view label;
  bool enabled = false;
  std::optional<std::string_view> page;
};

std::vector<EffectRow> effect_rows(const doc::Layer& layer) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kKinds{{
      {"Drop Shadow", "dropShadow"},
      {"Inner Shadow", "innerShadow"},
      {"Outer Glow", "outerGlow"},
      {"Inner Glow", "innerGlow"},
      {"Stroke", "stroke"},
      {"Color Overlay", "colorOverlay"},
      {"Gradient Overlay", "gradientOverlay"},
      {"Pattern Overlay", "patternOverlay"},
      {"Satin", "satin"},
      {"Bevel & Emboss", "bevelEmboss"},
  }};
  std::vector<EffectRow> rows{{"Effects", layer.effects.enabled, std::nullopt}};
  for (const auto& e : layer.effects.items) {
    const auto& [label, page] = kKinds[e.index()];
    rows.push_back({label, doc::effects::is_enabled(e), page});
  }
  return rows;
}

void effect_sub_rows(QuorvantisApp& app, Region& ui, const doc::Layer& layer, std::uint32_t depth,
                     PendingCommands& pending) {
  Context& ctx = ui.ctx();
  const style::Roles roles = style::roles(ctx);
  const std::vector<EffectRow> rows = effect_rows(layer);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const EffectRow& row = rows[i];
    const Vec2 size{ui.available_width(), 22.0f};
    if (!Rect::from_min_size(ui.cursor(), size).intersects(ui.clip_rect())) {
      ui.allocate_space(size);
      continue;
    }
    const Rect rect = ui.allocate_space(size).second;
    const Response resp = ui.interact(rect, Id::make("fx-row").with(layer.id.value).with(i), Sense::click_());
    const Painter p = ui.painter();
    const float x0 = rect.min.x + 64.0f + 14.0f * static_cast<float>(depth);
    if (resp.hovered) p.rect_filled(rect, {}, roles.hover.scaled(0.35f));
    if (roles.pro)
      p.line_segment({rect.min.x + 30.0f, rect.min.y}, {rect.min.x + 30.0f, rect.max.y}, Stroke{1.0f, roles.hairline});
    if (row.enabled) paint_icon(p, "eye", roles.icon, 12.0f, {rect.min.x + 15.0f, rect.center().y});
    float label_x = x0 + 16.0f;
    if (i == 0) {
      paint_icon(p, "sparkles", roles.text_dim, 11.0f, {x0 - 12.0f, rect.center().y});
      label_x = x0;
    }
    if (auto g = layer_row_ui::truncated(ctx, row.label, FontId::proportional(11.5f),
                                         row.enabled ? roles.text_dim : roles.text_faint, rect.max.x - 10.0f - label_x))
      p.galley({label_x, rect.center().y - g->size.y * 0.5f}, g);
    const Rect eye = Rect::from_min_max(rect.min, {std::min(rect.min.x + 30.0f, rect.max.x), rect.max.y});
    Response eye_resp = ui.interact(eye, Id::make("fx-eye").with(layer.id.value).with(i), Sense::click_());
    if (eye_resp.clicked()) {
      Json params{{"layer", layer.id.value}, {"visible", !row.enabled}};
      if (i > 0) params["index"] = i - 1;
      pending.push_back({"layer.setEffectsVisible", base::JsonValue(std::move(params))});
    } else if (resp.double_clicked) {
      // The Layer Style dialog of the active layer, at the row's page.
      const std::string id = row.page ? "layer.layerStyle." + std::string(*row.page) : "layer.layerStyle.blendingOptions";
      menus::invoke(app, ctx, id, Json::object());
    }
  }
}

}  // namespace

Id layer_drag_id() { return Id::make("layer-drag"); }

bool is_background_of(const doc::Document& document, const doc::Layer& layer) {
  return layer.kind() == doc::ContentKind::Raster && layer.name == "Background" && layer.locks.transparency &&
         !document.layers.empty() && document.layers.front().id == layer.id;
}

std::optional<std::string_view> kind_key(const doc::Layer& layer) {
  switch (layer.kind()) {
    case doc::ContentKind::Raster: return "pixel";
    case doc::ContentKind::Group: return std::nullopt;
    case doc::ContentKind::Adjustment:
    case doc::ContentKind::Fill: return "adjustment";
    case doc::ContentKind::Text: return "type";
    case doc::ContentKind::Shape: return "shape";
    case doc::ContentKind::Smart: return "smart";
  }
  return std::nullopt;
}

base::JsonValue layer_drop_payload(doc::LayerId dragged, doc::LayerId target, std::string_view position,
                                   std::span<const doc::LayerId> selected) {
  Json p = Json::object();
  if (selected.size() >= 2 && contains(selected, dragged)) p["layers"] = ids_json(selected);
  else p["layer"] = dragged.value;
  p["target"] = target.value;
  p["position"] = std::string(position);
  return base::JsonValue(std::move(p));
}

std::string_view drop_position(float t, bool group) {
  if (group && t >= 0.3f && t < 0.7f) return "into";
  return t < 0.5f ? "above" : "below";
}

PendingCommand eye_sweep(doc::LayerId layer, bool visible, std::uint64_t pass) {
  return {"layer.setProps", base::JsonValue(Json{{"layer", layer.value},
                                                 {"visible", visible},
                                                 {"coalesce", "layer-eye-sweep:" + std::to_string(pass)}})};
}

std::optional<PendingCommand> footer_drop(Region& ui, const Response& button, doc::LayerId dragged, DragMode mode,
                                          std::string_view command) {
  Response r = button;
  const std::string_view label = command == "layer.duplicate" ? "Create a new layer"
                                 : command == "layer.delete"  ? "Delete layer"
                                                              : "Create a new group";
  r.widget_info(AccessRole::Button, i18n::t(label));
  const auto pointer = ui.ctx().input().pointer().latest_pos;
  if (mode == DragMode::None || !pointer) return std::nullopt;
  if (!button.rect.contains(*pointer)) return std::nullopt;
  const style::Roles roles = style::roles(ui.ctx());
  ui.painter().rect_stroke(button.rect, style::radius(roles.radius_sm), Stroke{2.0f, roles.accent}, StrokeKind::Inside);
  if (!ui.ctx().input().pointer().any_released()) return std::nullopt;
  Json params = mode == DragMode::Single ? Json{{"layer", dragged.value}} : Json::object();
  return PendingCommand{std::string(command), base::JsonValue(std::move(params))};
}

float row_reserved(const doc::Layer& layer) {
  float r = layer.group() ? 48.0f : 34.0f;
  if (layer.clipped) r += 12.0f;
  r += (layer.locks.transparency || layer.locks.position || layer.locks.all) ? 28.0f : 10.0f;
  if (!layer.effects.items.empty()) r += 28.0f;
  if (layer.link_group) r += 18.0f;
  return r;
}

RowLayout row_layout(float row_width, std::uint32_t depth, bool pro, float reserved, std::uint32_t mask_count) {
  RowLayout out;
  const float n = static_cast<float>(mask_count);
  float thumb = pro ? 24.0f : 34.0f;
  auto masks_for = [n](float t) { return n * (12.0f + t + 6.0f); };
  float masks = masks_for(thumb);
  const float overflow = reserved - row_width + thumb + 6.0f + masks + 64.0f;
  if (overflow > 0.0f) {
    thumb = std::min(thumb, std::max(std::min(thumb, 14.0f), thumb - overflow / (n + 1.0f)));
    masks = masks_for(thumb);
  }
  const float slack = std::max(0.0f, row_width - (reserved + thumb + 6.0f + masks) - 64.0f);
  out.thumb = thumb;
  out.masks = masks;
  out.x = 34.0f + std::min(14.0f * static_cast<float>(depth), slack);
  return out;
}

float auto_scroll_step(float pointer_y, float top, float bottom, float dt) {
  const float height = bottom - top;
  if (!(height > 0.0f)) return 0.0f;
  const float zone = std::min(0.25f * height, 32.0f);
  const float up = std::max(0.0f, zone - (pointer_y - top)) / zone;
  const float down = std::max(0.0f, zone - (bottom - pointer_y)) / zone;
  const float t = up - down;
  if (t == 0.0f) return 0.0f;
  const float speed = std::copysign(80.0f + 520.0f * std::fabs(t), t);
  return speed * std::min(std::max(dt, 0.0f), 0.05f);
}

void layer_row(QuorvantisApp& app, Context& ctx, Region& ui, const doc::Document& document, const doc::Layer& layer,
               std::uint32_t depth, RowFlags flags, PendingCommands& pending) {
  const style::Roles roles = style::roles(ctx);
  const bool pro = roles.pro;
  const float height = pro ? 32.0f : 46.0f;
  const Vec2 size{ui.available_width(), height};
  const Id row_id = Id::make("layer-row").with(layer.id.value);
  const std::optional<layer_row_ui::Rename> renaming = layer_row_ui::rename(ctx);
  const bool renaming_this = renaming && renaming->layer == layer.id;
  // Rows out of view keep their height but neither draw nor sense.
  if (!Rect::from_min_size(ui.cursor(), size).intersects(ui.clip_rect()) && !layer.group() && !renaming_this) {
    const Rect row = ui.allocate_space(size).second;
    Response::at(&ctx, row_id, row, ui.clip_rect(), Sense::hover(), ui.is_enabled())
        .widget_info(AccessRole::Other, layer.name, {}, flags.selected);
    return;
  }
  const Rect row = ui.allocate_space(size).second;
  Response resp = ui.interact(row, row_id, Sense::click_and_drag());
  const Painter painter = ui.painter();
  const InputState& input = ctx.input();
  const auto pointer = input.pointer().latest_pos;
  const Modifiers mods = input.modifiers();
  auto& temp = ctx.memory().temp;

  // Drag source and drop target.
  if (resp.drag_started) temp.insert(layer_drag_id(), layer.id.value);
  if (const auto dragged = temp.get<std::uint64_t>(layer_drag_id())) {
    if (*dragged == layer.id.value) {
      if (mods.alt) ctx.set_cursor_icon(CursorIcon::Grabbing);
    } else if (pointer && row.contains(*pointer)) {
      const float t = (pointer->y - row.min.y) / row.height();
      const std::string_view position = drop_position(t, layer.group() != nullptr);
      if (position == "into") {
        painter.rect_stroke(row.shrink(1.0f), style::radius(roles.radius_sm), Stroke{2.0f, roles.accent},
                            StrokeKind::Inside);
      } else {
        const float y = position == "above" ? row.min.y : row.max.y;
        painter.line_segment({row.min.x, y}, {row.max.x, y}, Stroke{2.0f, roles.accent});
      }
      if (input.pointer().any_released()) {
        const engine::DocState* st = app.session.active_state();
        const std::vector<doc::LayerId> selected = st ? st->selected_layers() : std::vector<doc::LayerId>{};
        base::JsonValue payload = layer_drop_payload(doc::LayerId{*dragged}, layer.id, position, selected);
        if (mods.alt) payload.get()["copy"] = true;
        pending.push_back({"layer.moveTo", std::move(payload)});
      }
    }
  }

  resp.widget_info(AccessRole::Other, layer.name, {}, flags.selected);

  // Background.
  if (pro) {
    if (flags.selected) painter.rect_filled(row, {}, roles.title_accent);
    else if (resp.hovered) painter.rect_filled(row, {}, roles.hover.scaled(0.5f));
  } else {
    const CornerRadius rad = CornerRadius::from_float(roles.radius_md);
    if (flags.selected) {
      painter.rect_filled(row, rad, roles.hover);
      painter.rect_stroke(row, rad, Stroke{1.0f, roles.surface_hi}, StrokeKind::Inside);
    } else if (resp.hovered) {
      painter.rect_filled(row, rad, roles.hover.scaled(0.5f));
    }
  }

  // The eye column.
  const Rect column = Rect::from_min_max(row.min, {std::min(row.min.x + 30.0f, row.max.x), row.max.y});
  if (layer.label != doc::LabelColor::None) painter.rect_filled(column, {}, label_fill(layer.label));
  if (pro) {
    painter.line_segment({row.min.x + 30.0f, row.min.y}, {row.min.x + 30.0f, row.max.y}, Stroke{1.0f, roles.hairline});
    painter.line_segment({row.min.x, row.max.y}, {row.max.x, row.max.y}, Stroke{1.0f, roles.hairline});
  }
  if (layer.visible)
    paint_icon(painter, "eye", layer.label != doc::LabelColor::None ? Color32::from_rgb(0xE2, 0xE2, 0xE2) : roles.icon,
               15.0f, {row.min.x + 15.0f, row.center().y});
  const Rect eye_rect = Rect::from_min_size({row.min.x + 6.0f, row.center().y - 11.0f}, {22.0f, 22.0f});
  Response eye = ui.interact(eye_rect, Id::make("eye").with(layer.id.value), Sense::click_and_drag());
  eye.widget_info(AccessRole::CheckBox, layer.name, {}, layer.visible);
  if (eye.drag_started) {
    const EyeSweep sweep{{layer.id}, !layer.visible, ctx.frame_nr()};
    pending.push_back(eye_sweep(layer.id, sweep.visible, sweep.pass));
    temp.insert(kEyeSweep, sweep);
  } else if (auto sweep = temp.get<EyeSweep>(kEyeSweep)) {
    if (input.pointer().button_down(PointerButton::Primary) && pointer) {
      const float y = pointer->y, y0 = y - input.pointer().delta.y;
      const float lo = std::min(y0, y), hi = std::max(y0, y);
      if (hi >= row.min.y && lo < row.max.y && !contains(sweep->visited, layer.id)) {
        if (layer.visible != sweep->visible) pending.push_back(eye_sweep(layer.id, sweep->visible, sweep->pass));
        sweep->visited.push_back(layer.id);
        temp.insert(kEyeSweep, *sweep);
      }
    } else if (!input.pointer().button_down(PointerButton::Primary)) {
      temp.remove<EyeSweep>(kEyeSweep);
    }
  }
  if (eye.clicked()) {
    if (mods.alt) pending.push_back({"layer.showOnly", base::JsonValue(Json{{"layer", layer.id.value}})});
    else pending.push_back({"layer.setProps", base::JsonValue(Json{{"layer", layer.id.value}, {"visible", !layer.visible}})});
  }

  // Horizontal layout.
  const std::uint32_t mask_count = (layer.mask ? 1u : 0u) + (layer.vector_mask ? 1u : 0u);
  const float reserved = row_reserved(layer);
  const RowLayout lay = row_layout(row.width(), depth, pro, reserved, mask_count);
  float x = row.min.x + lay.x;
  const bool disclosure_pressed = layer_tree_ui::disclosure(ui, row, x, layer, pending);
  if (layer.clipped) {
    auto g = ctx.layout("\xE2\x86\xB3", FontId::proportional(13.0f), roles.text_faint);
    painter.galley({x, row.center().y - g->size.y * 0.5f}, g);
    x += 12.0f;
  }

  // The layer thumbnail.
  const Rect thumb = Rect::from_min_size({x, row.center().y - lay.thumb * 0.5f}, {lay.thumb, lay.thumb});
  layer_thumb(app, ctx, painter, document, layer, thumb, pro);
  if (pro) painter.rect_stroke(thumb, {}, Stroke{1.0f, Color32::from_rgb(0x14, 0x14, 0x14)}, StrokeKind::Outside);
  else if (flags.active) painter.rect_stroke(thumb, CornerRadius::same(5), Stroke{1.5f, roles.text}, StrokeKind::Outside);
  else painter.rect_stroke(thumb, CornerRadius::same(5), Stroke{1.0f, roles.surface_hi}, StrokeKind::Outside);
  x = thumb.max.x + 6.0f;

  // The name and the kind subtitle, left of the room kept for indicators.
  const float limit = row.max.x - 10.0f;
  const std::string sub = pro ? std::string() : subtitle(layer);
  const bool medium = !pro && flags.selected;
  const FontId name_font = medium ? widgets::medium_font(13.0f) : FontId::proportional(pro ? 12.0f : 13.0f);
  const float name_centre = sub.empty() ? row.center().y : row.center().y - 7.0f;
  layer_row_ui::RowRects rects{layer.id, row, false, x, {}, eye_rect, thumb};
  if (auto g = layer_row_ui::truncated(ctx, layer.name, name_font, layer.visible ? roles.text : roles.text_faint,
                                       limit - x)) {
    const Vec2 at{x, name_centre - g->size.y * 0.5f};
    if (!renaming_this) painter.galley(at, g);
    rects.name_drawn = true;
    rects.name = g->rect_at(at);
  }
  if (!sub.empty()) {
    if (auto g = layer_row_ui::truncated(ctx, sub, FontId::proportional(11.0f), roles.text_faint, limit - x))
      painter.galley({x, row.center().y + 8.0f - g->size.y * 0.5f}, g);
  }
  layer_row_ui::record(ctx, rects);

  // Clicks.
  const bool on_thumb = resp.interact_pointer_pos && grown_contains(thumb, *resp.interact_pointer_pos);
  if (resp.clicked() && !eye.clicked() && !disclosure_pressed) {
    if (mods.command && on_thumb) {
      const std::string_view op = mods.shift && mods.alt ? "intersect" : mods.shift ? "add" : mods.alt ? "subtract" : "new";
      pending.push_back({"select.loadSelection", base::JsonValue(Json{{"channel", "transparency"},
                                                                      {"layer", layer.id.value},
                                                                      {"operation", std::string(op)}})});
    } else {
      const std::string_view mode = mods.command ? "toggle" : mods.shift ? "range" : "replace";
      pending.push_back({"layer.select", base::JsonValue(Json{{"layer", layer.id.value}, {"mode", std::string(mode)}})});
      const engine::DocState* st = app.session.active_state();
      if (on_thumb && st && st->mask_view && st->mask_view->layer == layer.id)
        pending.push_back({"view.layerMask", base::JsonValue(Json{{"layer", layer.id.value}, {"mode", "off"}})});
      const bool adjustment_like =
          layer.kind() == doc::ContentKind::Adjustment || layer.kind() == doc::ContentKind::Fill;
      if (adjustment_like && layer.mask) pending.push_back({"ui.maskTarget", base::JsonValue(Json(true))});
      else if (on_thumb || !flags.active) pending.push_back({"ui.maskTarget", base::JsonValue(Json(false))});
    }
  }
  if (resp.double_clicked && resp.interact_pointer_pos) {
    const Vec2 p = *resp.interact_pointer_pos;
    if (is_background_of(document, layer)) {
      pending.push_back({"layer.new.layerFromBackground", base::JsonValue::object()});
    } else if (rects.name_drawn && p.x >= rects.name.min.x - 2.0f && p.x <= rects.name.max.x + 2.0f &&
               p.y >= row.min.y - 2.0f && p.y <= row.max.y + 2.0f) {
      if (auto c = layer_row_ui::start_rename(ctx, layer.id, layer.name)) pending.push_back(std::move(*c));
    } else {
      const std::string_view id = double_click_command(layer, on_thumb);
      if (menus::is_enabled(app, id)) pending.push_back({std::string(id), base::JsonValue()});
    }
  }

  // The rename field over the name.
  const Rect field = Rect::from_min_max({rects.name_x - 3.0f, row.center().y - 11.0f},
                                        {std::max(limit, rects.name_x + 40.0f), row.center().y + 11.0f});
  if (auto c = layer_row_ui::rename_field(ui, layer.id, field)) pending.push_back(std::move(*c));
}

void layers_list(QuorvantisApp& app, Region& ui, Rect viewport, const ListInput& in, PendingCommands& pending) {
  Context& ctx = ui.ctx();
  const auto& pointer = ctx.input().pointer();
  // Scroll at the edges while a row is dragged.
  if (ctx.memory().temp.get<std::uint64_t>(layer_drag_id()) && pointer.button_down(PointerButton::Primary) &&
      viewport.width() > 0.0f && viewport.height() > 0.0f && pointer.latest_pos &&
      viewport.contains(*pointer.latest_pos)) {
    const float step = auto_scroll_step(pointer.latest_pos->y, viewport.min.y, viewport.max.y, ctx.input().dt());
    if (step != 0.0f) {
      scroll_by(ctx, kListScroll, step);
      ctx.request_repaint();
    }
  }
  const std::vector<std::string> filter = app.state.layer_kind_filter;
  const engine::DocState* st = app.session.active_state();
  const std::vector<doc::LayerId> collapsed = st ? st->collapsed_effects : std::vector<doc::LayerId>{};
  layer_row_ui::begin(ctx);
  const bool multiple = in.selected.size() >= 2;
  for (const auto& [depth, layer] : in.rows) {
    if (!in.isolated.empty() && !contains(in.isolated, layer->id)) continue;
    if (!filter.empty()) {
      const auto key = kind_key(*layer);
      if (!key || std::ranges::find(filter, *key) == filter.end()) continue;
    }
    const RowFlags flags{contains(in.selected, layer->id), in.active == layer->id, multiple};
    layer_row(app, ctx, ui, *in.document, *layer, depth, flags, pending);
    if (in.reveal == layer->id) {
      const float bottom = ui.min_rect().max.y;
      const Rect r = Rect::from_min_max({viewport.min.x, bottom - (style::roles(ctx).pro ? 32.0f : 46.0f)},
                                        {viewport.max.x, bottom});
      if (r.min.y < viewport.min.y - 0.5f) scroll_by(ctx, kListScroll, viewport.min.y - r.min.y);
      else if (r.max.y > viewport.max.y + 0.5f) scroll_by(ctx, kListScroll, viewport.max.y - r.max.y);
    }
    if (!layer->effects.items.empty() && !contains(collapsed, layer->id))
      effect_sub_rows(app, ui, *layer, depth, pending);
  }
  if (auto r = layer_row_ui::rename(ctx)) {
    const std::vector<layer_row_ui::RowRects> rows = layer_row_ui::recorded(ctx);
    if (std::ranges::none_of(rows, [&](const auto& x) { return x.layer == r->layer; }))
      if (auto c = layer_row_ui::end_rename(ctx, true)) pending.push_back(std::move(*c));
  }
}

Id layers_list_scroll_id() { return kListScroll; }

}  // namespace quorvantis::ui::panels
