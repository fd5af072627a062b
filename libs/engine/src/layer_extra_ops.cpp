// The extra table's operations that change which layers exist or show:
// visibility and Show Only, clean-up, mask flags, styles, rasterizing,
// ungrouping, the Background layer, Reselect, and the commands composed of
// other commands (transform presets, Paste Into, Reveal All).

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/content_transform.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/engine/layer_menu.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/selection.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::engine::extra_cmds {

using json = base::json::Value;
using layer_detail::member;

namespace {

void visit_all(std::vector<doc::Layer>& layers, const std::function<void(doc::Layer&)>& fn) {
  for (doc::Layer& l : layers) {
    fn(l);
    if (doc::GroupContent* g = l.group()) visit_all(g->children, fn);
  }
}

bool is_prefix(const doc::IndexPath& a, const doc::IndexPath& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Runs a command made of several dispatched steps; when it fails, the
// active document is put back as it was before the first step.
Reply whole_or_nothing(Session& session, const std::function<Reply()>& steps) {
  DocState* st = session.active_state();
  if (!st) return steps();
  const doc::DocId id = st->document()->id;
  auto tally = std::move(st->history.tiles);
  st->history.tiles.reset();
  DocState saved = *st;
  st->history.tiles = std::move(tally);
  Reply r = steps();
  if (!r)
    for (DocState& d : session.docs)
      if (d.document()->id == id) {
        d = std::move(saved);
        break;
      }
  return r;
}

std::string keyed(const Session& session, std::string_view base) {
  const DocState* st = session.active_state();
  return fmt::format("{}#{}", base, st ? st->revision : 0);
}

}  // namespace

// ---- visibility and clean-up ----

bool shown_alone(const std::vector<doc::Layer>& layers, const doc::IndexPath& path) {
  const auto check = [&](const auto& self, const std::vector<doc::Layer>& list, doc::IndexPath& at) -> bool {
    for (std::size_t i = 0; i < list.size(); ++i) {
      at.push_back(i);
      const doc::Layer& l = list[i];
      bool ok = true;
      if (is_prefix(at, path)) {
        ok = l.visible;
        if (ok && at.size() < path.size())
          if (const doc::GroupContent* g = l.group()) ok = self(self, g->children, at);
      } else {
        ok = !l.visible;
        if (ok && !is_prefix(path, at))
          if (const doc::GroupContent* g = l.group()) ok = self(self, g->children, at);
      }
      at.pop_back();
      if (!ok) return false;
    }
    return true;
  };
  doc::IndexPath at;
  return check(check, layers, at);
}

bool is_empty_layer(const doc::Layer& layer) {
  switch (layer.kind()) {
    case doc::ContentKind::Raster:
      return std::get<raster::Surface>(layer.content).content_bounds().is_empty() && !layer.mask &&
             layer.effects.items.empty();
    case doc::ContentKind::Group:
      return std::all_of(layer.group()->children.begin(), layer.group()->children.end(),
                         [](const doc::Layer& c) { return is_empty_layer(c); });
    default:
      return false;
  }
}

Reply set_visible(Session& session, const json& params, bool visible) {
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  if (!member(params, "layer") && session.active_state()->selected_layers().size() > 1)
    return layer_multi_cmds::set_visible_selected(session, visible);
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  auto r = session.edit(visible ? "Show Layer" : "Hide Layer",
                        [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
                          doc::Layer* l = d.layer_mut(*id);
                          if (!l) return std::unexpected(EngineError::NoSuchLayer{*id});
                          l->visible = visible;
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply show_only(Session& session, const json& params) {
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const doc::Document& now = *st->document();
  const std::optional<doc::IndexPath> path = now.path_of(*id);
  if (!path) return std::unexpected(EngineError::NoSuchLayer{*id});

  std::optional<ShowOnlyMemory> memory = st->show_only;
  if (memory) {
    const std::optional<doc::IndexPath> p = now.path_of(memory->layer);
    if (!p || !shown_alone(now.layers, *p)) memory.reset();
  }

  if (shown_alone(now.layers, *path)) {
    auto r = session.edit("Show Layers",
                          [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
                            if (!memory) {
                              visit_all(d.layers, [](doc::Layer& l) { l.visible = true; });
                              return {};
                            }
                            for (const auto& [lid, flag] : memory->saved)
                              if (doc::Layer* l = d.layer_mut(lid)) l->visible = flag;
                            return {};
                          });
    if (!r) return std::unexpected(std::move(r.error()));
    session.active_state()->show_only.reset();
    return json{{"shownAlone", false}};
  }

  std::vector<std::pair<doc::LayerId, bool>> saved;
  if (memory) {
    saved = memory->saved;
  } else {
    for (const doc::WalkEntry& e : now.walk()) saved.emplace_back(e.layer->id, e.layer->visible);
  }
  auto r = session.edit(
      "Show Only This Layer", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
        const auto mark = [&](const auto& self, std::vector<doc::Layer>& list, doc::IndexPath& at) -> void {
          for (std::size_t i = 0; i < list.size(); ++i) {
            at.push_back(i);
            doc::Layer& l = list[i];
            if (is_prefix(at, *path)) {
              l.visible = true;
              if (at.size() < path->size())
                if (doc::GroupContent* g = l.group()) self(self, g->children, at);
            } else {
              l.visible = false;
              if (doc::GroupContent* g = l.group()) self(self, g->children, at);
            }
            at.pop_back();
          }
        };
        doc::IndexPath at;
        mark(mark, d.layers, at);
        return {};
      });
  if (!r) return std::unexpected(std::move(r.error()));
  session.active_state()->show_only = ShowOnlyMemory{*id, std::move(saved)};
  return json{{"shownAlone", true}};
}

void set_all_effects(doc::Document& document, bool enabled) {
  visit_all(document.layers, [&](doc::Layer& l) {
    if (!l.effects.items.empty()) l.effects.enabled = enabled;
  });
}

Reply toggle_mask(Session& session, const json& params, std::string_view key) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const bool enabled_key = key == "enabled";
  const doc::Layer* now = st->document()->layer(*id);
  if (!now || !now->mask) return std::unexpected(failed("the layer has no layer mask"));
  const json* given = member(params, key);
  const bool current = enabled_key ? now->mask->enabled : now->mask->linked;
  const bool value = given && given->is_boolean() ? given->get<bool>() : !current;
  const std::string_view label = enabled_key ? (value ? "Enable Layer Mask" : "Disable Layer Mask")
                                             : (value ? "Link Layer Mask" : "Unlink Layer Mask");
  auto r = session.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc::Layer* l = d.layer_mut(*id);
    if (!l || !l->mask) return std::unexpected(failed("the layer has no layer mask"));
    (enabled_key ? l->mask->enabled : l->mask->linked) = value;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{std::string(key), value}};
}

Reply delete_where(Session& session, std::string_view label, const std::function<bool(const doc::Layer&)>& test) {
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  std::uint64_t count = 0;
  auto r = session.edit(
      label, [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
        const auto prune = [&](const auto& self, std::vector<doc::Layer>& list) -> void {
          const auto gone = std::remove_if(list.begin(), list.end(), [&](const doc::Layer& l) { return test(l); });
          count += static_cast<std::uint64_t>(list.end() - gone);
          list.erase(gone, list.end());
          for (doc::Layer& l : list)
            if (doc::GroupContent* g = l.group()) self(self, g->children);
        };
        prune(prune, d.layers);
        if (d.layers.empty()) return std::unexpected(failed("a document must keep at least one layer"));
        if (!active || !d.path_of(*active)) active = d.layers.back().id;
        return {};
      });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"deleted", count}};
}

