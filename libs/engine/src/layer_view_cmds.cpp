// Layer commands that follow the Layers panel or only change how a document
// is presented: row navigation, picking at a point, colour labels, expanded
// groups and effects rows, effect visibility and the mask view.

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/layer_view.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

using json = base::json::Value;
using namespace layer_detail;

namespace {




// A selection-only or view-only change: no redraw, a clean document stays clean.

// "layer" when present and not null: a layer id, else the detail
// "`layer` must be a layer id". Absent or null: none.
std::expected<std::optional<doc::LayerId>, EngineError> layer_key(std::string_view id, const json& params) {
  const json* v = member(params, "layer");
  if (!v || v->is_null()) return std::optional<doc::LayerId>{};
  if (auto n = commands::non_negative(*v)) return std::optional<doc::LayerId>(doc::LayerId{*n});
  return std::unexpected(invalid_params(id, "`layer` must be a layer id"));
}

std::expected<std::optional<bool>, EngineError> opt_bool(std::string_view id, const json& params, std::string_view key) {
  const json* v = member(params, key);
  if (!v || v->is_null()) return std::optional<bool>{};
  if (v->is_boolean()) return std::optional<bool>(v->get<bool>());
  return std::unexpected(invalid_params(id, fmt::format("`{}` must be true or false", key)));
}

// The parameters of the two expand commands, read in their order.
struct ExpandParams {
  std::optional<bool> expanded;
  bool all = false;
  DocState* state = nullptr;
  std::optional<doc::LayerId> layer;
};

std::expected<ExpandParams, EngineError> read_expand(Session& session, const json& params, std::string_view id) {
  ExpandParams p;
  auto expanded = opt_bool(id, params, "expanded");
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  auto all = opt_bool(id, params, "all");
  if (!all) return std::unexpected(std::move(all.error()));
  p.expanded = *expanded;
  p.all = all->value_or(false);
  p.state = session.active_state();
  if (!p.state) return std::unexpected(EngineError::NoDocument{});
  auto given = layer_key(id, params);
  if (!given) return std::unexpected(std::move(given.error()));
  p.layer = *given;
  return p;
}

}  // namespace

// ---- navigation ----

namespace layer_nav_cmds {

void panel_rows::rec(const std::vector<doc::Layer>& layers, std::vector<doc::LayerId>& out) {
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    out.push_back(it->id);
    if (const doc::GroupContent* g = it->group(); g && g->expanded) rec(g->children, out);
  }
}

Enabled has_layers(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  if (st->document()->layers.empty()) return std::unexpected(std::string("the document has no layers"));
  return {};
}

Reply navigate(Session& session, Direction direction, bool add) {
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& d = *st->document();
  std::vector<doc::LayerId> rows;
  panel_rows::rec(d.layers, rows);
  if (rows.empty()) return std::unexpected(failed("the document has no layers"));
  // The active layer's row, or that of its nearest enclosing row.
  std::optional<std::size_t> current;
  if (st->active)
    if (std::optional<doc::IndexPath> path = d.path_of(*st->active))
      for (std::size_t n = path->size(); n > 0 && !current; --n) {
        const doc::Layer* l = doc::layer_at(d.layers, std::span(*path).first(n));
        if (auto it = std::find(rows.begin(), rows.end(), l->id); it != rows.end())
          current = static_cast<std::size_t>(it - rows.begin());
      }
  const std::size_t last = rows.size() - 1;
  std::size_t r = 0;
  switch (direction) {
    case Direction::Above: r = current && *current > 0 ? *current - 1 : 0; break;
    case Direction::Below: r = current && *current < last ? *current + 1 : last; break;
    case Direction::Top: r = 0; break;
    case Direction::Bottom: r = last; break;
  }
  const doc::LayerId g = rows[r];
  if (!add) {
    if (auto s = session.select_layer(g); !s) return std::unexpected(std::move(s.error()));
  } else {
    std::vector<doc::LayerId> sel = st->selected_layers();
    if (!contains(sel, g)) sel.push_back(g);
    const std::optional<doc::LayerId> anchor = st->anchor ? st->anchor : std::optional<doc::LayerId>(g);
    if (auto s = layer_multi_cmds::set_selection(session, std::move(sel), g, anchor); !s)
      return std::unexpected(std::move(s.error()));
  }
  return json{{"layer", g.value}, {"selected", ids_json(layer_multi_cmds::selected(session))}};
}

