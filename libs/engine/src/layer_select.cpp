// The layer selection of the active document: how commands read it, how
// clicks and names change it, and the enabled tests of the multi-layer
// table. A selection change advances the revision but moves the saved
// revision along with it, so a clean document stays clean.

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::layer_multi_cmds {

using json = base::json::Value;
using namespace layer_detail;

namespace {




std::vector<doc::LayerId> walk_ids(const doc::Document& d) {
  std::vector<doc::LayerId> out;
  for (const doc::WalkEntry& e : d.walk()) out.push_back(e.layer->id);
  return out;
}

// Full lower-casing through the C library's UTF-8 tables; the dotted
// capital I becomes "i" and a combining dot, as Unicode lower-cases it.
std::string lower(std::string_view text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  for (char32_t c : base::utf8::decode(text)) {
    if (c == 0x130) {
      out += "i\xCC\x87";
    } else if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    } else {
      base::utf8::append(out, utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c);
    }
  }
  return out;
}

// A selection-only change: no redraw, and a clean document stays clean.

}  // namespace

EngineError bad(std::string_view id, std::string_view message) { return invalid_params(id, std::string(message)); }

std::vector<doc::LayerId> selected(const Session& session) {
  const DocState* st = session.active_state();
  return st ? st->selected_layers() : std::vector<doc::LayerId>{};
}

Enabled has_doc(const Session& session) {
  if (!session.active_state()) return std::unexpected(std::string("no document open"));
  return {};
}

Enabled has_layer(const Session& session) {
  if (selected(session).empty()) return std::unexpected(std::string("no layer selected"));
  return {};
}

Enabled two_plus(const Session& session) {
  if (selected(session).size() < 2) return std::unexpected(std::string("select two or more layers"));
  return {};
}

Enabled can_align(const Session& session) {
  if (auto r = has_doc(session); !r) return r;
  return has_layer(session);
}

Enabled can_distribute(const Session& session) {
  if (selected(session).size() < 3) return std::unexpected(std::string("select three or more layers to distribute"));
  return {};
}

Enabled can_link(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  const std::vector<doc::LayerId> sel = st->selected_layers();
  if (sel.empty()) return std::unexpected(std::string("no layer selected"));
  if (sel.size() >= 2) return {};
  const doc::Layer* l = st->document()->layer(sel.front());
  if (l && l->link_group) return {};
  return std::unexpected(std::string("select two or more layers to link"));
}

Enabled has_linked(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  if (link_groups(*st->document(), st->selected_layers()).empty())
    return std::unexpected(std::string("the selected layers are not linked"));
  return {};
}

std::expected<void, EngineError> set_selection(Session& session, std::vector<doc::LayerId> layers,
                                               std::optional<doc::LayerId> active,
                                               std::optional<doc::LayerId> anchor) {
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& d = *st->document();
  for (doc::LayerId id : layers)
    if (!d.path_of(id)) return std::unexpected(EngineError::NoSuchLayer{id});
  if (active && !d.path_of(*active)) return std::unexpected(EngineError::NoSuchLayer{*active});
  if (!active && !layers.empty()) active = layers.back();
  if (active && !contains(layers, *active)) layers.push_back(*active);
  st->selected = std::move(layers);
  st->active = active;
  st->anchor = anchor ? anchor : active;
  fix_selection(*st);
  note_view_change(*st);
  return {};
}

void reselect(Session& session, std::vector<doc::LayerId> layers, std::optional<doc::LayerId> active) {
  DocState* st = session.active_state();
  if (!st) return;
  st->selected = std::move(layers);
  if (active) {
    st->active = active;
    st->anchor = active;
  }
  fix_selection(*st);
  st->history.current_target = st->layer_target();
}

