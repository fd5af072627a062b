// The dock's model: order repair, heights, splitter drags, rail clicks and
// the saved dock state.

#include "quorvantis/ui/app/dock.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "quorvantis/base/json.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/state.h"
#include "quorvantis/ui/context.h"

namespace quorvantis::ui::dock {

namespace {

using Json = base::json::Value;

struct GroupMetrics {
  float default_height;
  float comfortable_min;
  float hard_min;
};
constexpr std::array<GroupMetrics, 6> kGroupMetrics{{
    {190.0f, 130.0f, 80.0f},
    {250.0f, 160.0f, 80.0f},
    {270.0f, 160.0f, 80.0f},
    {210.0f, 140.0f, 80.0f},
    {200.0f, 130.0f, 80.0f},
    {320.0f, 200.0f, 140.0f},
}};
constexpr float kMaxSavedHeight = 4000.0f;

const GroupMetrics& metrics(Group g) { return kGroupMetrics[static_cast<std::size_t>(g)]; }

bool has_group(std::span<const Group> list, Group g) { return std::find(list.begin(), list.end(), g) != list.end(); }

// The last listed group that is not collapsed.
std::optional<std::size_t> last_open(const DockLayout& layout, std::span<const Group> groups) {
  for (std::size_t i = groups.size(); i-- > 0;)
    if (!layout.is_collapsed(groups[i])) return i;
  return std::nullopt;
}

}  // namespace

std::optional<Group> from_key(std::string_view text) {
  for (Group g : kGroups)
    if (key(g) == text) return g;
  return std::nullopt;
}

float default_height(Group g) { return metrics(g).default_height; }
float comfortable_min(Group g) { return metrics(g).comfortable_min; }
float hard_min(Group g) { return metrics(g).hard_min; }

bool DockLayout::is_collapsed(Group g) const { return has_group(collapsed, g); }

std::vector<Group> order(const DockLayout& layout) {
  std::vector<Group> out;
  out.reserve(kGroups.size());
  for (Group g : layout.order)
    if (!has_group(out, g)) out.push_back(g);
  for (Group g : kGroups) {
    if (has_group(out, g)) continue;
    std::optional<std::size_t> after;
    if (g != Group::Color && !out.empty())
      for (std::size_t p = static_cast<std::size_t>(g); p-- > 0 && !after;) {
        auto it = std::find(out.begin(), out.end(), static_cast<Group>(p));
        if (it != out.end()) after = static_cast<std::size_t>(it - out.begin());
      }
    if (after)
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(*after + 1), g);
    else
      out.push_back(g);
  }
  return out;
}

void DockLayout::move_group(Group group, std::optional<Group> before) {
  if (before == group) return;
  std::vector<Group> list = dock::order(*this);
  std::erase(list, group);
  auto at = before ? std::find(list.begin(), list.end(), *before) : list.end();
  list.insert(at, group);
  order = std::move(list);
}

Rows DockLayout::heights_for(std::span<const Group> groups, float available, float collapsed_height) const {
  available = std::isfinite(available) ? std::max(available, 0.0f) : 0.0f;
  Rows rows;
  rows.reserve(groups.size());
  const std::optional<std::size_t> last = last_open(*this, groups);
  if (!last) {
    for (Group g : groups) rows.emplace_back(g, collapsed_height);
    return rows;
  }
  std::vector<bool> saved(groups.size(), false);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Group g = groups[i];
    float h = 0.0f;
    if (is_collapsed(g)) {
      h = collapsed_height;
    } else if (i != *last) {
      auto it = heights.find(g);
      if (it != heights.end() && std::isfinite(it->second)) {
        h = std::clamp(it->second, hard_min(g), kMaxSavedHeight);
        saved[i] = true;
      } else {
        h = default_height(g);
      }
    }
    rows.emplace_back(g, h);
  }
  const float gaps = kGap * static_cast<float>(groups.size() > 0 ? groups.size() - 1 : 0);
  auto sum = [&] {
    float s = 0.0f;
    for (const auto& [g, h] : rows) s += h;
    return s;
  };
  const Group last_group = groups[*last];
  if (*last > 0) {
    const float reserve = last_group == Group::Layers ? 500.0f : 80.0f;
    float excess = std::max(reserve + sum() + gaps - available, 0.0f);
    for (std::size_t i = *last; i-- > 0 && excess > 0.0f;) {
      if (is_collapsed(groups[i]) || saved[i]) continue;
      const float give = std::min(excess, std::max(rows[i].second - comfortable_min(groups[i]), 0.0f));
      rows[i].second -= give;
      excess -= give;
    }
    excess = std::max(sum() + gaps + hard_min(last_group) - available, 0.0f);
    for (std::size_t i = *last; i-- > 0 && excess > 0.0f;) {
      if (is_collapsed(groups[i])) continue;
      const float give = std::min(excess, std::max(rows[i].second - hard_min(groups[i]), 0.0f));
      rows[i].second -= give;
      excess -= give;
    }
  }
  rows[*last].second = std::max(available - sum() - gaps, hard_min(last_group));
  return rows;
}

