#pragma once
// The right-hand dock's model: six fixed groups, the layout record that
// orders, sizes and collapses them, the arithmetic that turns it into
// heights for one frame, the user's edits, the dock's drawing (`show`) and
// the saved dock state in the "panelLayout" preference.
// UI thread only. The layout lives in the application's `UiState`; every
// reader of the order goes through `order(layout)`, which repairs it.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/base/json_fwd.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::state {
struct Panels;
struct DockTabs;
}  // namespace quorvantis::ui::state

namespace quorvantis::ui::dock {

enum class Group : std::uint8_t { Color = 0, Properties = 1, Character = 2, Navigator = 3, History = 4, Layers = 5 };
inline constexpr std::array<std::string_view, 6> kGroupNames{"color",     "properties", "character",
                                                             "navigator", "history",    "layers"};
constexpr std::span<const std::string_view> enum_names(Group) { return kGroupNames; }
inline constexpr std::array<Group, 6> kGroups{Group::Color,     Group::Properties, Group::Character,
                                              Group::Navigator, Group::History,    Group::Layers};

constexpr std::string_view key(Group g) { return kGroupNames[static_cast<std::size_t>(g)]; }
// The group whose key is exactly `text`.
std::optional<Group> from_key(std::string_view text);

float default_height(Group g);
float comfortable_min(Group g);
float hard_min(Group g);

// Space between two groups, points.
inline constexpr float kGap = 6.0f;

using Rows = std::vector<std::pair<Group, float>>;

struct DockLayout {
  // Top to bottom, as stored: may be empty, incomplete or hold repeats.
  std::vector<Group> order;
  // Membership counts; a group may appear more than once.
  std::vector<Group> collapsed;
  std::map<Group, float> heights;

  bool operator==(const DockLayout&) const = default;

  bool is_collapsed(Group g) const;
  // Puts `group` just before `before`, or last when there is none or it is
  // not in the order; stores the repaired order.
  void move_group(Group group, std::optional<Group> before);
  // The height of each listed group (shown groups in display order) for the
  // space available this frame.
  Rows heights_for(std::span<const Group> groups, float available, float collapsed_height) const;
};

// The repaired order: all six groups, each once.
std::vector<Group> order(const DockLayout& layout);

// A splitter drag of `delta` points below row `index` of this frame's rows.
void resize(DockLayout& layout, std::span<const std::pair<Group, float>> rows, std::size_t index, float delta);

// The `Panels` flag that shows a group.
bool& shown_flag(state::Panels& panels, Group g);
bool shown_flag(const state::Panels& panels, Group g);
// The selected tab of a group.
std::uint32_t& selected_tab(state::DockTabs& tabs, Group g);

// Makes the group visible and expanded.
void reveal(QuorvantisApp& app, Group g);
// A click on the group's rail button; `in_dock` says whether the group is
// shown inside the dock.
void rail_click(QuorvantisApp& app, Group g, bool in_dock);

// The JSON form: {"order", "heights", "collapsed"}; reading also takes the
// positional array form. The error is the JSON reader's text.
base::json::Value to_json(const DockLayout& layout);
std::expected<DockLayout, std::string> read_layout(const base::json::Value& value);

// The saved dock state: {"workspace", "panels", "dockTabs", "dock"}.
base::json::Value saved_state(const QuorvantisApp& app);
// Applies a saved dock state; parts that fail to read are left as they are.
void apply(QuorvantisApp& app, const base::json::Value& value);
// Keeps "panelLayout" up to date; call once a frame after the dock is drawn.
void persist(QuorvantisApp& app, Context& ctx);
// Applies "panelLayout" once at start, after the preferences were loaded.
void restore(QuorvantisApp& app);

// The tab titles of a group (English), by theme layout.
std::span<const std::string_view> tab_titles(Group g, bool pro);

// Draws the dock into the region for the shown groups (in declaration order)
// and applies the edits made on it.
void show(QuorvantisApp& app, Region& region, std::span<const Group> shown);

}  // namespace quorvantis::ui::dock
