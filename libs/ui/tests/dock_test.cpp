// The dock's model: order repair, heights, splitter drags, rail clicks, the
// JSON form and the saved dock state; then the dock drawn in the null shell.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "quorvantis/base/json.h"
#include "quorvantis/ui/app/dock.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/state.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui {
namespace {

using dock::DockLayout;
using dock::Group;
using Json = base::json::Value;
using test_support::AppHarness;

constexpr Group C = Group::Color, P = Group::Properties, K = Group::Character, N = Group::Navigator,
                H = Group::History, L = Group::Layers;

TEST(DockModel, FromKeyIsExact) {
  EXPECT_EQ(dock::from_key("layers"), L);
  EXPECT_EQ(dock::from_key("Layers"), std::nullopt);
  EXPECT_EQ(dock::from_key("swatches"), std::nullopt);
}

TEST(DockModel, OrderRepair) {
  struct Case {
    std::vector<Group> stored;
    std::vector<Group> repaired;
  };
  const Case cases[] = {
      {{}, {C, P, K, N, H, L}},
      {{H}, {H, L, C, P, K, N}},
      {{L}, {L, C, P, K, N, H}},
      {{L, L, C}, {L, C, P, K, N, H}},
      {{N, C}, {N, H, L, C, P, K}},
  };
  for (const Case& c : cases) {
    DockLayout layout;
    layout.order = c.stored;
    EXPECT_EQ(dock::order(layout), c.repaired) << ::testing::PrintToString(c.stored);
  }
}

TEST(DockModel, MoveGroup) {
  DockLayout layout;
  layout.order = {H};
  layout.move_group(H, H);
  EXPECT_EQ(layout.order, std::vector<Group>{H}) << "moving a group before itself stores nothing";
  layout.move_group(C, std::nullopt);
  EXPECT_EQ(layout.order, (std::vector<Group>{H, L, P, K, N, C}));
  layout.move_group(N, H);
  EXPECT_EQ(layout.order, (std::vector<Group>{N, H, L, P, K, C}));
}

TEST(DockModel, HeightsFor) {
  struct Case {
    const char* name;
    std::vector<Group> groups;
    std::map<Group, float> saved;
    std::vector<Group> collapsed;
    float available;
    std::vector<float> heights;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"first shrink to the comfortable minimum", {P, L}, {}, {}, 400.0f, {160.0f, 234.0f}},
      {"a saved height is kept", {P, L}, {{P, 250.0f}}, {}, 400.0f, {250.0f, 144.0f}},
      {"saved heights are clamped", {P, C, L}, {{P, 10.0f}, {C, 5000.0f}}, {}, 5000.0f, {80.0f, 4000.0f, 908.0f}},
      {"all collapsed", {P, L}, {}, {P, L}, 1000.0f, {28.0f, 28.0f}},
      {"too little room", {C, P, L}, {}, {}, 100.0f, {80.0f, 80.0f, 140.0f}},
      {"groups below the last open one are collapsed", {P, L, H}, {}, {H}, 600.0f, {160.0f, 400.0f, 28.0f}},
      {"not finite available", {L}, {}, {}, inf, {140.0f}},
      {"one group fills", {N}, {}, {}, 700.0f, {700.0f}},
      {"a saved height of the last open group is never used", {P, L}, {{L, 900.0f}}, {}, 700.0f, {194.0f, 500.0f}},
  };
  for (const Case& c : cases) {
    DockLayout layout;
    layout.heights = c.saved;
    layout.collapsed = c.collapsed;
    const dock::Rows rows = layout.heights_for(c.groups, c.available, 28.0f);
    ASSERT_EQ(rows.size(), c.groups.size()) << c.name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].first, c.groups[i]) << c.name;
      EXPECT_FLOAT_EQ(rows[i].second, c.heights[i]) << c.name << " row " << i;
    }
  }
}

TEST(DockModel, Resize) {
  const dock::Rows rows{{C, 190.0f}, {P, 250.0f}, {L, 400.0f}};
  {
    DockLayout layout;
    dock::resize(layout, rows, 0, 0.0f);
    dock::resize(layout, rows, 0, std::nanf(""));
    dock::resize(layout, rows, 7, 10.0f);
    EXPECT_TRUE(layout.heights.empty()) << "zero, NaN and a bad row change nothing";
  }
  {
    DockLayout layout;
    dock::resize(layout, rows, 0, 30.0f);
    EXPECT_EQ(layout.heights, (std::map<Group, float>{{C, 220.0f}, {P, 220.0f}}));
  }
  {
    DockLayout layout;
    dock::resize(layout, rows, 1, 50.0f);
    EXPECT_EQ(layout.heights, (std::map<Group, float>{{C, 190.0f}, {P, 300.0f}}))
        << "above the last open group: it keeps no saved height, the others are pinned";
  }
  {
    DockLayout layout;
    dock::resize(layout, rows, 0, 1000.0f);
    EXPECT_FLOAT_EQ(layout.heights.at(C), 360.0f);
    EXPECT_FLOAT_EQ(layout.heights.at(P), 80.0f) << "the lower group stops at its hard minimum";
  }
  {
    DockLayout layout;
    layout.collapsed = {P, L};
    dock::resize(layout, rows, 0, 20.0f);
    EXPECT_TRUE(layout.heights.empty()) << "only collapsed groups below";
  }
}

