// Handlers of the core layer rows: new layer and group, duplicate, delete,
// layer properties, Merge Down and Flatten Image. Duplicate and Delete hand
// a multi-layer selection to the multi-layer commands.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "handlers.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/layer_damage.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::engine::commands {

using json = base::json::Value;
using namespace layer_detail;

namespace {



Reply new_layer_of(Session& s, const json& params, std::string_view label, std::string_view base, bool group) {
  std::optional<std::string> name;
  if (const json* v = member(params, "name"); v && v->is_string()) name = v->get<std::string>();
  if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
  doc::LayerId id;
  auto r = s.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
    const std::string n = name ? *name : d.next_layer_name(base);
    doc::Layer layer = doc::Layer::raster(n, d.layer_format());
    if (group) {
      doc::GroupContent content;
      content.expanded = true;
      layer = doc::Layer::create(n, std::move(content));
      layer.blend = color::blend::BlendMode::PassThrough;
    }
    id = d.insert_above(active, std::move(layer));
    active = id;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"layer", id.value}};
}

bool many_selected_without_layer(const Session& s, const json& params) {
  return !member(params, "layer") && layer_multi_cmds::selected(s).size() > 1;
}

// The rectangle a Merge Down layer contributes: its pixels (or rendering)
// when it has them, else the whole canvas.
geom::Rect merge_rect(const doc::Layer& l, const geom::Rect& canvas) {
  switch (l.kind()) {
    case doc::ContentKind::Raster:
    case doc::ContentKind::Text:
    case doc::ContentKind::Shape:
    case doc::ContentKind::Smart:
      if (const raster::Surface* s = l.surface()) return s->content_bounds();
      return canvas;
    default: return canvas;
  }
}

}  // namespace

Reply new_layer(Session& s, const json& params) { return new_layer_of(s, params, "New Layer", "Layer", false); }
Reply new_group(Session& s, const json& params) { return new_layer_of(s, params, "New Group", "Group", true); }

Reply duplicate_layer(Session& s, const json& params) {
  bool in_place = false;
  if (const json* v = member(params, "inPlace"); v && v->is_boolean()) in_place = v->get<bool>();
  if (many_selected_without_layer(s, params)) return layer_multi_cmds::duplicate_selected(s, in_place);
  auto source = layer_param(s, params);
  if (!source) return std::unexpected(std::move(source.error()));
  if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
  doc::LayerId id;
  auto r = s.edit("Duplicate Layer", [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
    auto copy = layer_copy(d, *source);
    if (!copy) return std::unexpected(std::move(copy.error()));
    id = d.insert_above(*source, std::move(*copy));
    if (!in_place)
      if (auto p = artboard_cmds::place_copy(d, id); !p) return p;
    active = id;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"layer", id.value}};
}