// ---- rasterize ----

namespace {

std::optional<std::string_view> kind_word(doc::ContentKind kind) {
  switch (kind) {
    case doc::ContentKind::Fill:
      return "fill";
    case doc::ContentKind::Text:
      return "type";
    case doc::ContentKind::Shape:
      return "shape";
    case doc::ContentKind::Smart:
      return "smart";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::expected<bool, EngineError> rasterize_one(Session& session, doc::LayerId id, std::optional<std::string_view> kind,
                                               const std::string& coalesce) {
  const DocState* st = session.active_state();
  if (!st) return false;
  const doc::Layer* found = st->document()->layer(id);
  if (!found) return false;
  const std::optional<std::string_view> word = kind_word(found->kind());
  if (!word || (kind && *kind != *word)) return false;
  if (*word == "type" || *word == "shape") {
    const json p{{"layer", id.value}, {"coalesce", coalesce}};
    auto r = session.execute(*word == "type" ? "type.rasterize" : "layer.rasterize.shape", p);
    if (!r) return std::unexpected(std::move(r.error()));
    return true;
  }
  const std::string_view label = *word == "fill" ? "Rasterize Fill Content" : "Rasterize Smart Object";
  session.coalesce = coalesce;
  auto r = session.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc::Layer* l = d.layer_mut(id);
    if (!l) return std::unexpected(EngineError::NoSuchLayer{id});
    doc::Layer plain = *l;
    plain.mask.reset();
    plain.vector_mask.reset();
    plain.effects.items.clear();
    plain.opacity = 1.0f;
    plain.fill_opacity = 1.0f;
    plain.blend = color::blend::BlendMode::Normal;
    plain.clipped = false;
    plain.visible = true;
    const geom::Rect canvas = layer_detail::canvas_rect(d.size);
    const color::PixelFormat format = d.layer_format();
    raster::Surface out = raster::Surface::create(format);
    if (!canvas.is_empty()) {
      auto rendered = compose::render_layer(plain, canvas, compose::RenderModes::of(d));
      if (!rendered) return std::unexpected(failed(rendered.error().message()));
      layer_menu_cmds::write_rgba(out, canvas,
                                  std::span<const raster::Rgba>(rendered->pixels.data(), rendered->pixels.size()));
      out.prune();
    }
    l->content = std::move(out);
    l->fill_cache.reset();
    return {};
  });
  session.coalesce.reset();
  if (!r) return std::unexpected(std::move(r.error()));
  return true;
}

Reply rasterize(Session& session, const json& params, std::optional<std::string_view> kind) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  auto done = rasterize_one(session, *id, kind, keyed(session, "rasterize"));
  if (!done) return std::unexpected(std::move(done.error()));
  if (*done) return json{{"layer", id->value}};
  if (kind) return std::unexpected(failed(fmt::format("the layer is not a {} layer", *kind)));
  return std::unexpected(failed("the layer has nothing to rasterize"));
}

