#include "quorvantis/engine/routines.h"

#include <array>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/doc/path_params.h"
#include "quorvantis/engine/adjust_params.h"
#include "quorvantis/engine/canvas_geom.h"
#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/content_transform.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::commands {

using json = base::json::Value;
using doc::ContentKind;

std::string_view kind_name(ContentKind kind) {
  switch (kind) {
    case ContentKind::Raster:
      return "Pixel";
    case ContentKind::Group:
      return "Group";
    case ContentKind::Adjustment:
      return "Adjustment";
    case ContentKind::Fill:
      return "Fill";
    case ContentKind::Text:
      return "Type";
    case ContentKind::Shape:
      return "Shape";
    case ContentKind::Smart:
      return "Smart Object";
  }
  return "Pixel";
}

std::string_view kind_article(ContentKind kind) { return kind == ContentKind::Adjustment ? "an" : "a"; }

bool is_mask_target(const json& params) {
  if (!params.is_object()) return false;
  auto it = params.find("target");
  return it != params.end() && it->is_string() && it->get_ref<const std::string&>() == "mask";
}

std::expected<raster::Surface*, EngineError> paint_surface(doc::Document& document, doc::LayerId id,
                                                           const json& params) {
  const bool mask = is_mask_target(params);
  if (!mask) {
    auto path = document.path_of(id);
    if (!path) return std::unexpected(EngineError::NoSuchLayer{id});
    const doc::Locks locks = document.locks_at(*path);
    if (locks.pixels || locks.all)
      return std::unexpected(failed(fmt::format("Could not complete your request because the layer \"{}\" is locked",
                                                document.layer(id)->name)));
  }
  doc::Layer* layer = document.layer_mut(id);
  if (!layer) return std::unexpected(EngineError::NoSuchLayer{id});
  if (mask) {
    if (!layer->mask) return std::unexpected(failed("layer has no mask"));
    return &layer->mask->surface;
  }
  if (auto* s = std::get_if<raster::Surface>(&layer->content)) return s;
  return std::unexpected(failed("not a pixel layer"));
}

namespace {

// Paintable whatever the active layer: an alpha or spot channel is
// targeted, or the quick mask is on with the composite targeted.
bool channel_targeted(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return false;
  const doc::Document& d = *st->document();
  const ChannelTarget& t = st->channel_view.target;
  if (d.quick_mask && t.kind == ChannelTargetKind::Composite) return true;
  return t.kind == ChannelTargetKind::Alpha && t.index < d.channels.size();
}

Enabled layer_test(const Session& session, bool mask_suffices) {
  if (channel_targeted(session)) return {};
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(std::move(l.error()));
  const ContentKind k = (*l)->kind();
  if (k == ContentKind::Raster) return {};
  if (mask_suffices) {
    if ((*l)->mask) return {};
    return std::unexpected(fmt::format("active layer is {} {} layer without a mask", kind_article(k), kind_name(k)));
  }
  return std::unexpected(fmt::format("active layer is {} {} layer, not a pixel layer", kind_article(k), kind_name(k)));
}

}  // namespace

Enabled has_paintable(const Session& session) { return layer_test(session, true); }
Enabled has_pixel_or_channel(const Session& session) { return layer_test(session, false); }

std::optional<doc::LayerMask> selection_mask(const doc::Document& document) {
  if (!document.selection) return std::nullopt;
  doc::LayerMask m;
  m.surface = *document.selection;
  m.enabled = true;
  m.linked = true;
  m.density = 1.0f;
  m.feather = 0.0f;
  return m;
}

std::expected<void, EngineError> mask_new_layer(const doc::Document& document, doc::Layer& layer, const json& params,
                                                std::string_view id) {
  const auto it = params.is_object() ? params.find("path") : params.end();
  if (!params.is_object() || it == params.end() || it->is_null()) {
    layer.mask = selection_mask(document);
    return {};
  }
  doc::vector::Path path;
  if (it->is_string()) {
    const std::string& name = it->get_ref<const std::string&>();
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.empty() || name == "Work Path" || lower == "work") {
      if (!document.work_path) return std::unexpected(invalid_params(id, "no work path"));
      path = *document.work_path;
    } else {
      auto saved = std::find_if(document.paths.begin(), document.paths.end(),
                                [&](const doc::vector::NamedPath& p) { return p.name == name; });
      if (saved == document.paths.end()) return std::unexpected(invalid_params(id, fmt::format("no path named \"{}\"", name)));
      path = saved->path;
    }
  } else {
    auto parsed = doc::vector::path_from_params(*it);
    if (!parsed) return std::unexpected(invalid_params(id, std::move(parsed.error())));
    path = std::move(*parsed);
  }
  layer.vector_mask = doc::vector::VectorMask{std::move(path), true, true, 1.0f, 0.0f};
  return {};
}

