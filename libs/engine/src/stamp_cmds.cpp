// Stamp Down and Stamp Visible: layers merged into pixels by the
// compositor while the source layers stay.

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::stamp_cmds {

using json = base::json::Value;

namespace {

std::expected<void, EngineError> check_params(std::string_view id, const json& params) {
  if (!params.is_null() && !params.is_object()) return std::unexpected(invalid_params(id, "expected an object"));
  return {};
}

}  // namespace

Enabled has_doc(const Session& session) {
  if (!session.active_state()) return std::unexpected(std::string("no document"));
  return {};
}

Enabled has_layer(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document"));
  if (!st->active || !st->document()->layer(*st->active)) return std::unexpected(std::string("no active layer"));
  return {};
}

std::expected<doc::Layer, EngineError> stamp_layer(const doc::Document& document, std::string name) {
  auto surface = compose::flatten_to_surface(document, document.layer_format(), std::nullopt);
  if (!surface) return std::unexpected(failed(surface.error().message()));
  surface->prune();
  return doc::Layer::create(std::move(name), doc::LayerContent(std::move(*surface)));
}

Reply stamp_down(Session& session, const json& params) {
  if (auto ok = check_params("layer.stampDown", params); !ok) return std::unexpected(std::move(ok.error()));
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const std::vector<doc::LayerId> selected = st->selected_layers();

  if (selected.size() > 1) {
    doc::LayerId stamped_id;
    auto r = session.edit(
        "Stamp Layers", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
          const std::vector<doc::LayerId> top = layer_multi_cmds::top_level(d, selected);
          if (top.empty()) return std::unexpected(failed("no layers selected"));
          doc::Document scratch = d;
          scratch.layers.clear();
          for (doc::LayerId id : top)
            if (const doc::Layer* l = d.layer(id); l && l->visible) scratch.layers.push_back(*l);
          if (scratch.layers.empty()) return std::unexpected(failed("the selected layers are all hidden"));
          const doc::Layer* highest = d.layer(top.back());
          auto stamped = stamp_layer(scratch, fmt::format("{} (merged)", highest ? highest->name : "Layer"));
          if (!stamped) return std::unexpected(std::move(stamped.error()));
          stamped_id = stamped->id;
          d.insert_above(top.back(), std::move(*stamped));
          return {};
        });
    if (!r) return std::unexpected(std::move(r.error()));
    layer_multi_cmds::reselect(session, {stamped_id}, stamped_id);
    return json{{"layer", stamped_id.value}};
  }

  if (!st->active) return std::unexpected(failed("no active layer"));
  const doc::LayerId active_id = *st->active;
  auto r = session.edit("Stamp Down",
                        [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
                          const std::optional<doc::IndexPath> path = d.path_of(active_id);
                          if (!path) return std::unexpected(EngineError::NoSuchLayer{active_id});
                          std::vector<doc::Layer>* list = layer_detail::owning_list(d.layers, *path);
                          if (!list || path->back() == 0)
                            return std::unexpected(failed("there is no layer below to stamp into"));
                          const std::size_t below_at = path->back() - 1;
                          const doc::Layer& below = (*list)[below_at];
                          if (below.kind() != doc::ContentKind::Raster)
                            return std::unexpected(failed("the layer below is not a pixel layer"));
                          const doc::Locks locks = d.effective_locks(below.id);
                          if (locks.pixels || locks.all) return std::unexpected(failed("the layer below is locked"));
                          const doc::Layer& active = (*list)[path->back()];
                          if (!active.visible) return std::unexpected(failed("the layer is hidden"));

                          doc::Document scratch = d;
                          scratch.layers.clear();
                          scratch.layers.push_back(below);
                          scratch.layers.back().visible = true;
                          scratch.layers.push_back(active);
                          auto surface = compose::flatten_to_surface(scratch, d.layer_format(), std::nullopt);
                          if (!surface) return std::unexpected(failed(surface.error().message()));
                          surface->prune();

                          doc::Layer merged = doc::Layer::create(below.name, doc::LayerContent(std::move(*surface)));
                          merged.id = below.id;
                          merged.visible = below.visible;
                          merged.locks = below.locks;
                          merged.blend = below.blend;
                          (*list)[below_at] = std::move(merged);
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"layer", active_id.value}};
}

Reply stamp_visible(Session& session, const json& params) {
  if (auto ok = check_params("layer.stampVisible", params); !ok) return std::unexpected(std::move(ok.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  doc::LayerId stamped_id;
  auto r = session.edit("Stamp Visible",
                        [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
                          bool any = false;
                          std::vector<bool> shown;  // by depth: the enclosing groups all visible
                          for (const doc::WalkEntry& e : d.walk()) {
                            shown.resize(e.depth);
                            const bool parent_shown = e.depth == 0 || shown[e.depth - 1];
                            const bool here = parent_shown && e.layer->visible;
                            if (here && e.layer->kind() != doc::ContentKind::Group) any = true;
                            shown.push_back(here);
                          }
                          if (!any) return std::unexpected(failed("there are no visible layers to stamp"));
                          auto stamped = stamp_layer(d, d.next_layer_name("Layer"));
                          if (!stamped) return std::unexpected(std::move(stamped.error()));
                          stamped_id = stamped->id;
                          d.insert_above(active && d.path_of(*active) ? active : std::nullopt, std::move(*stamped));
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  layer_multi_cmds::reselect(session, {stamped_id}, stamped_id);
  return json{{"layer", stamped_id.value}};
}

}  // namespace quorvantis::engine::stamp_cmds