Reply rasterize_all(Session& session, const json&) {
  std::vector<doc::LayerId> ids;
  if (const DocState* st = session.active_state())
    for (const doc::WalkEntry& e : st->document()->walk()) ids.push_back(e.layer->id);
  const std::string key = keyed(session, "rasterizeAll");
  return whole_or_nothing(session, [&]() -> Reply {
    std::uint64_t count = 0;
    for (doc::LayerId id : ids) {
      auto done = rasterize_one(session, id, std::nullopt, key);
      if (!done) return std::unexpected(std::move(done.error()));
      if (*done) ++count;
    }
    return json{{"rasterized", count}};
  });
}

// ---- groups, styles and the Background layer ----

bool is_background(const doc::Layer& layer) {
  return layer.name == "Background" && layer.locks.transparency && layer.locks.position &&
         layer.kind() == doc::ContentKind::Raster;
}

Reply ungroup(Session& session, const json& params) {
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  auto r = session.edit(
      "Ungroup Layers", [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
        const std::optional<doc::IndexPath> path = d.path_of(*id);
        if (!path) return std::unexpected(EngineError::NoSuchLayer{*id});
        std::vector<doc::Layer>* list = layer_detail::owning_list(d.layers, *path);
        doc::Layer& group = (*list)[path->back()];
        if (!group.group()) return std::unexpected(failed("the active layer is not a group"));
        std::vector<doc::Layer> children = std::move(group.group()->children);
        const auto at = list->begin() + static_cast<std::ptrdiff_t>(path->back());
        list->erase(at);
        const std::optional<doc::LayerId> top = children.empty() ? std::nullopt : std::optional(children.back().id);
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(path->back()),
                     std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
        if (top)
          active = top;
        else
          active = d.layers.empty() ? std::nullopt : std::optional(d.layers.back().id);
        return {};
      });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply layer_from_background(Session& session, const json&) {
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  doc::LayerId id;
  auto r = session.edit("Layer From Background",
                        [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
                          if (d.layers.empty() || !is_background(d.layers.front()))
                            return std::unexpected(failed("the document has no Background layer"));
                          id = d.layers.front().id;
                          commands::background_to_layer_for_mask(d.layers, id);
                          active = id;
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"layer", id.value}};
}

Reply copy_layer_style(Session& session, const json& params) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = session.active_state();
  const doc::Layer* l = st ? st->document()->layer(*id) : nullptr;
  if (!l) return std::unexpected(EngineError::NoSuchLayer{*id});
  session.copied_style = CopiedStyle{l->effects, l->blend, l->fill_opacity, l->advanced};
  return json(nullptr);
}