TEST(DockModel, RailClick) {
  AppHarness h;
  state::UiState& st = h.app().state;
  st.panels.history = false;
  dock::rail_click(h.app(), H, true);
  EXPECT_TRUE(st.panels.history);
  dock::rail_click(h.app(), H, true);
  EXPECT_EQ(st.dock_layout.collapsed, std::vector<Group>{H});
  st.dock_layout.collapsed.push_back(H);
  dock::rail_click(h.app(), H, true);
  EXPECT_TRUE(st.dock_layout.collapsed.empty()) << "every copy removed";
  dock::rail_click(h.app(), P, false);
  EXPECT_FALSE(st.panels.properties) << "a shown group outside the dock is hidden";
}

TEST(DockModel, JsonForm) {
  DockLayout layout;
  layout.order = {H, L};
  layout.collapsed = {C};
  layout.heights = {{P, 212.5f}};
  EXPECT_EQ(dock::to_json(layout),
            Json::parse(R"({"order":["history","layers"],"heights":{"properties":212.5},"collapsed":["color"]})"));
  EXPECT_EQ(dock::read_layout(dock::to_json(layout)).value(), layout);
  layout.heights[C] = std::nanf("");
  EXPECT_TRUE(dock::to_json(layout)["heights"]["color"].is_null());

  struct Case {
    const char* text;
    std::optional<DockLayout> expected;
    const char* error = "";
  };
  const Case cases[] = {
      {R"({})", DockLayout{}},
      {R"({"order":["layers"],"extra":1})", DockLayout{{L}, {}, {}}},
      {R"([["history"],{"layers":300},[{"color":null}]])", DockLayout{{H}, {C}, {{L, 300.0f}}}},
      {R"([["history"]])", DockLayout{{H}, {}, {}}},
      {R"([[],{},[],[]])", std::nullopt, "invalid length 4, expected struct DockLayout with 3 elements"},
      {R"({"order":["history","swatches"]})", std::nullopt,
       "unknown variant `swatches`, expected one of `color`, `properties`, `character`, `navigator`, `history`, "
       "`layers`"},
      {R"({"heights":{"layers":"tall"}})", std::nullopt, "invalid type: string \"tall\", expected f32"},
      {R"(5)", std::nullopt, "invalid type: integer `5`, expected struct DockLayout"},
  };
  for (const Case& c : cases) {
    const auto read = dock::read_layout(Json::parse(c.text));
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
}

TEST(DockModel, ApplyKeepsPartsThatFailToRead) {
  AppHarness h;
  state::UiState& st = h.app().state;
  st.dock_tabs.layers = 2;
  const state::Panels panels = st.panels;
  dock::apply(h.app(), Json::parse(R"({"dock":{"order":["history"]}})"));
  EXPECT_EQ(st.dock_layout, (DockLayout{{H}, {}, {}}));
  EXPECT_EQ(st.panels, panels);
  EXPECT_EQ(st.dock_tabs.layers, 2u);
  dock::apply(h.app(), Json::parse(R"({"dock":{"order":["history","swatches"]},"dockTabs":{"layers":1}})"));
  EXPECT_EQ(st.dock_layout, (DockLayout{{H}, {}, {}})) << "a bad layout leaves the layout";
  EXPECT_EQ(st.dock_tabs.layers, 1u) << "the other parts still apply";
  dock::apply(h.app(), Json::array({1, 2}));
  EXPECT_EQ(st.dock_tabs.layers, 1u);
}

TEST(DockModel, PersistAndRestore) {
  AppHarness h;
  h.settle();
  QuorvantisApp& app = h.app();
  h.frame();
  const std::uint64_t before = app.session.prefs_revision;
  h.frame();
  EXPECT_EQ(app.session.prefs_revision, before) << "no change, no save";
  app.state.dock_layout.collapsed.push_back(L);
  h.frame();
  EXPECT_EQ(app.session.prefs_revision, before + 1);
  h.frame();
  EXPECT_EQ(app.session.prefs_revision, before + 1);
  const Json saved = app.session.prefs.panel_layout.get();
  EXPECT_EQ(saved["dock"]["collapsed"], Json::array({"layers"}));
  EXPECT_EQ(saved["workspace"], "Essentials");

  // A fresh start with the same preferences finds the same layout.
  AppHarness next;
  next.session().prefs.panel_layout = base::JsonValue(saved);
  next.session().prefs.panel_layout.get()["workspace"] = "Painting";
  dock::restore(next.app());
  EXPECT_EQ(next.app().state.dock_layout.collapsed, std::vector<Group>{L});
  EXPECT_EQ(next.app().state.workspace_name, "Painting");

  AppHarness off;
  off.session().prefs.workspace.remember_workspace_changes = false;
  off.session().prefs.panel_layout = base::JsonValue(saved);
  dock::restore(off.app());
  EXPECT_TRUE(off.app().state.dock_layout.collapsed.empty());
}

}  // namespace
}  // namespace quorvantis::ui