namespace {
template <Direction D, bool Add>
Reply run(Session& s, const json&) {
  return navigate(s, D, Add);
}
}  // namespace

std::vector<CommandSpec> specs() {
  constexpr std::string_view kParams = "{} (follows the Layers panel's rows; collapsed groups are one row)";
  const auto row = [&](std::string_view id, std::string_view title, Handler h, std::string_view shortcut) {
    return CommandSpec{id, title, {}, kParams, &has_layers, h, shortcut, true};
  };
  return {
      row("layer.selectAbove", "Select Layer Above", &run<Direction::Above, false>, "Alt+]"),
      row("layer.selectBelow", "Select Layer Below", &run<Direction::Below, false>, "Alt+["),
      row("layer.selectTop", "Select Top Layer", &run<Direction::Top, false>, "Alt+."),
      row("layer.selectBottom", "Select Bottom Layer", &run<Direction::Bottom, false>, "Alt+,"),
      row("layer.addAboveToSelection", "Add Layer Above to Selection", &run<Direction::Above, true>, "Alt+Shift+]"),
      row("layer.addBelowToSelection", "Add Layer Below to Selection", &run<Direction::Below, true>, "Alt+Shift+["),
  };
}

}  // namespace layer_nav_cmds

// ---- picking ----

namespace pick_cmds {

namespace {

float coverage(const doc::Layer& l, std::int32_t x, std::int32_t y) {
  float c = 0.0f;
  switch (l.kind()) {
    case doc::ContentKind::Fill: c = 1.0f; break;
    case doc::ContentKind::Raster:
    case doc::ContentKind::Text:
    case doc::ContentKind::Shape:
    case doc::ContentKind::Smart:
      if (const raster::Surface* s = l.surface()) c = s->rgba(x, y)[3];
      break;
    default: return 0.0f;
  }
  if (l.mask && l.mask->enabled) {
    float v[1] = {0.0f};
    l.mask->surface.read_pixel(x, y, v);
    c *= v[0];
  }
  return c;
}

}  // namespace

std::vector<doc::LayerId> layers_at(const doc::Document& document, std::int32_t x, std::int32_t y) {
  std::vector<doc::LayerId> hits;
  if (x == INT32_MAX || y == INT32_MAX) return hits;
  const std::vector<doc::WalkEntry> walk = document.walk();
  for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
    const doc::IndexPath& path = it->path;
    bool visible = true;
    for (std::size_t n = 1; n <= path.size() && visible; ++n)
      visible = doc::layer_at(document.layers, std::span(path).first(n))->visible;
    if (!visible) continue;
    const doc::Layer& top = document.layers[path.front()];
    if (const doc::GroupContent* g = top.group(); g && g->artboard && !g->artboard->rect.contains(x, y)) continue;
    const doc::Layer& l = *it->layer;
    if (const doc::GroupContent* g = l.group()) {
      if (g->artboard) hits.push_back(l.id);
      continue;
    }
    if (coverage(l, x, y) > 0.0f) hits.push_back(l.id);
  }
  return hits;
}

doc::LayerId top_group(const std::vector<doc::Layer>& layers, doc::LayerId id) {
  doc::IndexPath found;
  bool ok = false;
  std::function<void(const std::vector<doc::Layer>&, doc::IndexPath&)> walk = [&](const std::vector<doc::Layer>& list,
                                                                                   doc::IndexPath& prefix) {
    for (std::size_t i = 0; i < list.size() && !ok; ++i) {
      prefix.push_back(i);
      if (list[i].id == id) {
        found = prefix;
        ok = true;
      } else if (const doc::GroupContent* g = list[i].group()) {
        walk(g->children, prefix);
      }
      if (!ok) prefix.pop_back();
    }
  };
  doc::IndexPath prefix;
  walk(layers, prefix);
  if (!ok) return id;
  const doc::GroupContent* g0 = layers[found.front()].group();
  const std::size_t level = g0 && g0->artboard ? 2 : 1;
  if (found.size() < level) return id;
  return doc::layer_at(layers, std::span(found).first(level))->id;
}