Reply select(Session& session, const json& params) {
  constexpr std::string_view kId = "layer.select";
  std::optional<std::uint64_t> raw;
  if (const json* v = member(params, "layer")) raw = commands::non_negative(*v);
  if (!raw) return std::unexpected(bad(kId, "missing `layer`"));
  const doc::LayerId layer{*raw};
  std::string mode = "replace";
  if (const json* v = member(params, "mode"); v && v->is_string()) mode = v->get<std::string>();
  DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  if (!st->document()->path_of(layer)) return std::unexpected(EngineError::NoSuchLayer{layer});

  std::vector<doc::LayerId> sel = st->selected_layers();
  if (mode == "replace") {
    if (auto r = session.select_layer(layer); !r) return std::unexpected(std::move(r.error()));
  } else if (mode == "add") {
    if (!contains(sel, layer)) sel.push_back(layer);
    if (auto r = set_selection(session, std::move(sel), layer, layer); !r) return std::unexpected(std::move(r.error()));
  } else if (mode == "toggle") {
    if (contains(sel, layer)) {
      // The last selected layer cannot be toggled off.
      if (sel.size() == 1) return json{{"selected", ids_json(sel)}};
      std::erase(sel, layer);
      const doc::LayerId next = st->active == layer ? sel.back() : *st->active;
      if (auto r = set_selection(session, std::move(sel), next, next); !r) return std::unexpected(std::move(r.error()));
    } else {
      sel.push_back(layer);
      if (auto r = set_selection(session, std::move(sel), layer, layer); !r)
        return std::unexpected(std::move(r.error()));
    }
  } else if (mode == "range") {
    const doc::Document& d = *st->document();
    doc::LayerId start = layer;
    if (st->anchor && d.path_of(*st->anchor))
      start = *st->anchor;
    else if (st->active)
      start = *st->active;
    const std::vector<doc::LayerId> all = walk_ids(d);
    const auto position = [&](doc::LayerId id) {
      auto it = std::find(all.begin(), all.end(), id);
      return it == all.end() ? std::size_t{0} : static_cast<std::size_t>(it - all.begin());
    };
    const std::size_t a = position(start), b = position(layer);
    std::vector<doc::LayerId> run(all.begin() + static_cast<std::ptrdiff_t>(std::min(a, b)),
                                  all.begin() + static_cast<std::ptrdiff_t>(std::max(a, b) + 1));
    if (auto r = set_selection(session, std::move(run), layer, start); !r) return std::unexpected(std::move(r.error()));
  } else {
    return std::unexpected(bad(kId, fmt::format("unknown mode `{}`", mode)));
  }
  return json{{"selected", ids_json(selected(session))}};
}

Reply find_layers(Session& session, const json& params) {
  const json* v = member(params, "name");
  if (!v || !v->is_string()) return std::unexpected(bad("select.findLayers", "missing `name`"));
  const std::string needle = lower(v->get_ref<const std::string&>());
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  std::vector<doc::LayerId> matches;
  for (const doc::WalkEntry& e : st->document()->walk())
    if (lower(e.layer->name).find(needle) != std::string::npos) matches.push_back(e.layer->id);
  if (matches.empty()) return std::unexpected(failed(fmt::format("no layer name contains \"{}\"", needle)));
  if (auto r = set_selection(session, matches, std::nullopt, std::nullopt); !r)
    return std::unexpected(std::move(r.error()));
  return json{{"selected", ids_json(matches)}};
}

Reply select_all(Session& session, const json&) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  std::vector<doc::LayerId> kept;
  for (const doc::WalkEntry& e : st->document()->walk()) {
    const doc::Layer& l = *e.layer;
    const bool background = l.kind() == doc::ContentKind::Raster && l.name == "Background" && l.locks.transparency;
    if (!background) kept.push_back(l.id);
  }
  if (kept.empty()) return std::unexpected(failed("there are no layers to select"));
  const doc::LayerId primary = st->active && contains(kept, *st->active) ? *st->active : kept.back();
  const std::size_t n = kept.size();
  if (auto r = set_selection(session, std::move(kept), primary, primary); !r) return std::unexpected(std::move(r.error()));
  return json{{"selected", n}};
}

Reply deselect(Session& session, const json&) {
  if (auto r = set_selection(session, {}, std::nullopt, std::nullopt); !r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply select_linked(Session& session, const json&) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& d = *st->document();
  const std::vector<std::uint64_t> groups = link_groups(d, st->selected_layers());
  std::vector<doc::LayerId> linked;
  for (const doc::WalkEntry& e : d.walk())
    if (e.layer->link_group && std::binary_search(groups.begin(), groups.end(), *e.layer->link_group))
      linked.push_back(e.layer->id);
  std::optional<doc::LayerId> primary;
  if (st->active && contains(linked, *st->active))
    primary = st->active;
  else if (!linked.empty())
    primary = linked.back();
  const std::size_t n = linked.size();
  if (auto r = set_selection(session, std::move(linked), primary, primary); !r)
    return std::unexpected(std::move(r.error()));
  return json{{"selected", n}};
}

std::vector<std::uint64_t> link_groups(const doc::Document& document, const std::vector<doc::LayerId>& layers) {
  std::vector<std::uint64_t> out;
  for (doc::LayerId id : layers)
    if (const doc::Layer* l = document.layer(id); l && l->link_group) out.push_back(*l->link_group);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<doc::LayerId> with_links(const doc::Document& document, const std::vector<doc::LayerId>& layers) {
  std::vector<doc::LayerId> out = layers;
  const std::vector<std::uint64_t> groups = link_groups(document, layers);
  if (groups.empty()) return out;
  std::unordered_set<doc::LayerId> seen(out.begin(), out.end());
  for (const doc::WalkEntry& e : document.walk())
    if (e.layer->link_group && std::binary_search(groups.begin(), groups.end(), *e.layer->link_group) &&
        seen.insert(e.layer->id).second)
      out.push_back(e.layer->id);
  return out;
}

}  // namespace quorvantis::engine::layer_multi_cmds