void background_to_layer_for_mask(std::vector<doc::Layer>& top_level, doc::LayerId id) {
  if (top_level.empty()) return;
  doc::Layer& bottom = top_level.front();
  if (bottom.id != id || bottom.kind() != doc::ContentKind::Raster || bottom.name != "Background" ||
      !bottom.locks.transparency || !bottom.locks.position)
    return;
  bottom.name = "Layer 0";
  bottom.locks.transparency = false;
  bottom.locks.position = false;
}

Reply set_mask(Session& session, const json& params, std::string_view label, std::optional<doc::LayerMask> mask) {
  auto id = layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    if (!d.layer(*id)) return std::unexpected(EngineError::NoSuchLayer{*id});
    if (mask) background_to_layer_for_mask(d.layers, *id);
    d.layer_mut(*id)->mask = mask;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json();
}

Reply set_clipped(Session& session, const json& params, bool clip) {
  std::vector<doc::LayerId> layers;
  if (params.is_object() && params.contains("layer")) {
    auto id = layer_param(session, params);
    if (!id) return std::unexpected(std::move(id.error()));
    layers.push_back(*id);
  } else {
    if (const DocState* st = session.active_state()) layers = st->selected_layers();
    if (clip && layers.size() > 1) layers.erase(layers.begin());
    if (layers.empty()) {
      auto id = layer_param(session, params);
      if (!id) return std::unexpected(std::move(id.error()));
      layers.push_back(*id);
    }
  }
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit(clip ? "Create Clipping Mask" : "Release Clipping Mask",
                        [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
                          for (doc::LayerId id : layers) {
                            doc::Layer* l = d.layer_mut(id);
                            if (!l) return std::unexpected(EngineError::NoSuchLayer{id});
                            l->clipped = clip;
                          }
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  json ids = json::array();
  for (doc::LayerId id : layers) ids.push_back(id.value);
  return json{{"layers", std::move(ids)}};
}

std::expected<doc::Layer, EngineError> layer_copy(const doc::Document& document, doc::LayerId id) {
  const doc::Layer* source = document.layer(id);
  if (!source) return std::unexpected(EngineError::NoSuchLayer{id});
  doc::Layer copy = *source;
  copy.reassign_ids();
  copy.name = document.copy_name(source->name);
  const bool background = source->name == "Background" && !document.layers.empty() &&
                          document.layers.front().id == id && source->locks.transparency;
  if (background) copy.locks = doc::Locks{};
  return copy;
}

namespace {

// Everything translate_layer carries along, united; empty when nothing.
geom::Rect moved_extent(const doc::Layer& layer) {
  geom::Rect r;
  const auto add = [&](const raster::Surface& s) { r = r.union_(compose::bounds::content_bounds(s)); };
  if (layer.mask && layer.mask->linked) add(layer.mask->surface);
  if (const auto* s = std::get_if<raster::Surface>(&layer.content)) {
    add(*s);
  } else if (const doc::GroupContent* g = layer.group()) {
    if (g->artboard) r = r.union_(g->artboard->rect);
    for (const doc::Layer& child : g->children) r = r.union_(moved_extent(child));
  } else if (const auto* text = std::get_if<doc::TextLayer>(&layer.content)) {
    if (text->cache) add(*text->cache);
  } else if (const auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    if (smart->cache) add(*smart->cache);
    if (smart->filter_mask) add(smart->filter_mask->surface);
  }
  return r;
}

void shift_layer(doc::Layer& layer, std::int32_t dx, std::int32_t dy) {
  const auto move = [&](raster::Surface& s) { s = s.translated(dx, dy, compose::bounds::content_bounds(s)); };
  if (auto& ref = layer.effects.reference) {
    ref->first += dx;
    ref->second += dy;
  }
  if (layer.mask && layer.mask->linked) move(layer.mask->surface);
  if (auto* s = std::get_if<raster::Surface>(&layer.content)) {
    move(*s);
  } else if (doc::GroupContent* g = layer.group()) {
    if (g->artboard) g->artboard->rect = g->artboard->rect.offset(dx, dy);
    for (doc::Layer& child : g->children) shift_layer(child, dx, dy);
  } else if (auto* text = std::get_if<doc::TextLayer>(&layer.content)) {
    text->transform.m[4] += dx;
    text->transform.m[5] += dy;
    // A whole-pixel move renders the same glyphs one offset further.
    if (text->cache) move(*text->cache);
  } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    content_transform::shift_smart(*smart, dx, dy);
  }
}

}  // namespace

std::expected<void, EngineError> check_translation(const doc::Layer& layer, std::int32_t dx, std::int32_t dy,
                                                   std::string_view id) {
  const geom::Rect r = moved_extent(layer);
  if (r.is_empty()) return {};
  constexpr std::int64_t lo = INT32_MIN, hi = INT32_MAX;
  const auto outside = [&](std::int64_t a, std::int64_t b, std::int32_t d) {
    return (d != 0) && (a + d < lo || b + d > hi);
  };
  if (outside(r.x0, r.x1, dx))
    return std::unexpected(invalid_params(
        id, fmt::format("`dx` = {} would move layer \"{}\" outside the 32-bit coordinate range", dx, layer.name)));
  if (outside(r.y0, r.y1, dy))
    return std::unexpected(invalid_params(
        id, fmt::format("`dy` = {} would move layer \"{}\" outside the 32-bit coordinate range", dy, layer.name)));
  return {};
}

std::expected<void, EngineError> translate_layer(doc::Layer& layer, std::int32_t dx, std::int32_t dy,
                                                 std::string_view id) {
  if (auto r = check_translation(layer, dx, dy, id); !r) return r;
  shift_layer(layer, dx, dy);
  return {};
}

Reply arrange(Session& session, const json& params, std::int32_t step) {
  auto id = layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit("Arrange", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    const auto stuck = [] { return std::unexpected(failed("layer can't move further")); };
    if (step == 0) return stuck();
    const std::int32_t dir = step > 0 ? 1 : -1;
    if (!d.shift(*id, dir)) return stuck();
    if (step == kBringToFront || step == kSendToBack) {
      for (int moves = 1; moves < 10000 && d.shift(*id, dir); ++moves) {
      }
    } else {
      const std::int64_t count = std::abs(std::int64_t{step});
      for (std::int64_t i = 1; i < count && d.shift(*id, dir); ++i) {
      }
    }
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json();
}

Reply turn(Session& session, std::string_view label, pixels::Turn turn) {
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    const std::uint32_t w = d.size.width, h = d.size.height;
    const auto side = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
    const pixels::PixelMap map{turn, side(w), side(h)};
    const auto remap = [&](raster::Surface& s) { s = pixels::remap_surface(s, map); };
    canvas_geom::remap_pixels(d.layers, map);
    for (doc::AlphaChannel& c : d.channels) remap(c.surface);
    if (d.quick_mask) remap(d.quick_mask->surface);
    if (d.selection) remap(*d.selection);

    const geom::Affine m = canvas_geom::turn_matrix(turn, w, h);
    if (turn == pixels::Turn::Rotate90Cw || turn == pixels::Turn::Rotate90Ccw) d.size = geom::Size{h, w};
    for (doc::Layer& l : d.layers) canvas_geom::transform_layer_geometry(l, m, true, d.resolution_dpi);
    canvas_geom::transform_doc_marks(d, m);
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json();
}

Reply destructive_adjust(Session& session, std::string_view label, const doc::adjust::Adjustment& adjustment,
                         const json& params) {
  using color::ColorMode;
  const bool mask = is_mask_target(params);
  const channel_cmds::CommandTarget target = channel_cmds::target_of(params);
  const bool pixels_target = std::holds_alternative<channel_cmds::Pixels>(target);

  std::optional<doc::LayerId> id;
  if (mask || pixels_target) {
    auto l = layer_param(session, json());
    if (!l) return std::unexpected(std::move(l.error()));
    id = *l;
  }
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});

  auto r = session.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    const std::optional<raster::Surface> selection = d.selection;
    const raster::Surface* coverage = selection ? &*selection : nullptr;
    if (mask) {
      doc::Layer* layer = d.layer_mut(*id);
      if (!layer) return std::unexpected(EngineError::NoSuchLayer{*id});
      if (!layer->mask) return std::unexpected(failed("layer has no mask"));
      raster::Surface& m = layer->mask->surface;
      if (!selection) {
        const raster::Surface lone = raster::Surface::with_default(m.format(), m.default_pixel());
        const std::vector<float> fill = pixels::adjusted(lone, geom::Rect{0, 0, 1, 1}, adjustment, nullptr,
                                                         ColorMode::Grayscale);
        raster::Surface fresh = raster::Surface::with_default(m.format(), fill);
        const geom::Rect tiles = m.tile_bounds();
        if (!tiles.is_empty())
          fresh.write_region(tiles, pixels::adjusted(m, tiles, adjustment, nullptr, ColorMode::Grayscale));
        fresh.prune();
        m = std::move(fresh);
      } else {
        const geom::Rect area = compose::bounds::content_bounds(*selection);
        if (!area.is_empty()) m.write_region(area, pixels::adjusted(m, area, adjustment, coverage, ColorMode::Grayscale));
        m.prune();
      }
      return {};
    }
    if (pixels_target) {
      auto s = paint_surface(d, *id, json());
      if (!s) return std::unexpected(std::move(s.error()));
      pixels::adjust_surface(**s, adjustment, coverage, d.mode);
      return {};
    }
    auto s = channel_cmds::channel_surface_for_filter(d, params);
    if (!s) return std::unexpected(std::move(s.error()));
    if (*s) {
      pixels::adjust_surface(**s, adjustment, coverage, ColorMode::Grayscale);
      (*s)->prune();
    }
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json();
}

doc::adjust::Adjustment adjustment_from_params(std::string_view kind, const json& params) {
  if (auto a = adjust_params::from_params(kind, params, nullptr, color::ColorMode::Rgb)) return std::move(*a);
  if (auto a = adjust_params::from_params(kind, json::object(), nullptr, color::ColorMode::Rgb)) return std::move(*a);
  return doc::adjust::Invert{};
}

}  // namespace quorvantis::engine::commands
