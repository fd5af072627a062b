// Moving layers: in the stack ("layer.moveTo"), on the canvas
// ("layer.translate", the drag preview), and lined up by align and
// distribute. Canvas moves take linked layers along and leave layers inside
// a moving group to their group.

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/engine/content_transform.h"
#include "quorvantis/engine/layer_damage.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/vector/render.h"

namespace quorvantis::engine {

using json = base::json::Value;
using namespace layer_detail;

namespace {

constexpr std::size_t kMaxGroupDepth = 100;
constexpr std::int64_t kMaxCanvasSide = 300000;



bool position_locked(const doc::Document& d, doc::LayerId id) {
  const doc::Locks l = d.effective_locks(id);
  return l.position || l.all;
}

EngineError locked_error(const doc::Document& d, doc::LayerId id) {
  const doc::Layer* l = d.layer(id);
  return failed(fmt::format("layer \"{}\" is position-locked", l ? l->name : std::string()));
}

// Re-renders a shape over the canvas in the document's layer format.
void render_shape_cache(const doc::Document& document, doc::vector::ShapeLayer& shape) {
  shape.cache = vector::render_shape(shape, document.layer_format(), canvas_rect(document.size));
}

// Widens the canvas to hold every artboard's right and bottom edges.
void grow_for_artboards(doc::Document& d) {
  std::int64_t w = d.size.width, h = d.size.height;
  for (const doc::ArtboardEntry& a : d.artboards()) {
    w = std::max<std::int64_t>(w, a.artboard->rect.x1);
    h = std::max<std::int64_t>(h, a.artboard->rect.y1);
  }
  d.size.width = static_cast<std::uint32_t>(std::clamp<std::int64_t>(w, 1, kMaxCanvasSide));
  d.size.height = static_cast<std::uint32_t>(std::clamp<std::int64_t>(h, 1, kMaxCanvasSide));
}

bool is_artboard(const doc::Layer& l) {
  const doc::GroupContent* g = l.group();
  return g && g->artboard;
}

// Half away from zero, saturated, NaN to 0.
std::int32_t round_i32(double v) { return base::sat_cast<std::int32_t>(std::round(v)); }

}  // namespace

namespace vector_cmds {

void translate_vectors(const doc::Document& document, doc::Layer& layer, std::int32_t dx, std::int32_t dy) {
  const geom::Affine t = geom::Affine::translate(dx, dy);
  if (layer.vector_mask && layer.vector_mask->linked) layer.vector_mask->path = layer.vector_mask->path.transform(t);
  if (auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
    content_transform::transform_shape(*shape, t);
    render_shape_cache(document, *shape);
  } else if (doc::GroupContent* g = layer.group()) {
    for (doc::Layer& child : g->children) translate_vectors(document, child, dx, dy);
  }
}

}  // namespace vector_cmds

namespace artboard_cmds {

std::expected<void, EngineError> place_copy(doc::Document& document, doc::LayerId copy) {
  const doc::Layer* layer = document.layer(copy);
  if (!layer || !is_artboard(*layer)) return {};
  const geom::Rect r = layer->group()->artboard->rect;
  // The copy sits right above its original; the message names the original.
  std::string name = layer->name;
  if (std::optional<doc::IndexPath> at = document.path_of(copy); at && at->back() > 0) {
    doc::IndexPath below = *at;
    below.back() -= 1;
    if (const doc::Layer* original = doc::layer_at(document.layers, below); original && is_artboard(*original))
      name = original->name;
  }
  const auto no_room = [&] {
    return std::unexpected(failed(fmt::format(
        "no room for a copy of artboard \"{}\" right of it; duplicate it in place (\"inPlace\": true) and move it",
        name)));
  };
  // Step right of every artboard the candidate place would overlap.
  std::int64_t x0 = std::int64_t{r.x1} + 100;
  const std::int64_t width = r.width();
  for (bool moved = true; moved;) {
    moved = false;
    for (const doc::ArtboardEntry& a : document.artboards()) {
      if (a.id == copy) continue;
      const geom::Rect o = a.artboard->rect;
      const bool overlaps = x0 < o.x1 && x0 + width > o.x0 && r.y0 < o.y1 && r.y1 > o.y0;
      if (overlaps) {
        x0 = std::int64_t{o.x1} + 100;
        moved = true;
      }
    }
    if (x0 + width > INT32_MAX) return no_room();
  }
  const std::int64_t dx = x0 - r.x0;
  if (dx > INT32_MAX) return no_room();
  doc::Layer* target = document.layer_mut(copy);
  if (auto t = commands::translate_layer(*target, static_cast<std::int32_t>(dx), 0); !t) return no_room();
  vector_cmds::translate_vectors(document, *target, static_cast<std::int32_t>(dx), 0);
  grow_for_artboards(document);
  return {};
}

}  // namespace artboard_cmds

namespace layer_multi_cmds {

std::vector<doc::LayerId> top_level(const doc::Document& document, const std::vector<doc::LayerId>& layers) {
  const std::unordered_set<doc::LayerId> wanted(layers.begin(), layers.end());
  std::vector<doc::WalkEntry> kept;
  for (doc::WalkEntry& e : document.walk())
    if (wanted.contains(e.layer->id) &&
        std::none_of(kept.begin(), kept.end(), [&](const doc::WalkEntry& k) { return k.layer->id == e.layer->id; }))
      kept.push_back(std::move(e));
  std::vector<doc::LayerId> out;
  for (const doc::WalkEntry& e : kept) {
    // Walk order puts a group before its children, so an enclosing kept
    // group is always earlier in the list.
    const bool inside = std::any_of(kept.begin(), kept.end(), [&](const doc::WalkEntry& g) {
      return g.path.size() < e.path.size() && std::equal(g.path.begin(), g.path.end(), e.path.begin());
    });
    if (!inside) out.push_back(e.layer->id);
  }
  return out;
}

std::expected<void, EngineError> move_layers(doc::Document& document, const std::vector<Move>& moves,
                                             std::string_view id) {
  const doc::Document before = document;
  for (const Move& m : moves) {
    if (m.dx == 0 && m.dy == 0) continue;
    if (position_locked(document, m.id)) return std::unexpected(locked_error(document, m.id));
    doc::Layer* layer = document.layer_mut(m.id);
    if (!layer) return std::unexpected(EngineError::NoSuchLayer{m.id});
    if (auto r = commands::translate_layer(*layer, m.dx, m.dy, id); !r) return r;
    vector_cmds::translate_vectors(before, *layer, m.dx, m.dy);
  }
  return {};
}

std::vector<Move> dedup_moves(const doc::Document& document, const std::vector<Move>& moves) {
  std::vector<Move> first;
  std::unordered_set<doc::LayerId> seen;
  for (const Move& m : moves)
    if (seen.insert(m.id).second) first.push_back(m);
  std::vector<doc::LayerId> ids;
  for (const Move& m : first) ids.push_back(m.id);
  const std::vector<doc::LayerId> top = top_level(document, ids);
  const std::unordered_set<doc::LayerId> keep(top.begin(), top.end());
  std::erase_if(first, [&](const Move& m) { return !keep.contains(m.id); });
  return first;
}

void shift_shown(const doc::Document& document, doc::Layer& layer, std::int32_t dx, std::int32_t dy) {
  const auto move = [&](raster::Surface& s) { s = s.translated(dx, dy, compose::bounds::content_bounds(s)); };
  const geom::Affine t = geom::Affine::translate(dx, dy);
  if (auto& ref = layer.effects.reference) {
    ref->first += dx;
    ref->second += dy;
  }
  if (layer.mask && layer.mask->linked) move(layer.mask->surface);
  if (layer.vector_mask && layer.vector_mask->linked) layer.vector_mask->path = layer.vector_mask->path.transform(t);
  if (auto* s = std::get_if<raster::Surface>(&layer.content)) {
    move(*s);
  } else if (doc::GroupContent* g = layer.group()) {
    if (g->artboard) g->artboard->rect = g->artboard->rect.offset(dx, dy);
    for (doc::Layer& child : g->children) shift_shown(document, child, dx, dy);
  } else if (auto* text = std::get_if<doc::TextLayer>(&layer.content)) {
    text->transform.m[4] += dx;
    text->transform.m[5] += dy;
    if (text->cache) move(*text->cache);
  } else if (auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
    content_transform::transform_shape(*shape, t);
    const geom::Rect canvas = canvas_rect(document.size);
    bool inside = false;
    if (shape->cache) {
      const geom::Rect b = compose::bounds::content_bounds(*shape->cache);
      // Pixels cut off at a canvas edge cannot be moved back in.
      inside = b.is_empty() || (b.x0 >= 1 && b.y0 >= 1 && b.x1 < canvas.x1 && b.y1 < canvas.y1);
    }
    if (inside)
      move(*shape->cache);
    else
      render_shape_cache(document, *shape);
  } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    content_transform::shift_smart(*smart, dx, dy);
  }
}

std::expected<doc::Document, EngineError> moved(const doc::Document& document, const std::vector<doc::LayerId>& layers,
                                                std::int32_t dx, std::int32_t dy) {
  doc::Document copy = document;
  for (doc::LayerId id : layers) {
    if (position_locked(document, id)) return std::unexpected(locked_error(document, id));
    doc::Layer* layer = copy.layer_mut(id);
    if (!layer) return std::unexpected(EngineError::NoSuchLayer{id});
    if (auto r = commands::check_translation(*layer, dx, dy, "layer.translate"); !r)
      return std::unexpected(std::move(r.error()));
    shift_shown(document, *layer, dx, dy);
  }
  return copy;
}

Reply move_to(Session& session, const json& params) {
  constexpr std::string_view kId = "layer.moveTo";
  std::optional<std::uint64_t> target_raw;
  if (const json* v = member(params, "target")) target_raw = commands::non_negative(*v);
  if (!target_raw) return std::unexpected(bad(kId, "missing `target`"));
  const doc::LayerId target{*target_raw};
  std::string position = "above";
  if (const json* v = member(params, "position"); v && v->is_string()) {
    position = v->get<std::string>();
    if (position != "above" && position != "below" && position != "into")
      return std::unexpected(bad(kId, "position must be above, below, or into"));
  }
  bool copy = false;
  if (const json* v = member(params, "copy"); v && v->is_boolean()) copy = v->get<bool>();
  std::vector<doc::LayerId> listed;
  const bool as_list = member(params, "layers") != nullptr;
  if (as_list) {
    if (member(params, "layer")) return std::unexpected(bad(kId, "give either `layer` or `layers`, not both"));
    const json& arr = *member(params, "layers");
    if (!arr.is_array() || arr.empty()) return std::unexpected(bad(kId, "`layers` must be a nonempty array of ids"));
    for (const json& e : arr) {
      auto n = commands::non_negative(e);
      if (!n) return std::unexpected(bad(kId, "every layer id must be an unsigned integer"));
      const doc::LayerId id{*n};
      if (std::find(listed.begin(), listed.end(), id) != listed.end())
        return std::unexpected(bad(kId, "duplicate layer id"));
      listed.push_back(id);
    }
  } else {
    auto one = commands::layer_param(session, params);
    if (!one) return std::unexpected(std::move(one.error()));
    listed.push_back(*one);
  }
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& current = *st->document();
  const std::optional<doc::IndexPath> target_path = current.path_of(target);
  if (!target_path) return std::unexpected(EngineError::NoSuchLayer{target});
  for (doc::LayerId id : listed)
    if (!current.path_of(id)) return std::unexpected(EngineError::NoSuchLayer{id});

  const std::vector<doc::LayerId> top = top_level(current, listed);
  if (top.size() == 1 && top.front() == target && !as_list && !copy) return json(nullptr);
  for (doc::LayerId m : top) {
    const doc::IndexPath mp = *current.path_of(m);
    const bool within = mp.size() <= target_path->size() && std::equal(mp.begin(), mp.end(), target_path->begin());
    if (within && !(m == target && copy && position != "into"))
      return std::unexpected(bad(kId, "target cannot be one of the moved layers or its descendant"));
  }
  if (position == "into" && !current.layer(target)->group()) return std::unexpected(bad(kId, "target is not a group"));

  const std::optional<doc::LayerId> previous_active = st->active;
  std::vector<doc::LayerId> copies;
  auto r = session.edit(copy ? "Duplicate Layer" : "Reorder Layers",
                        [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
                          std::vector<doc::Layer> taken;
                          for (doc::LayerId id : top) {
                            if (copy) {
                              auto c = commands::layer_copy(d, id);
                              if (!c) return std::unexpected(std::move(c.error()));
                              copies.push_back(c->id);
                              taken.push_back(std::move(*c));
                            } else {
                              auto l = d.remove(id);
                              if (!l) return std::unexpected(EngineError::NoSuchLayer{id});
                              taken.push_back(std::move(*l));
                            }
                          }
                          const std::optional<doc::IndexPath> tp = d.path_of(target);
                          if (!tp) return std::unexpected(EngineError::NoSuchLayer{target});
                          if (position == "into") {
                            auto& children = doc::layer_at_mut(d.layers, *tp)->group()->children;
                            for (doc::Layer& l : taken) children.push_back(std::move(l));
                          } else {
                            std::vector<doc::Layer>* list = &d.layers;
                            if (tp->size() > 1) {
                              doc::Layer* parent = doc::layer_at_mut(d.layers, std::span(*tp).first(tp->size() - 1));
                              doc::GroupContent* g = parent ? parent->group() : nullptr;
                              if (!g) return std::unexpected(bad(kId, "target's parent is not a group"));
                              list = &g->children;
                            }
                            const std::size_t at = tp->back() + (position == "above" ? 1 : 0);
                            list->insert(list->begin() + static_cast<std::ptrdiff_t>(at),
                                         std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
                          }
                          if (d.max_group_depth() > kMaxGroupDepth)
                            return std::unexpected(failed(fmt::format("{} would nest layers deeper than {} groups",
                                                                      "Reorder Layer", kMaxGroupDepth)));
                          if (copy)
                            active = copies.back();
                          else if (as_list)
                            active = previous_active && std::find(listed.begin(), listed.end(), *previous_active) !=
                                                            listed.end()
                                         ? previous_active
                                         : std::optional<doc::LayerId>(listed.back());
                          else
                            active = listed.front();
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  st = session.active_state();
  const std::size_t n = top.size();
  if (!as_list) {
    if (copy) return json{{"layer", copies.front().value}};
    return json(nullptr);
  }
  json out{{"moved", n}};
  if (copy) {
    reselect(session, copies, copies.back());
    json ids = json::array();
    for (doc::LayerId id : copies) ids.push_back(id.value);
    out["layers"] = std::move(ids);
  } else {
    reselect(session, listed, st->active);
  }
  return out;
}

Reply translate(Session& session, const json& params) {
  constexpr std::string_view kId = "layer.translate";
  auto dx = commands::int_i32(kId, params, "dx");
  if (!dx) return std::unexpected(std::move(dx.error()));
  auto dy = commands::int_i32(kId, params, "dy");
  if (!dy) return std::unexpected(std::move(dy.error()));
  const std::int32_t x = dx->value_or(0), y = dy->value_or(0);
  if (x == 0 && y == 0) return json(nullptr);
  std::vector<doc::LayerId> layers;
  if (const json* v = member(params, "layer"); v && commands::non_negative(*v)) {
    if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
    layers.push_back(doc::LayerId{*commands::non_negative(*v)});
  } else {
    layers = selected(session);
  }
  if (layers.empty()) return std::unexpected(failed("no active layer"));
  const SharedDocument before = session.active_state()->document();
  std::vector<doc::LayerId> top;
  auto r = session.edit("Move", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    top = top_level(d, with_links(d, layers));
    std::vector<Move> moves;
    for (doc::LayerId id : top) moves.push_back(Move{id, x, y});
    if (auto m = move_layers(d, moves, kId); !m) return m;
    if (std::any_of(top.begin(), top.end(), [&](doc::LayerId id) {
          const doc::Layer* l = d.layer(id);
          return l && is_artboard(*l);
        })) {
      // Moving artboards only ever widens the canvas.
      const geom::Size old = d.size;
      grow_for_artboards(d);
      d.size.width = std::max(d.size.width, old.width);
      d.size.height = std::max(d.size.height, old.height);
    }
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  note_damage(session, *before, top);
  return json(nullptr);
}

// ---- align and distribute ----

std::optional<Edge> parse_edge(std::string_view word) {
  static constexpr std::array<std::string_view, 6> kWords{"topEdges",  "verticalCenters",   "bottomEdges",
                                                          "leftEdges", "horizontalCenters", "rightEdges"};
  for (std::size_t i = 0; i < kWords.size(); ++i)
    if (kWords[i] == word) return static_cast<Edge>(i);
  return std::nullopt;
}

namespace {

bool vertical(Edge e) { return e == Edge::Top || e == Edge::VerticalCenter || e == Edge::Bottom; }

// Twice the edge's coordinate, so that centres stay whole numbers.
std::int64_t doubled(const geom::Rect& r, Edge e) {
  const std::int64_t lo = vertical(e) ? r.y0 : r.x0;
  const std::int64_t hi = vertical(e) ? r.y1 : r.x1;
  switch (e) {
    case Edge::Top:
    case Edge::Left: return 2 * lo;
    case Edge::VerticalCenter:
    case Edge::HorizontalCenter: return lo + hi;
    case Edge::Bottom:
    case Edge::Right: return 2 * hi;
  }
  return 0;
}

std::optional<geom::Rect> surface_bounds(const raster::Surface& s) {
  const geom::Rect r = compose::bounds::content_bounds(s);
  if (r.is_empty()) return std::nullopt;
  return r;
}

// Expands each entry with its linked layers, cleans, applies and commits;
// the reply counts the layers that moved.
Reply apply_moves(Session& session, std::string_view label, std::string_view id, const std::vector<Move>& entries) {
  std::size_t n = 0;
  auto r = session.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    std::vector<Move> all;
    for (const Move& m : entries)
      for (doc::LayerId l : with_links(d, {m.id})) all.push_back(Move{l, m.dx, m.dy});
    const std::vector<Move> clean = dedup_moves(d, all);
    if (auto m = move_layers(d, clean, id); !m) return m;
    n = static_cast<std::size_t>(
        std::count_if(clean.begin(), clean.end(), [](const Move& m) { return m.dx != 0 || m.dy != 0; }));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"moved", n}};
}

}  // namespace

std::optional<geom::Rect> layer_bounds(const doc::Layer& layer) {
  switch (layer.kind()) {
    case doc::ContentKind::Raster: return surface_bounds(std::get<raster::Surface>(layer.content));
    case doc::ContentKind::Text:
    case doc::ContentKind::Shape:
    case doc::ContentKind::Smart: {
      const raster::Surface* cache = layer.surface();
      return cache ? surface_bounds(*cache) : std::nullopt;
    }
    case doc::ContentKind::Adjustment:
    case doc::ContentKind::Fill: return std::nullopt;
    case doc::ContentKind::Group: {
      geom::Rect r;
      for (const doc::Layer& child : layer.group()->children)
        if (auto b = layer_bounds(child)) r = r.union_(*b);
      if (r.is_empty()) return std::nullopt;
      return r;
    }
  }
  return std::nullopt;
}

std::vector<std::pair<doc::LayerId, geom::Rect>> bounded_selection(const doc::Document& document,
                                                                    const std::vector<doc::LayerId>& layers) {
  std::vector<std::pair<doc::LayerId, geom::Rect>> out;
  for (doc::LayerId id : top_level(document, layers))
    if (const doc::Layer* l = document.layer(id))
      if (auto b = layer_bounds(*l)) out.emplace_back(id, *b);
  return out;
}

Reply align(Session& session, const json& params, std::string_view edge) {
  const std::string id = fmt::format("layer.align.{}", edge);
  const std::optional<Edge> e = parse_edge(edge);
  if (!e) return std::unexpected(bad(id, "unknown edge"));
  std::string to = "auto";
  if (const json* v = member(params, "to"); v && v->is_string()) to = v->get<std::string>();
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& d = *st->document();
  const std::vector<doc::LayerId> sel = st->selected_layers();
  const auto set = bounded_selection(d, sel);
  if (set.empty()) return std::unexpected(failed("the selected layers have no content to align"));
  const auto union_of_set = [&] {
    geom::Rect r;
    for (const auto& [_, b] : set) r = r.union_(b);
    return r;
  };
  const auto selection_bounds = [&] { return compose::bounds::content_bounds(*d.selection); };
  geom::Rect reference;
  if (to == "canvas") {
    reference = canvas_rect(d.size);
  } else if (to == "selection") {
    if (!d.selection) return std::unexpected(failed("there is no selection to align to"));
    reference = selection_bounds();
  } else if (to == "layers") {
    reference = union_of_set();
  } else if (to == "auto") {
    if (sel.size() == 1)
      reference = d.selection ? selection_bounds() : canvas_rect(d.size);
    else
      reference = union_of_set();
  } else {
    return std::unexpected(bad(id, fmt::format("`to` must be auto|layers|selection|canvas, not `{}`", to)));
  }
  if (reference.is_empty()) return std::unexpected(failed("nothing to align to"));
  const std::int64_t t = doubled(reference, *e);
  std::vector<Move> entries;
  for (const auto& [layer, rect] : set) {
    const std::int64_t diff = t - doubled(rect, *e);
    // Floor division: a half-pixel centre moves to the lower coordinate.
    const std::int64_t q = diff >= 0 ? diff / 2 : -((-diff + 1) / 2);
    const std::int32_t d32 = static_cast<std::int32_t>(std::clamp<std::int64_t>(q, INT32_MIN, INT32_MAX));
    entries.push_back(vertical(*e) ? Move{layer, 0, d32} : Move{layer, d32, 0});
  }
  return apply_moves(session, "Align", id, entries);
}

Reply distribute(Session& session, std::string_view kind) {
  constexpr std::string_view kId = "layer.distribute";
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  auto set = bounded_selection(*st->document(), st->selected_layers());
  if (set.size() < 3) return std::unexpected(failed("distributing needs three or more layers with content"));
  const std::optional<Edge> e = parse_edge(kind);
  const bool gaps = kind == "horizontally" || kind == "vertically";
  if (!e && !gaps) return std::unexpected(bad(kId, fmt::format("unknown kind `{}`", kind)));
  std::vector<Move> entries;
  if (e) {
    std::stable_sort(set.begin(), set.end(),
                     [&](const auto& a, const auto& b) { return doubled(a.second, *e) < doubled(b.second, *e); });
    const double first = static_cast<double>(doubled(set.front().second, *e));
    const double span = static_cast<double>(doubled(set.back().second, *e)) - first;
    const double m = static_cast<double>(set.size() - 1);
    for (std::size_t i = 0; i < set.size(); ++i) {
      const double target = static_cast<double>(i) * span / m + first;
      const std::int32_t off = round_i32((target - static_cast<double>(doubled(set[i].second, *e))) * 0.5);
      entries.push_back(vertical(*e) ? Move{set[i].first, 0, off} : Move{set[i].first, off, 0});
    }
  } else {
    const bool horizontal = kind == "horizontally";
    const auto lo = [&](const geom::Rect& r) -> std::int64_t { return horizontal ? r.x0 : r.y0; };
    const auto hi = [&](const geom::Rect& r) -> std::int64_t { return horizontal ? r.x1 : r.y1; };
    std::stable_sort(set.begin(), set.end(), [&](const auto& a, const auto& b) {
      const std::int64_t ca = lo(a.second) + hi(a.second), cb = lo(b.second) + hi(b.second);
      return ca != cb ? ca < cb : lo(a.second) < lo(b.second);
    });
    std::int64_t sizes = 0;
    for (const auto& [_, r] : set) sizes += hi(r) - lo(r);
    const double free_space = static_cast<double>(hi(set.back().second) - lo(set.front().second) - sizes);
    const double gap = free_space / static_cast<double>(set.size() - 1);
    double p = static_cast<double>(lo(set.front().second));
    for (const auto& [layer, r] : set) {
      const std::int64_t new_lo = round_i32(p);
      const std::int32_t off = base::sat_cast<std::int32_t>(static_cast<double>(new_lo - lo(r)));
      entries.push_back(horizontal ? Move{layer, off, 0} : Move{layer, 0, off});
      p += static_cast<double>(hi(r) - lo(r)) + gap;
    }
  }
  return apply_moves(session, "Distribute", kId, entries);
}

}  // namespace layer_multi_cmds
}  // namespace quorvantis::engine