bool keeps_selection(doc::LayerId picked, const DocState& state) {
  if (!state.active) return false;
  if (picked != *state.active && !(contains(state.selected, *state.active) && contains(state.selected, picked)))
    return false;
  return state.selected_layers().size() > 1;
}

Reply pick(Session& session, const json& params) {
  constexpr std::string_view kId = "layer.pickAt";
  const auto coordinate = [&](std::string_view key) -> std::optional<std::int32_t> {
    const json* v = member(params, key);
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_unsigned()) return static_cast<std::int32_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), INT32_MAX));
    if (v->is_number_integer())
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v->get<std::int64_t>(), INT32_MIN, INT32_MAX));
    return base::sat_cast<std::int32_t>(std::floor(v->get<double>()));
  };
  const std::optional<std::int32_t> x = coordinate("x");
  if (!x) return std::unexpected(invalid_params(kId, "missing `x`"));
  const std::optional<std::int32_t> y = coordinate("y");
  if (!y) return std::unexpected(invalid_params(kId, "missing `y`"));
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& d = *st->document();
  const std::vector<doc::LayerId> hits = layers_at(d, *x, *y);
  if (const json* v = member(params, "list"); v && v->is_boolean() && v->get<bool>()) {
    json list = json::array();
    for (doc::LayerId id : hits)
      if (const doc::Layer* l = d.layer(id)) list.push_back(json{{"layer", id.value}, {"name", l->name}});
    return json{{"layers", std::move(list)}};
  }
  auto unlocked = std::find_if(hits.begin(), hits.end(), [&](doc::LayerId id) { return !d.effective_locks(id).all; });
  if (unlocked == hits.end()) return json{{"layer", nullptr}};
  doc::LayerId picked = *unlocked;
  if (const json* v = member(params, "target"); v && v->is_string() && v->get_ref<const std::string&>() == "group")
    picked = top_group(d.layers, picked);
  if (const json* v = member(params, "select"); v && v->is_boolean() && !v->get<bool>())
    return json{{"layer", picked.value}};
  std::string mode = "replace";
  if (const json* v = member(params, "mode"); v && v->is_string()) mode = v->get<std::string>();
  if (!(mode == "replace" && keeps_selection(picked, *st))) {
    auto r = session.execute("layer.select", json{{"layer", picked.value}, {"mode", mode}});
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return json{{"layer", picked.value}};
}

}  // namespace pick_cmds

// ---- labels ----

