#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/base/numbers.h"
#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::channel_cmds {

using json = base::json::Value;

CommandTarget target_of(const json& params) {
  if (!params.is_object()) return Pixels{};
  auto it = params.find("target");
  if (it == params.end()) return Pixels{};
  const json& t = *it;
  if (t.is_string()) {
    const auto& s = t.get_ref<const std::string&>();
    if (s == "mask") return Mask{};
    if (s == "quickMask") return QuickMask{};
    return Pixels{};
  }
  if (t.is_object()) {
    auto c = t.find("channel");
    if (c != t.end())
      if (auto n = commands::non_negative(*c)) return Channel{*n};
  }
  return Pixels{};
}

bool routed(std::string_view id) {
  if (id.starts_with("filter.") || id.starts_with("image.adjustments.")) return true;
  static constexpr std::array<std::string_view, 28> kIds{
      "plugin.run",
      "image.applyImage",
      "edit.fill",
      "edit.fillForeground",
      "edit.fillBackground",
      "edit.fillForegroundPreserve",
      "edit.fillBackgroundPreserve",
      "edit.paste",
      "edit.pasteSpecial.pasteInto",
      "edit.pasteSpecial.pasteInPlace",
      "edit.pasteSpecial.pasteOutside",
      "paint.stroke",
      "paint.pencil",
      "paint.bucket",
      "paint.gradient",
      "paint.mixerBrush",
      "paint.blur",
      "paint.sharpen",
      "paint.smudge",
      "paint.dodge",
      "paint.burn",
      "paint.sponge",
      "paint.redEye",
      "paint.cloneStamp",
      "paint.patternStamp",
      "paint.healingBrush",
      "paint.spotHealing",
      "paint.historyBrush",
  };
  return std::find(kIds.begin(), kIds.end(), id) != kIds.end();
}

json inject_target(const Session& session, std::string_view id, const json& params) {
  if (!routed(id)) return params;
  if (params.is_object() && params.contains("target")) return params;
  const DocState* st = session.active_state();
  if (!st) return params;
  const doc::Document& d = *st->document();
  const ChannelTarget& t = st->channel_view.target;
  json value;
  switch (t.kind) {
    case ChannelTargetKind::Alpha:
      if (t.index >= d.channels.size()) return params;
      value = json{{"channel", t.index}};
      break;
    case ChannelTargetKind::Color: return params;
    case ChannelTargetKind::Composite:
      if (d.quick_mask)
        value = "quickMask";
      else if (st->shown_mask_view())
        value = "mask";
      else
        return params;
      break;
  }
  json out = params.is_object() ? params : json::object();
  out["target"] = std::move(value);
  return out;
}

std::optional<ColorRestriction> color_restriction(const Session& session, std::string_view id, const json& params) {
  if (!routed(id)) return std::nullopt;
  if (!std::holds_alternative<Pixels>(target_of(params))) return std::nullopt;
  const DocState* st = session.active_state();
  if (!st || st->channel_view.target.kind != ChannelTargetKind::Color) return std::nullopt;
  return ColorRestriction{st->channel_view.target.index};
}

namespace {
geom::Rect tile_rect(const geom::TileCoord& c) {
  const auto edge = [](std::int32_t t) {
    const std::int64_t v = std::int64_t{t} * raster::kTileSize;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  };
  const std::int32_t x0 = edge(c.tx);
  const std::int32_t y0 = edge(c.ty);
  return geom::Rect{x0, y0, base::sat_add(x0, raster::kTileSize), base::sat_add(y0, raster::kTileSize)};
}
}  // namespace

void restrict_to_color(const doc::Document& before, doc::Document& after, doc::LayerId layer,
                       ColorRestriction restriction) {
  const doc::Layer* old_layer = before.layer(layer);
  if (!old_layer) return;
  const raster::Surface* old_surface = old_layer->surface();
  if (!old_surface) return;
  doc::Layer* new_layer = after.layer_mut(layer);
  if (!new_layer) return;
  auto* surface = std::get_if<raster::Surface>(&new_layer->content);
  if (!surface || !(surface->format() == old_surface->format())) return;

  // Tiles the edit left alone are still shared with the snapshot.
  std::vector<geom::TileCoord> coords;
  for (const auto& [c, tile] : surface->tiles()) {
    auto it = old_surface->tiles().find(c);
    if (it == old_surface->tiles().end() || it->second != tile) coords.push_back(c);
  }
  for (const auto& [c, tile] : old_surface->tiles())
    if (!surface->tiles().contains(c)) coords.push_back(c);

  const std::uint32_t channels = surface->format().channels();
  std::vector<float> old_px, new_px;
  for (const geom::TileCoord& c : coords) {
    const geom::Rect r = tile_rect(c);
    if (!old_surface->read_region_into(r, old_px) || !surface->read_region_into(r, new_px)) continue;
    for (std::size_t i = 0; i < new_px.size(); ++i)
      if (i % channels != restriction.component) new_px[i] = old_px[i];
    surface->write_region(r, new_px);
  }
  surface->prune();
}

