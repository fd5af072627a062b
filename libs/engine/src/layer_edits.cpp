// Editing several selected layers at once: grouping, duplicating,
// deleting, links, locks, names, visibility, merging and reversing. Each is
// one history step; locks are consulted only where a command says so.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::layer_multi_cmds {

using json = base::json::Value;
using namespace layer_detail;

namespace {

constexpr std::size_t kMaxGroupDepth = 100;




EngineError too_deep(std::string_view label) {
  return failed(fmt::format("{} would nest layers deeper than {} groups", label, kMaxGroupDepth));
}

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim(std::string_view text) {
  std::u32string cps = base::utf8::decode(text);
  std::size_t a = 0, b = cps.size();
  while (a < b && unicode_space(cps[a])) ++a;
  while (b > a && unicode_space(cps[b - 1])) --b;
  return base::utf8::encode(std::u32string_view(cps).substr(a, b - a));
}

}  // namespace

Reply group_layers(Session& session, const json& params) {
  constexpr std::string_view kLabel = "Group Layers";
  std::vector<doc::LayerId> layers;
  std::optional<doc::LayerId> given;
  if (const json* v = member(params, "layer"))
    if (auto n = commands::non_negative(*v)) given = doc::LayerId{*n};
  if (given) {
    layers = {*given};
  } else {
    layers = selected(session);
    if (layers.empty()) return std::unexpected(failed("no layer selected"));
  }
  std::optional<std::string> name;
  if (const json* v = member(params, "name"); v && v->is_string()) name = v->get<std::string>();
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  doc::LayerId group_id;
  auto r = session.edit(kLabel, [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
    const std::vector<doc::LayerId> top = top_level(d, layers);
    if (top.empty()) return std::unexpected(EngineError::NoSuchLayer{layers.front()});
    doc::GroupContent content;
    content.expanded = true;
    doc::Layer group = doc::Layer::create(name ? *name : d.next_layer_name("Group"), std::move(content));
    group.blend = color::blend::BlendMode::PassThrough;
    group_id = d.insert_above(top.back(), std::move(group));
    std::vector<doc::Layer> taken;
    for (doc::LayerId id : top) {
      auto l = d.remove(id);
      if (!l) return std::unexpected(EngineError::NoSuchLayer{id});
      taken.push_back(std::move(*l));
    }
    doc::Layer* g = d.layer_mut(group_id);
    if (!g) return std::unexpected(EngineError::NoSuchLayer{group_id});
    g->group()->children = std::move(taken);
    if (d.max_group_depth() > kMaxGroupDepth) return std::unexpected(too_deep(kLabel));
    active = group_id;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  reselect(session, {group_id}, group_id);
  return json{{"layer", group_id.value}};
}

Reply duplicate_selected(Session& session, bool in_place) {
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const std::vector<doc::LayerId> sel = st->selected_layers();
  const std::optional<doc::LayerId> previous_active = st->active;
  std::vector<doc::LayerId> copies;
  auto r = session.edit("Duplicate Layers",
                        [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
                          std::optional<doc::LayerId> copy_of_active;
                          for (doc::LayerId id : top_level(d, sel)) {
                            auto c = commands::layer_copy(d, id);
                            if (!c) return std::unexpected(std::move(c.error()));
                            const doc::LayerId cid = d.insert_above(id, std::move(*c));
                            if (!in_place)
                              if (auto p = artboard_cmds::place_copy(d, cid); !p) return p;
                            copies.push_back(cid);
                            if (previous_active == id) copy_of_active = cid;
                          }
                          if (copies.empty()) return std::unexpected(failed("no layer selected"));
                          active = copy_of_active ? copy_of_active : copies.back();
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  reselect(session, copies, session.active_state()->active);
  return json{{"layers", ids_json(copies)}};
}

Reply delete_selected(Session& session) {
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const std::vector<doc::LayerId> sel = st->selected_layers();
  auto r = session.edit("Delete Layers",
                        [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
                          const std::vector<doc::LayerId> top = top_level(d, sel);
                          // The follower: the nearest unselected layer before the first deleted one.
                          std::optional<doc::LayerId> follower;
                          if (!top.empty()) {
                            const std::vector<doc::WalkEntry> walk = d.walk();
                            auto first = std::find_if(walk.begin(), walk.end(),
                                                      [&](const doc::WalkEntry& e) { return e.layer->id == top.front(); });
                            for (auto it = first; it != walk.begin();) {
                              --it;
                              if (!contains(sel, it->layer->id)) {
                                follower = it->layer->id;
                                break;
                              }
                            }
                          }
                          for (doc::LayerId id : top)
                            if (!d.remove(id)) return std::unexpected(EngineError::NoSuchLayer{id});
                          if (d.layers.empty()) return std::unexpected(failed("a document must keep at least one layer"));
                          if (follower && d.layer(*follower))
                            active = follower;
                          else
                            active = d.layers.back().id;
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"deleted", sel.size()}};
}

Reply link_layers(Session& session, const json&) {
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const std::vector<doc::LayerId> sel = st->selected_layers();
  bool linked = true;
  auto r = session.edit("Link Layers", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    std::optional<std::uint64_t> common;
    bool one_group = !sel.empty();
    for (doc::LayerId id : sel) {
      const doc::Layer* l = d.layer(id);
      const std::optional<std::uint64_t> g = l ? l->link_group : std::nullopt;
      if (!g || (common && *common != *g)) one_group = false;
      if (g && !common) common = g;
    }
    std::optional<std::uint64_t> value;
    if (one_group) {
      linked = false;
    } else {
      value = d.unused_link_group();
      if (!value) return std::unexpected(bad("layer.linkLayers", "no free link group id is left"));
    }
    for (doc::LayerId id : sel) {
      doc::Layer* l = d.layer_mut(id);
      if (!l) return std::unexpected(EngineError::NoSuchLayer{id});
      l->link_group = value;
    }
    // A link group of one layer links nothing.
    std::unordered_map<std::uint64_t, std::size_t> members;
    for (const doc::WalkEntry& e : d.walk())
      if (e.layer->link_group) ++members[*e.layer->link_group];
    for (const doc::WalkEntry& e : d.walk())
      if (e.layer->link_group && members[*e.layer->link_group] == 1)
        d.layer_mut(e.layer->id)->link_group.reset();
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"linked", linked}};
}

Reply lock_layers(Session& session, const json& params) {
  const std::vector<doc::LayerId> sel = selected(session);
  using Flag = bool doc::Locks::*;
  static constexpr std::array<std::pair<std::string_view, Flag>, 5> kFlags{{{"transparency", &doc::Locks::transparency},
                                                                            {"pixels", &doc::Locks::pixels},
                                                                            {"position", &doc::Locks::position},
                                                                            {"artboard", &doc::Locks::artboard},
                                                                            {"all", &doc::Locks::all}}};
  std::vector<std::pair<Flag, bool>> changes;
  for (const auto& [key, flag] : kFlags)
    if (const json* v = member(params, key); v && v->is_boolean()) changes.emplace_back(flag, v->get<bool>());
  const DocState* st = session.active_state();
  if (changes.empty()) {
    bool all_locked = st != nullptr;
    for (doc::LayerId id : sel) {
      const doc::Layer* l = st->document()->layer(id);
      if (!l || !l->locks.all) all_locked = false;
    }
    changes.emplace_back(&doc::Locks::all, !all_locked);
  }
  if (!st) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit("Lock Layers", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    for (doc::LayerId id : sel) {
      doc::Layer* l = d.layer_mut(id);
      if (!l) return std::unexpected(EngineError::NoSuchLayer{id});
      for (const auto& [flag, value] : changes) l->locks.*flag = value;
    }
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"layers", sel.size()}};
}

Reply rename_layer(Session& session, const json& params) {
  constexpr std::string_view kId = "layer.renameLayer";
  const json* v = member(params, "name");
  const std::string name = v && v->is_string() ? trim(v->get_ref<const std::string&>()) : std::string();
  if (name.empty()) return std::unexpected(bad(kId, "missing `name`"));
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit("Rename Layer", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc::Layer* l = d.layer_mut(*id);
    if (!l) return std::unexpected(EngineError::NoSuchLayer{*id});
    l->name = name;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply set_visible_selected(Session& session, bool visible) {
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  const std::vector<doc::LayerId> sel = selected(session);
  auto r = session.edit(visible ? "Show Layers" : "Hide Layers",
                        [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
                          for (doc::LayerId id : sel) {
                            doc::Layer* l = d.layer_mut(id);
                            if (!l) return std::unexpected(EngineError::NoSuchLayer{id});
                            l->visible = visible;
                          }
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply merge_layers(Session& session, const json&) {
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const std::vector<doc::LayerId> sel = st->selected_layers();
  if (sel.size() <= 1) return session.execute("layer.mergeDown", json::object());
  doc::LayerId merged_id;
  auto r = session.edit("Merge Layers", [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
    const std::vector<doc::LayerId> top = top_level(d, sel);
    if (top.empty()) return std::unexpected(failed("Merge Layers needs two or more layers"));
    const doc::LayerId target = top.back();
    const doc::Layer* target_layer = d.layer(target);
    if (!target_layer) return std::unexpected(EngineError::NoSuchLayer{target});
    const std::string name = target_layer->name;
    const doc::Locks locks = target_layer->locks;

    doc::Document render = d;
    render.layers.clear();
    for (doc::LayerId id : top)
      if (const doc::Layer* l = d.layer(id); l && l->visible) render.layers.push_back(*l);
    if (render.layers.empty()) return std::unexpected(failed("the selected layers are all hidden"));
    auto surface = compose::flatten_to_surface(render, d.layer_format(), std::nullopt);
    if (!surface) return std::unexpected(failed(surface.error().message()));
    surface->prune();

    doc::Layer merged = doc::Layer::create(name, doc::LayerContent(std::move(*surface)));
    merged.locks = locks;
    merged_id = merged.id;
    for (doc::LayerId id : top)
      if (id != target) d.remove(id);
    const std::optional<doc::IndexPath> at = d.path_of(target);
    if (!at) return std::unexpected(EngineError::NoSuchLayer{target});
    *doc::layer_at_mut(d.layers, *at) = std::move(merged);
    active = merged_id;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  reselect(session, {merged_id}, merged_id);
  return json{{"layer", merged_id.value}};
}

Reply reverse(Session& session, const json&) {
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const std::vector<doc::LayerId> sel = st->selected_layers();
  auto r = session.edit("Reverse", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    const std::vector<doc::LayerId> top = top_level(d, sel);
    if (top.size() < 2) return std::unexpected(failed("select two or more layers to reverse"));
    std::vector<doc::IndexPath> paths;
    std::vector<doc::Layer> copies;
    for (doc::LayerId id : top) {
      const std::optional<doc::IndexPath> p = d.path_of(id);
      if (!p) return std::unexpected(EngineError::NoSuchLayer{id});
      paths.push_back(*p);
      copies.push_back(*doc::layer_at(d.layers, *p));
    }
    // Top-level members never hold one another, so every slot stays valid
    // while the others are written.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      doc::Layer* slot = doc::layer_at_mut(d.layers, paths[i]);
      if (!slot) return std::unexpected(failed("layer tree changed"));
      *slot = std::move(copies[copies.size() - 1 - i]);
    }
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

}  // namespace quorvantis::engine::layer_multi_cmds