namespace layer_label_cmds {

namespace {
EngineError bad(std::string_view message) { return invalid_params("layer.setLabelColor", std::string(message)); }
}  // namespace

Enabled enabled(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  if (st->selected_layers().empty()) return std::unexpected(std::string("no layer selected"));
  return {};
}

Reply set_label(Session& session, const json& params) {
  if (!params.is_object()) return std::unexpected(bad("expected an object"));
  std::optional<doc::LabelColor> color;
  if (const json* v = member(params, "color"); v && v->is_string()) color = doc::label_from_id(v->get_ref<const std::string&>());
  if (!color)
    return std::unexpected(bad(
        "`color` must be a layer colour id (none, red, orange, yellow, green, seafoam, blue, indigo, magenta, fuchsia, "
        "violet, gray)"));
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  std::vector<doc::LayerId> chosen;
  if (const json* v = member(params, "layer")) {
    auto n = commands::non_negative(*v);
    if (!n) return std::unexpected(bad("`layer` must be an unsigned integer"));
    chosen = {doc::LayerId{*n}};
  } else {
    chosen = st->selected_layers();
    if (chosen.empty()) return std::unexpected(bad("no layer selected"));
  }
  const std::vector<doc::WalkEntry> walk = st->document()->walk();
  std::vector<doc::IndexPath> roots;
  for (doc::LayerId id : chosen) {
    auto it = std::find_if(walk.begin(), walk.end(), [&](const doc::WalkEntry& e) { return e.layer->id == id; });
    if (it == walk.end()) return std::unexpected(EngineError::NoSuchLayer{id});
    roots.push_back(it->path);
  }
  std::vector<std::pair<doc::LayerId, doc::IndexPath>> targets;
  bool differs = false;
  for (const doc::WalkEntry& e : walk)
    if (std::any_of(roots.begin(), roots.end(), [&](const doc::IndexPath& r) {
          return r.size() <= e.path.size() && std::equal(r.begin(), r.end(), e.path.begin());
        })) {
      targets.emplace_back(e.layer->id, e.path);
      differs = differs || e.layer->label != *color;
    }
  if (differs) {
    auto r = session.edit("Layer Color", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
      for (const auto& [id, path] : targets) {
        doc::Layer* l = doc::layer_at_mut(d.layers, path);
        if (!l) return std::unexpected(EngineError::NoSuchLayer{id});
        l->label = *color;
      }
      return {};
    });
    if (!r) return std::unexpected(std::move(r.error()));
    session.active_state()->damage = Damage::none();
  }
  std::vector<doc::LayerId> ids;
  for (const auto& [id, _] : targets) ids.push_back(id);
  return json{{"changed", differs},
              {"color", doc::kLabelColorIds[static_cast<std::size_t>(*color)]},
              {"layers", ids_json(ids)}};
}

}  // namespace layer_label_cmds

// ---- expanded groups ----

namespace group_view_cmds {

namespace {
constexpr std::string_view kId = "layer.setExpanded";

bool any_group(const std::vector<doc::Layer>& layers, bool expanded_only) {
  for (const doc::Layer& l : layers)
    if (const doc::GroupContent* g = l.group())
      if (!expanded_only || g->expanded || any_group(g->children, expanded_only)) return true;
  return false;
}
}  // namespace

Enabled has_group(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  if (!any_group(st->document()->layers, false)) return std::unexpected(std::string("the document has no layer groups"));
  return {};
}

std::size_t set_all(std::vector<doc::Layer>& layers, bool value) {
  std::size_t n = 0;
  for (doc::Layer& l : layers)
    if (doc::GroupContent* g = l.group()) {
      g->expanded = value;
      n += 1 + set_all(g->children, value);
    }
  return n;
}

Reply set_expanded(Session& session, const json& params) {
  auto p = read_expand(session, params, kId);
  if (!p) return std::unexpected(std::move(p.error()));
  DocState* st = p->state;
  const std::optional<bool> expanded = p->expanded;
  const std::optional<doc::LayerId> given = p->layer;
  const bool all = p->all;
  // Expansion lives in the document but outside the history: the shown
  // document is replaced by a changed copy, so snapshots keep their flags.
  auto copy = std::make_shared<doc::Document>(*st->document());
  bool value = false;
  std::size_t groups = 0;
  if (!given && all) {
    value = expanded.value_or(!any_group(copy->layers, true));
    groups = set_all(copy->layers, value);
  } else {
    const std::optional<doc::LayerId> target = given ? given : st->active;
    if (!target) return std::unexpected(invalid_params(kId, "no layer given and no active layer"));
    doc::Layer* l = copy->layer_mut(*target);
    if (!l) return std::unexpected(EngineError::NoSuchLayer{*target});
    doc::GroupContent* g = l->group();
    if (!g) return std::unexpected(invalid_params(kId, fmt::format("layer {} is not a group", target->value)));
    value = expanded.value_or(!g->expanded);
    g->expanded = value;
    groups = 1;
  }
  st->set_document(std::move(copy));
  return json{{"expanded", value}, {"groups", groups}};
}

}  // namespace group_view_cmds

// ---- effects rows ----