void fix_view(DocState& state) {
  ChannelView& v = state.channel_view;
  const doc::Document& d = *state.document();
  const std::size_t alphas = d.channels.size();
  const std::size_t colors = color::channels(d.mode);
  if (v.visible_alphas.size() > alphas) v.visible_alphas.resize(alphas);
  if (v.hidden_colors.size() > colors) v.hidden_colors.resize(colors);

  if (v.target.kind == ChannelTargetKind::Alpha && v.target.index >= alphas) v.target = ChannelTarget{};
  if (v.target.kind == ChannelTargetKind::Color && (v.target.index >= colors || colors == 1)) v.target = ChannelTarget{};

  // The view never shows nothing.
  bool any_color = false;
  for (std::size_t i = 0; i < colors; ++i)
    if (i >= v.hidden_colors.size() || !v.hidden_colors[i]) any_color = true;
  const bool any_alpha = std::find(v.visible_alphas.begin(), v.visible_alphas.end(), true) != v.visible_alphas.end();
  if (!any_color && !any_alpha) v.hidden_colors.clear();

  if (state.mask_view) {
    const doc::Layer* l = d.layer(state.mask_view->layer);
    if (!state.active || *state.active != state.mask_view->layer || !l || !l->mask) state.mask_view.reset();
  }
}

std::expected<raster::Surface*, EngineError> channel_surface_for_filter(doc::Document& document, const json& params) {
  const CommandTarget t = target_of(params);
  if (const Channel* c = std::get_if<Channel>(&t)) {
    if (c->index >= document.channels.size())
      return std::unexpected(failed(fmt::format("no alpha channel {} (document has {})", c->index, document.channels.size())));
    return &document.channels[c->index].surface;
  }
  if (std::holds_alternative<QuickMask>(t)) {
    if (!document.quick_mask) return std::unexpected(failed("not in Quick Mask mode"));
    return &document.quick_mask->surface;
  }
  return nullptr;
}

namespace {

using color::ColorMode;

std::string_view composite_name(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return "Gray";
    case ColorMode::Cmyk:
      return "CMYK";
    case ColorMode::Lab:
      return "Lab";
    default:
      return "RGB";
  }
}

std::vector<std::string_view> component_names(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return {"Gray"};
    case ColorMode::Cmyk:
      return {"Cyan", "Magenta", "Yellow", "Black"};
    case ColorMode::Lab:
      return {"Lightness", "a", "b"};
    default:
      return {"Red", "Green", "Blue"};
  }
}

json number(float v) { return std::isfinite(v) ? json(static_cast<double>(v)) : json(); }

json rgb(const color::Color& c) {
  const auto v = c.to_rgb();
  return json::array({number(v[0]), number(v[1]), number(v[2])});
}

std::string_view indicates_name(doc::ColorIndicates i) {
  return i == doc::ColorIndicates::SelectedAreas ? "selectedAreas" : "maskedAreas";
}

}  // namespace

json mask_view_json(const DocState& state) {
  const auto mode = state.shown_mask_view();
  if (!mode) return json();
  return json{{"layer", state.mask_view->layer.value}, {"mode", *mode == MaskViewMode::Gray ? "gray" : "overlay"}};
}

json channels_json(const DocState& state) {
  const doc::Document& d = *state.document();
  const ChannelView& v = state.channel_view;
  json colors = json::array();
  bool all_visible = true;
  const auto names = component_names(d.mode);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool visible = !(i < v.hidden_colors.size() && v.hidden_colors[i]);
    all_visible = all_visible && visible;
    colors.push_back(json{{"name", names[i]}, {"visible", visible}});
  }
  json alpha = json::array();
  for (std::size_t i = 0; i < d.channels.size(); ++i) {
    const doc::AlphaChannel& c = d.channels[i];
    json spot;
    if (c.spot) spot = json{{"color", rgb(c.spot->first)}, {"solidity", number(c.spot->second)}};
    alpha.push_back(json{{"index", i},
                         {"name", c.name},
                         {"visible", i < v.visible_alphas.size() && v.visible_alphas[i]},
                         {"spot", std::move(spot)},
                         {"color", rgb(c.color)},
                         {"opacity", number(c.opacity)},
                         {"indicates", indicates_name(c.indicates)}});
  }
  json quick;
  if (d.quick_mask)
    quick = json{{"visible", !v.quick_mask_hidden},
                 {"color", rgb(d.quick_mask->color)},
                 {"opacity", number(d.quick_mask->opacity)},
                 {"indicates", indicates_name(d.quick_mask->indicates)}};
  json target;
  switch (v.target.kind) {
    case ChannelTargetKind::Composite:
      target = json{{"kind", "composite"}};
      break;
    case ChannelTargetKind::Color:
      target = json{{"kind", "color"}, {"index", v.target.index}};
      break;
    case ChannelTargetKind::Alpha:
      target = json{{"kind", "alpha"}, {"index", v.target.index}};
      break;
  }
  return json{{"composite", composite_name(d.mode)},
              {"colors", std::move(colors)},
              {"alpha", std::move(alpha)},
              {"quickMask", std::move(quick)},
              {"target", std::move(target)},
              {"compositeVisible", all_visible},
              {"layerMaskView", mask_view_json(state)}};
}

}  // namespace quorvantis::engine::channel_cmds