void resize(DockLayout& layout, std::span<const std::pair<Group, float>> rows, std::size_t index, float delta) {
  if (index >= rows.size() || delta == 0.0f || !std::isfinite(delta)) return;
  std::optional<std::size_t> lower;
  for (std::size_t i = index + 1; i < rows.size() && !lower; ++i)
    if (!layout.is_collapsed(rows[i].first)) lower = i;
  if (!lower) return;
  std::optional<std::size_t> last;
  for (std::size_t i = rows.size(); i-- > 0 && !last;)
    if (!layout.is_collapsed(rows[i].first)) last = i;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Group g = rows[i].first;
    if (layout.is_collapsed(g) || i == last || layout.heights.contains(g)) continue;
    layout.heights[g] = rows[i].second;
  }
  const Group upper = rows[index].first;
  const Group low_group = rows[*lower].first;
  const float up = rows[index].second;
  const float low = rows[*lower].second;
  const float limit = std::max(up + low - hard_min(low_group), hard_min(upper));
  const float new_up = std::clamp(up + delta, hard_min(upper), limit);
  layout.heights[upper] = new_up;
  if (lower != last) layout.heights[low_group] = std::max(low - (new_up - up), hard_min(low_group));
}

bool& shown_flag(state::Panels& p, Group g) {
  switch (g) {
    case Group::Color: return p.color;
    case Group::Properties: return p.properties;
    case Group::Character: return p.character;
    case Group::Navigator: return p.navigator;
    case Group::History: return p.history;
    case Group::Layers: return p.layers;
  }
  return p.layers;
}
bool shown_flag(const state::Panels& p, Group g) { return shown_flag(const_cast<state::Panels&>(p), g); }

std::uint32_t& selected_tab(state::DockTabs& t, Group g) {
  switch (g) {
    case Group::Color: return t.color;
    case Group::Properties: return t.properties;
    case Group::Character: return t.character;
    case Group::Navigator: return t.navigator;
    case Group::History: return t.history;
    case Group::Layers: return t.layers;
  }
  return t.layers;
}

void reveal(QuorvantisApp& app, Group g) {
  shown_flag(app.state.panels, g) = true;
  std::erase(app.state.dock_layout.collapsed, g);
}

void rail_click(QuorvantisApp& app, Group g, bool in_dock) {
  bool& flag = shown_flag(app.state.panels, g);
  auto& collapsed = app.state.dock_layout.collapsed;
  if (!flag) {
    flag = true;
    std::erase(collapsed, g);
  } else if (in_dock) {
    if (std::erase(collapsed, g) == 0) collapsed.push_back(g);
  } else {
    flag = false;
  }
}

Json to_json(const DockLayout& layout) {
  Json order = Json::array();
  for (Group g : layout.order) order.push_back(std::string(key(g)));
  Json heights = Json::object();
  for (const auto& [g, h] : layout.heights)
    heights[std::string(key(g))] = std::isfinite(h) ? Json(static_cast<double>(h)) : Json(nullptr);
  Json collapsed = Json::array();
  for (Group g : layout.collapsed) collapsed.push_back(std::string(key(g)));
  return Json{{"order", std::move(order)}, {"heights", std::move(heights)}, {"collapsed", std::move(collapsed)}};
}

namespace {

std::expected<std::vector<Group>, std::string> read_groups(const Json& v) {
  auto r = base::json::read<std::vector<Group>>(v, base::json::Context::Direct);
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

std::expected<std::map<Group, float>, std::string> read_heights(const Json& v) {
  if (!v.is_object()) return std::unexpected(base::json::invalid_type(base::json::describe(v), "a map").message);
  std::map<Group, float> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::optional<Group> g = from_key(it.key());
    if (!g) return std::unexpected(base::json::unknown_variant(it.key(), kGroupNames).message);
    if (!it.value().is_number())
      return std::unexpected(base::json::invalid_type(base::json::describe(it.value()), "f32").message);
    out[*g] = it.value().get<float>();
  }
  return out;
}

}  // namespace