namespace fx_view_cmds {

namespace {
constexpr std::string_view kId = "layer.setEffectsExpanded";
}

Enabled has_effects(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  for (const doc::WalkEntry& e : st->document()->walk())
    if (!e.layer->effects.items.empty()) return {};
  return std::unexpected(std::string("no layer has effects"));
}

Reply set_expanded(Session& session, const json& params) {
  auto p = read_expand(session, params, kId);
  if (!p) return std::unexpected(std::move(p.error()));
  DocState* st = p->state;
  const std::optional<bool> expanded = p->expanded;
  const std::optional<doc::LayerId> given = p->layer;
  const bool all = p->all;
  const doc::Document& d = *st->document();
  std::vector<doc::LayerId> with_effects;
  for (const doc::WalkEntry& e : d.walk())
    if (!e.layer->effects.items.empty()) with_effects.push_back(e.layer->id);
  std::vector<doc::LayerId> targets;
  bool collapsed = false;
  if (!given && all) {
    targets = with_effects;
    collapsed = std::all_of(targets.begin(), targets.end(),
                            [&](doc::LayerId id) { return contains(st->collapsed_effects, id); });
  } else {
    const std::optional<doc::LayerId> target = given ? given : st->active;
    if (!target) return std::unexpected(invalid_params(kId, "no layer given and no active layer"));
    const doc::Layer* l = d.layer(*target);
    if (!l) return std::unexpected(EngineError::NoSuchLayer{*target});
    if (l->effects.items.empty())
      return std::unexpected(invalid_params(kId, fmt::format("layer {} has no effects", target->value)));
    targets = {*target};
    collapsed = contains(st->collapsed_effects, *target);
  }
  const bool value = expanded.value_or(collapsed);
  std::vector<doc::LayerId> list;
  for (doc::LayerId id : st->collapsed_effects)
    if (d.layer(id) && !contains(targets, id)) list.push_back(id);
  if (!value) list.insert(list.end(), targets.begin(), targets.end());
  st->collapsed_effects = std::move(list);
  return json{{"expanded", value}, {"layers", targets.size()}};
}

}  // namespace fx_view_cmds

// ---- effect visibility ----

namespace fx_visibility_cmds {

namespace {
constexpr std::string_view kId = "layer.setEffectsVisible";
constexpr std::array<std::string_view, 10> kEffectNames{"Drop Shadow",      "Inner Shadow",     "Outer Glow",
                                                        "Inner Glow",       "Stroke",           "Color Overlay",
                                                        "Gradient Overlay", "Pattern Overlay",  "Satin",
                                                        "Bevel & Emboss"};

void set_effect_enabled(doc::effects::Effect& e, bool on) {
  std::visit(
      [&](auto& fx) {
        if constexpr (requires { fx.common.enabled; })
          fx.common.enabled = on;
        else
          fx.enabled = on;
      },
      e);
}
}  // namespace

Reply set_visible(Session& session, const json& params) {
  auto visible = opt_bool(kId, params, "visible");
  if (!visible) return std::unexpected(std::move(visible.error()));
  std::optional<std::size_t> index;
  if (const json* v = member(params, "index"); v && !v->is_null()) {
    auto n = commands::non_negative(*v);
    if (!n) return std::unexpected(invalid_params(kId, "`index` must be an effect position (0, 1, …)"));
    index = static_cast<std::size_t>(std::min<std::uint64_t>(*n, SIZE_MAX));
  }
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  auto given = layer_key(kId, params);
  if (!given) return std::unexpected(std::move(given.error()));
  const std::optional<doc::LayerId> target = *given ? *given : st->active;
  if (!target) return std::unexpected(invalid_params(kId, "no layer given and no active layer"));
  const doc::Layer* l = st->document()->layer(*target);
  if (!l) return std::unexpected(EngineError::NoSuchLayer{*target});
  const auto& items = l->effects.items;
  if (items.empty()) return std::unexpected(invalid_params(kId, fmt::format("layer {} has no effects", target->value)));
  if (index && *index >= items.size())
    return std::unexpected(
        invalid_params(kId, fmt::format("layer {} has no effect at index {}", target->value, *index)));
  const bool current = index ? doc::effects::is_enabled(items[*index]) : l->effects.enabled;
  const std::string_view name = index ? kEffectNames[items[*index].index()] : std::string_view("Layer Effects");
  const bool now = visible->value_or(!current);
  if (now != current) {
    const std::string label = fmt::format("{} {}", now ? "Show" : "Hide", name);
    auto r = session.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
      doc::Layer* m = d.layer_mut(*target);
      if (!m) return std::unexpected(EngineError::NoSuchLayer{*target});
      if (index) {
        if (*index >= m->effects.items.size())
          return std::unexpected(
              invalid_params(kId, fmt::format("layer {} has no effect at index {}", target->value, *index)));
        set_effect_enabled(m->effects.items[*index], now);
      } else {
        m->effects.enabled = now;
      }
      return {};
    });
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return json{{"index", index ? json(*index) : json(nullptr)}, {"layer", target->value}, {"visible", now}};
}

}  // namespace fx_visibility_cmds