Reply paste_layer_style(Session& session, const json& params) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!session.copied_style) return std::unexpected(failed("no layer style has been copied"));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  const CopiedStyle style = *session.copied_style;
  auto r = session.edit("Paste Layer Style",
                        [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
                          doc::Layer* l = d.layer_mut(*id);
                          if (!l) return std::unexpected(EngineError::NoSuchLayer{*id});
                          l->effects = style.effects;
                          l->blend = style.blend;
                          l->fill_opacity = style.fill_opacity;
                          l->advanced = style.advanced;
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

// ---- Reselect ----

std::optional<raster::Surface> reselect_target(const Session& session) {
  const DocState* st = session.active_state();
  if (!st || st->document()->selection) return std::nullopt;
  const auto& states = st->history.undo_states;
  for (auto it = states.rbegin(); it != states.rend(); ++it)
    if (it->document && it->document->selection) return *it->document->selection;
  return std::nullopt;
}

Reply reselect(Session& session, const json&) {
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  std::optional<raster::Surface> target = reselect_target(session);
  if (!target) return std::unexpected(failed("there is no selection to restore"));
  auto r =
      session.edit("Reselect", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
        d.selection = std::move(*target);
        return {};
      });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"selected", true}};
}

// ---- composed commands ----

Reply transform_preset(Session& session, std::string_view name) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  if (!st->active) return std::unexpected(failed("no active layer"));
  const doc::Document& d = *st->document();
  const doc::Layer* layer = d.layer(*st->active);
  if (!layer) return std::unexpected(EngineError::NoSuchLayer{*st->active});
  const geom::Rect b = content_transform::transform_bounds(d, *layer);
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return std::unexpected(failed("nothing to transform"));
  const double x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
  const double cx = (x0 + x1) * 0.5, cy = (y0 + y1) * 0.5;
  std::array<double, 6> m;
  if (name == "rotate180")
    m = {-1, 0, 0, -1, x0 + x1, y0 + y1};
  else if (name == "rotate90Cw")
    m = {0, 1, -1, 0, std::round(cx + cy), std::round(cy - cx)};
  else if (name == "rotate90Ccw")
    m = {0, -1, 1, 0, std::round(cx - cy), std::round(cx + cy)};
  else if (name == "flipHorizontal")
    m = {-1, 0, 0, 1, x0 + x1, 0};
  else
    m = {1, 0, 0, -1, 0, y0 + y1};
  const json params{{"layer", layer->id.value}, {"matrix", m}, {"interpolation", "nearest"}};
  return session.execute("edit.transform", params);
}