std::expected<DockLayout, std::string> read_layout(const Json& v) {
  const Json empty_list = Json::array();
  const Json empty_map = Json::object();
  const Json* parts[3] = {&empty_list, &empty_map, &empty_list};
  if (v.is_object()) {
    if (auto it = v.find("order"); it != v.end()) parts[0] = &*it;
    if (auto it = v.find("heights"); it != v.end()) parts[1] = &*it;
    if (auto it = v.find("collapsed"); it != v.end()) parts[2] = &*it;
  } else if (v.is_array()) {
    if (v.size() > 3) return std::unexpected(base::json::invalid_length(v.size(), "struct DockLayout with 3 elements").message);
    for (std::size_t i = 0; i < v.size(); ++i) parts[i] = &v[i];
  } else {
    return std::unexpected(base::json::invalid_type(base::json::describe(v), "struct DockLayout").message);
  }
  DockLayout out;
  auto order = read_groups(*parts[0]);
  if (!order) return std::unexpected(std::move(order.error()));
  auto heights = read_heights(*parts[1]);
  if (!heights) return std::unexpected(std::move(heights.error()));
  auto collapsed = read_groups(*parts[2]);
  if (!collapsed) return std::unexpected(std::move(collapsed.error()));
  out.order = std::move(*order);
  out.heights = std::move(*heights);
  out.collapsed = std::move(*collapsed);
  return out;
}

Json saved_state(const QuorvantisApp& app) {
  const state::UiState& st = app.state;
  return Json{{"workspace", st.workspace_name},
              {"panels", state::to_json(st.panels)},
              {"dockTabs", state::to_json(st.dock_tabs)},
              {"dock", to_json(st.dock_layout)}};
}

void apply(QuorvantisApp& app, const Json& value) {
  if (!value.is_object()) return;
  state::UiState& st = app.state;
  if (auto it = value.find("panels"); it != value.end())
    if (auto p = state::read_panels(*it)) st.panels = *p;
  if (auto it = value.find("dockTabs"); it != value.end())
    if (auto t = state::read_dock_tabs(*it)) st.dock_tabs = *t;
  if (auto it = value.find("dock"); it != value.end())
    if (auto d = read_layout(*it)) st.dock_layout = std::move(*d);
}

void persist(QuorvantisApp& app, Context& ctx) {
  engine::Session& session = app.session;
  if (!session.prefs.workspace.remember_workspace_changes) return;
  if (ctx.input().pointer().any_down()) return;
  Json now = saved_state(app);
  if (now == session.prefs.panel_layout.get()) return;
  session.prefs.panel_layout = base::JsonValue(std::move(now));
  ++session.prefs_revision;
}

void restore(QuorvantisApp& app) {
  if (!app.session.prefs.workspace.remember_workspace_changes) return;
  const Json saved = app.session.prefs.panel_layout.get();
  apply(app, saved);
  if (saved.is_object())
    if (auto it = saved.find("workspace"); it != saved.end() && it->is_string())
      app.state.workspace_name = it->get<std::string>();
}

std::span<const std::string_view> tab_titles(Group g, bool pro) {
  static constexpr std::array<std::string_view, 4> kColorPro{"Color", "Swatches", "Gradients", "Patterns"};
  static constexpr std::array<std::string_view, 4> kColor{"Swatches", "Color", "Gradients", "Patterns"};
  static constexpr std::array<std::string_view, 2> kProperties{"Properties", "Adjustments"};
  static constexpr std::array<std::string_view, 2> kCharacter{"Character", "Paragraph"};
  static constexpr std::array<std::string_view, 3> kNavigator{"Navigator", "Histogram", "Info"};
  static constexpr std::array<std::string_view, 3> kHistory{"History", "Actions", "Layer Comps"};
  static constexpr std::array<std::string_view, 3> kLayers{"Layers", "Channels", "Paths"};
  switch (g) {
    case Group::Color: return pro ? kColorPro : kColor;
    case Group::Properties: return kProperties;
    case Group::Character: return kCharacter;
    case Group::Navigator: return kNavigator;
    case Group::History: return kHistory;
    case Group::Layers: return kLayers;
  }
  return {};
}

}  // namespace quorvantis::ui::dock