// ---- the mask view ----

namespace mask_view_cmds {

namespace {
constexpr std::string_view kId = "view.layerMask";
}

std::optional<MaskView> current(const DocState& state) {
  if (auto mode = state.shown_mask_view()) return MaskView{state.mask_view->layer, *mode};
  return std::nullopt;
}

json view_json(const DocState& state) {
  const std::optional<MaskView> v = current(state);
  if (!v) return json(nullptr);
  return json{{"layer", v->layer.value}, {"mode", v->mode == MaskViewMode::Gray ? "gray" : "overlay"}};
}

Reply set_view(Session& session, const json& params) {
  std::string mode = "toggleGray";
  if (const json* v = member(params, "mode"); v && !v->is_null()) {
    if (!v->is_string()) return std::unexpected(invalid_params(kId, "`mode` must be a string"));
    mode = v->get<std::string>();
  }
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  auto given = layer_key(kId, params);
  if (!given) return std::unexpected(std::move(given.error()));
  const std::optional<doc::LayerId> target = *given ? *given : st->active;
  if (!target) return std::unexpected(invalid_params(kId, "no layer given and no active layer"));
  const doc::Layer* l = st->document()->layer(*target);
  if (!l) return std::unexpected(EngineError::NoSuchLayer{*target});
  const std::optional<MaskView> now = current(*st);
  const std::optional<MaskViewMode> shown =
      now && now->layer == *target ? std::optional<MaskViewMode>(now->mode) : std::nullopt;
  using M = MaskViewMode;
  std::optional<M> next = shown;
  if (mode == "off") next = std::nullopt;
  else if (mode == "gray") next = M::Gray;
  else if (mode == "overlay") next = M::Overlay;
  else if (mode == "toggleGray") next = shown == M::Gray ? std::nullopt : std::optional<M>(M::Gray);
  else if (mode == "toggleOverlay") next = shown == M::Overlay ? std::nullopt : std::optional<M>(M::Overlay);
  else
    return std::unexpected(
        invalid_params(kId, fmt::format("unknown mode `{}` (off|gray|overlay|toggleGray|toggleOverlay)", mode)));
  if (next && !l->mask) return std::unexpected(invalid_params(kId, fmt::format("layer \"{}\" has no layer mask", l->name)));
  if (next != shown) {
    if (next && st->active != target)
      if (auto s = session.select_layer(*target); !s) return std::unexpected(std::move(s.error()));
    if (next)
      st->mask_view = MaskView{*target, *next};
    else if (st->mask_view && st->mask_view->layer == *target)
      st->mask_view.reset();
    note_view_change(*st);
  }
  const std::optional<MaskView> after = current(*st);
  std::string_view reply = "off";
  if (after && after->layer == *target) reply = after->mode == M::Gray ? "gray" : "overlay";
  return json{{"layer", target->value}, {"mode", reply}};
}

}  // namespace mask_view_cmds

}  // namespace quorvantis::engine