Reply paste_into(Session& session, const json& params, bool outside) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& d = *st->document();
  if (!d.selection) return std::unexpected(failed("Paste Into needs a selection"));
  const raster::Surface selection = *d.selection;
  const geom::Rect b = selection.content_bounds();
  raster::Surface mask = selection;
  if (outside) {
    geom::Rect c = b.intersect(layer_detail::canvas_rect(d.size));
    std::vector<float> v = selection::mask_from_surface(selection, c);
    for (float& x : v) x = 1.0f - x;
    const color::PixelFormat gray{color::ColorMode::Grayscale, color::SampleType::U8, false};
    const float one = 1.0f;
    mask = raster::Surface::with_default(gray, std::span(&one, 1));
    if (!c.is_empty()) mask.write_region(c, v);
  }
  json paste{{"center", {(std::int64_t{b.x0} + b.x1) * 0.5, (std::int64_t{b.y0} + b.y1) * 0.5}}};
  if (const json* c = member(params, "center")) paste["center"] = *c;
  const std::string_view label = outside ? "Paste Outside" : "Paste Into";
  if (!std::holds_alternative<channel_cmds::Pixels>(channel_cmds::target_of(params)))
    // Pasting luminosity into a mask or channel belongs to the clipboard
    // commands, which this build does not have yet.
    return std::unexpected(failed("pasting into a mask or channel is not part of this build yet"));

  const std::string key = keyed(session, "pasteInto");
  paste["coalesce"] = key;
  paste["target"] = "pixels";
  return whole_or_nothing(session, [&]() -> Reply {
    Reply pasted = session.execute("edit.paste", paste);
    if (!pasted) return pasted;
    auto id = commands::layer_param(session, json::object());
    if (!id) return std::unexpected(std::move(id.error()));
    if (auto r = session.execute("layer.layerMask.revealAll", json{{"layer", id->value}, {"coalesce", key}}); !r)
      return r;
    session.coalesce = key;
    auto r =
        session.edit(label, [&](doc::Document& doc, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
          doc::Layer* l = doc.layer_mut(*id);
          if (!l) return std::unexpected(EngineError::NoSuchLayer{*id});
          l->mask = doc::LayerMask{mask, true, false, 1.0f, 0.0f};
          return {};
        });
    session.coalesce.reset();
    if (!r) return std::unexpected(std::move(r.error()));
    // The paste, the mask and its reveal are one step, named for the whole.
    session.active_state()->history.set_current_label(label);
    return pasted;
  });
}

geom::Rect reveal_all_bounds(const doc::Document& document) {
  geom::Rect out = layer_detail::canvas_rect(document.size);
  for (const doc::WalkEntry& e : document.walk()) {
    const doc::ContentKind k = e.layer->kind();
    if (k == doc::ContentKind::Group || k == doc::ContentKind::Adjustment || k == doc::ContentKind::Fill) continue;
    if (const raster::Surface* s = e.layer->surface()) out = out.union_(s->content_bounds());
  }
  return out;
}

Reply reveal_all(Session& session, const json&) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& d = *st->document();
  const geom::Rect b = reveal_all_bounds(d);
  if (b == layer_detail::canvas_rect(d.size)) return json{{"changed", false}};
  // 64 bits: layers near both ends of the coordinate range overflow 32.
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{b.x1} - b.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t{b.y1} - b.y0, 0);
  constexpr std::int64_t kMaxSide = 300000;
  if (w > kMaxSide || h > kMaxSide)
    return std::unexpected(
        failed(fmt::format("Reveal All would make the canvas {} × {} pixels; at most 300000 per side", w, h)));
  const json crop{{"x", b.x0}, {"y", b.y0}, {"width", w}, {"height", h}, {"deleteCroppedPixels", false}};
  return whole_or_nothing(session, [&]() -> Reply {
    if (auto r = session.execute("image.crop", crop); !r) return r;
    return json{{"changed", true}};
  });
}

}  // namespace quorvantis::engine::extra_cmds