Reply delete_layer(Session& s, const json& params) {
  if (many_selected_without_layer(s, params)) return layer_multi_cmds::delete_selected(s);
  auto target = layer_param(s, params);
  if (!target) return std::unexpected(std::move(target.error()));
  if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = s.edit("Delete Layer", [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
    if (!d.remove(*target)) return std::unexpected(EngineError::NoSuchLayer{*target});
    if (d.layers.empty()) return std::unexpected(failed("a document must keep at least one layer"));
    // A removed group may have held the active layer: it goes the same way
    // as when the active layer itself is removed.
    if (!active || *active == *target || !d.layer(*active)) active = d.layers.back().id;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply set_props(Session& s, const json& params) {
  constexpr std::string_view kId = "layer.setProps";
  auto target = layer_param(s, params);
  if (!target) return std::unexpected(std::move(target.error()));
  bool visibility_only = params.is_object() && params.contains("visible");
  if (params.is_object())
    for (const auto& [key, _] : params.items())
      if (key != "layer" && key != "visible" && key != "coalesce") visibility_only = false;
  const bool whole = member(params, "clipped") || member(params, "channels");
  DocState* st = s.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const SharedDocument before = st->document();
  auto r = s.edit(visibility_only ? "Layer Visibility" : "Layer Properties",
                  [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
                    doc::Layer* l = d.layer_mut(*target);
                    if (!l) return std::unexpected(EngineError::NoSuchLayer{*target});
                    const auto unit = [](const json& v) { return std::clamp(static_cast<float>(v.get<double>()), 0.0f, 1.0f); };
                    if (const json* v = member(params, "name"); v && v->is_string()) l->name = v->get<std::string>();
                    if (const json* v = member(params, "visible"); v && v->is_boolean()) l->visible = v->get<bool>();
                    if (const json* v = member(params, "opacity"); v && v->is_number()) l->opacity = unit(*v);
                    if (const json* v = member(params, "fill"); v && v->is_number()) l->fill_opacity = unit(*v);
                    if (const json* v = member(params, "blend"); v && v->is_string()) {
                      auto mode = blend_from_str(v->get_ref<const std::string&>());
                      if (!mode)
                        return std::unexpected(
                            invalid_params(kId, fmt::format("unknown blend mode `{}`", v->get_ref<const std::string&>())));
                      l->blend = *mode;
                    }
                    if (const json* v = member(params, "clipped"); v && v->is_boolean()) l->clipped = v->get<bool>();
                    if (const json* v = member(params, "locked"); v && v->is_boolean()) l->locks.all = v->get<bool>();
                    if (const json* v = member(params, "channels"); v && v->is_array()) {
                      std::uint32_t excluded = 0;
                      for (std::size_t k = 0; k < std::min<std::size_t>(v->size(), 32); ++k)
                        if ((*v)[k].is_boolean() && !(*v)[k].get<bool>()) excluded |= 1u << k;
                      l->excluded_channels = excluded;
                    }
                    if (const json* v = member(params, "locks"); v && v->is_object()) {
                      for (const auto& [key, value] : v->items()) {
                        const bool on = value.is_boolean() && value.get<bool>();
                        if (key == "transparency") l->locks.transparency = on;
                        else if (key == "pixels") l->locks.pixels = on;
                        else if (key == "position") l->locks.position = on;
                        else if (key == "artboard") l->locks.artboard = on;
                        else if (key == "all") l->locks.all = on;
                        else return std::unexpected(invalid_params(kId, fmt::format("unknown lock `{}`", key)));
                      }
                    }
                    return {};
                  });
  if (!r) return std::unexpected(std::move(r.error()));
  if (!whole) {
    st = s.active_state();
    st->damage = layer_multi_cmds::layers_damage(*before, *st->document(), {*target});
  }
  return json(nullptr);
}

Reply merge_down(Session& s, const json& params) {
  auto upper_id = layer_param(s, params);
  if (!upper_id) return std::unexpected(std::move(upper_id.error()));
  if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = s.edit("Merge Down", [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
    const std::optional<doc::IndexPath> up = d.path_of(*upper_id);
    if (!up) return std::unexpected(EngineError::NoSuchLayer{*upper_id});
    if (up->back() == 0) return std::unexpected(failed("no layer below to merge into"));
    doc::IndexPath low_path = *up;
    low_path.back() -= 1;
    const doc::Layer upper = *doc::layer_at(d.layers, *up);
    const doc::Layer lower = *doc::layer_at(d.layers, low_path);
    const geom::Rect canvas = canvas_rect(d.size);
    const geom::Rect ur = merge_rect(upper, canvas), lr = merge_rect(lower, canvas);
    const geom::Rect rect = lr.is_empty() ? ur : lr.union_(ur);

    doc::Document temp = doc::Document::create("merge", d.size.width, d.size.height, d.layer_format().mode, d.depth);
    temp.layers = {lower, upper};
    const color::PixelFormat format = d.layer_format();
    raster::Surface surface = raster::Surface::create(format);
    if (!rect.is_empty()) {
      auto pixels = compose::render_tiled(temp, rect, compose::kTileSide);
      if (!pixels) return std::unexpected(failed(pixels.error().message()));
      const std::size_t channels = format.channels();
      std::vector<float> samples(pixels->pixels.size() * channels);
      for (std::size_t i = 0; i < pixels->pixels.size(); ++i)
        raster::from_rgba_into(format, pixels->pixels[i], std::span(samples).subspan(i * channels, channels));
      surface.write_region(rect, samples);
      surface.prune();
    }
    doc::Layer merged = doc::Layer::create(lower.name, doc::LayerContent(std::move(surface)));
    merged.id = lower.id;
    merged.blend = lower.blend;
    d.remove(*upper_id);
    *doc::layer_at_mut(d.layers, low_path) = std::move(merged);
    active = lower.id;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply flatten_image(Session& s, const json&) {
  if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = s.edit("Flatten Image", [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
    auto surface = compose::flatten_to_surface(d, d.layer_format(), std::array<float, 3>{1.0f, 1.0f, 1.0f});
    if (!surface) return std::unexpected(failed(surface.error().message()));
    doc::Layer background = doc::Layer::create("Background", doc::LayerContent(std::move(*surface)));
    background.locks.transparency = true;
    background.locks.position = true;
    active = background.id;
    d.layers.clear();
    d.layers.push_back(std::move(background));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

}  // namespace quorvantis::engine::commands
