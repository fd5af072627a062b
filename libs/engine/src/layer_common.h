#pragma once
// Small helpers shared by the layer command sources.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/engine/doc_state.h"

namespace quorvantis::engine::layer_detail {

using json = base::json::Value;

// The value under `key` of an object; null for anything else.
inline const json* member(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

inline json ids_json(const std::vector<doc::LayerId>& ids) {
  json a = json::array();
  for (doc::LayerId id : ids) a.push_back(id.value);
  return a;
}

inline bool contains(const std::vector<doc::LayerId>& list, doc::LayerId id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// A selection-only or view-only change: no redraw, and a clean document
// stays clean.
inline void note_view_change(DocState& st) {
  const bool clean = !st.has_unsaved_changes();
  st.revision += 1;
  if (clean) st.saved_revision = st.revision;
  st.damage = Damage::none();
}

// A 64-bit coordinate saturated into the 32-bit range.
inline std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The canvas as a rectangle at the origin.
inline geom::Rect canvas_rect(geom::Size s) {
  const auto side = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
  return geom::Rect{0, 0, side(s.width), side(s.height)};
}

// The list holding the layer at `path`: the top level or the enclosing
// group's children; null for an empty path or a parent that is no group.
inline std::vector<doc::Layer>* owning_list(std::vector<doc::Layer>& top, const doc::IndexPath& path) {
  if (path.empty()) return nullptr;
  if (path.size() == 1) return &top;
  doc::Layer* parent = doc::layer_at_mut(top, std::span(path).first(path.size() - 1));
  doc::GroupContent* g = parent ? parent->group() : nullptr;
  return g ? &g->children : nullptr;
}

}  // namespace quorvantis::engine::layer_detail
