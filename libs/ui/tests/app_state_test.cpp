// The interface's state records: the tool list and its name lookup, and the
// JSON forms and readers of the tool options, panels, dock tabs, views,
// transform sessions and the camera-raw scope settings.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/state.h"

namespace quorvantis::ui::state {
namespace {

using Json = nlohmann::json;

TEST(ToolNames, LookupTakesNamesLabelsAndLooseSpellings) {
  const struct {
    const char* text;
    std::optional<Tool> tool;
  } cases[] = {
      {"MOVE", Tool::Move},
      {"move", Tool::Move},
      {"Move Tool", Tool::Move},
      {"move_tool", Tool::Move},
      {"RectMarquee", Tool::RectMarquee},
      {"rect", Tool::RectMarquee},
      {"Rectangular Marquee Tool", Tool::RectMarquee},
      {"rectMarquee", Tool::RectMarquee},
      // The marquee comes first in table order.
      {"ellipse", Tool::EllipseMarquee},
      {"Ellipse Tool", Tool::EllipseShape},
      {"ellipse shape", Tool::EllipseShape},
      {"Horizontal Type Tool", Tool::Type},
      {"type", Tool::Type},
      {"TYPE", Tool::Type},
      {"vertical-type", Tool::VerticalType},
      {"polygon", Tool::Polygon},
      {"polygon lasso", Tool::PolygonLasso},
      {"Polygonal Lasso Tool", Tool::PolygonLasso},
      {"Polygonal Lasso", std::nullopt},
      {"content aware move", Tool::ContentAwareMove},
      {"", std::nullopt},
      {" -_ ", std::nullopt},
      {"brushes", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_from_name(c.text), c.tool) << "'" << c.text << "'";
}

TEST(ToolNames, EveryToolReadsBackFromItsJsonAndPresetForms) {
  for (std::size_t i = 0; i < kToolCount; ++i) {
    const Tool tool = tool_at(i);
    const Json written = base::json::Value(std::string(name(tool)));
    EXPECT_EQ(tool_from_name(written.get<std::string>()), tool) << name(tool);
    // Presets store the name with its first letter lower-cased.
    std::string preset(name(tool));
    preset[0] = static_cast<char>(preset[0] - 'A' + 'a');
    EXPECT_EQ(tool_from_name(preset), tool) << preset;
  }
}

TEST(ToolNames, LettersFormGroupsAndThreeToolsHaveNone) {
  std::string m_group;
  for (std::size_t i = 0; i < kToolCount; ++i)
    if (key(tool_at(i)) == 'M') m_group += std::string(name(tool_at(i))) + " ";
  EXPECT_EQ(m_group, "RectMarquee EllipseMarquee ");
  for (Tool t : {Tool::Blur, Tool::Sharpen, Tool::Smudge}) EXPECT_FALSE(key(t).has_value()) << name(t);
  EXPECT_EQ(key(Tool::Crop), 'C');
  EXPECT_EQ(label(Tool::Type), "Horizontal Type Tool");
}

TEST(ToolOptionsJson, ReadsObjectsAndArraysWithDefaults) {
  ToolOptions ten;
  ten.tolerance = 10.0f;
  ToolOptions three_to_one;
  three_to_one.crop_ratio = "3:1";
  const struct {
    const char* what;
    Json input;
    std::optional<ToolOptions> want;
  } cases[] = {
      {"empty object", Json::object(), ToolOptions{}},
      {"one key", Json{{"tolerance", 10}}, ten},
      {"unknown key ignored", Json{{"tolerance", 10}, {"written_by_a_newer_version", true}}, ten},
      {"string outside the offered ones", Json{{"crop_ratio", "3:1"}}, three_to_one},
      {"wrong type", Json{{"contiguous", "yes"}}, std::nullopt},
      {"empty array", Json::array(), ToolOptions{}},
      {"first element of an array", Json::array({10}), ten},
      {"array too long", Json(std::vector<int>(65, 0)), std::nullopt},
      {"neither", Json(3), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read_tool_options(c.input);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what << (got ? "" : ": " + got.error());
    if (got) { EXPECT_EQ(*got, *c.want) << c.what; }
  }
  EXPECT_EQ(read_tool_options(Json{{"contiguous", "yes"}}).error(),
            "invalid type: string \"yes\", expected a boolean");
  EXPECT_NE(read_tool_options(Json(3)).error().find("struct ToolOptions"), std::string::npos);
}

TEST(ToolOptionsJson, WritesAllKeysAndRoundTrips) {
  ToolOptions options;
  options.polygon_sides = 7;
  options.gradient_blend_mode = color::BlendMode::Multiply;
  options.marquee_style = "fixedSize";
  const Json written = to_json(ToolOptions{});
  EXPECT_EQ(written.size(), 64u);
  EXPECT_EQ(written["gradient_blend_mode"], "Normal");
  EXPECT_TRUE(written["polygon_sides"].is_number_unsigned());
  EXPECT_EQ(written["marquee_style"], default_marquee_style());
  EXPECT_EQ(written["move_target"], default_move_target());
  EXPECT_EQ(written.begin().key(), "anti_alias") << "keys are sorted";
  for (const ToolOptions& o : {ToolOptions{}, options}) EXPECT_EQ(read_tool_options(to_json(o)).value(), o);
}

TEST(PanelsJson, FirstEightKeysAreRequired) {
  Panels hidden;
  hidden.hidden_by_tab = std::array<bool, 3>{true, false, true};
  const Json defaults = to_json(Panels{});
  EXPECT_FALSE(defaults.contains("hidden_by_tab"));
  EXPECT_EQ(defaults.size(), 12u);
  EXPECT_EQ(read_panels(defaults).value(), Panels{});
  EXPECT_EQ(to_json(hidden)["hidden_by_tab"], Json::array({true, false, true}));
  EXPECT_EQ(read_panels(to_json(hidden)).value(), hidden);

  Json no_status = defaults;
  no_status.erase("status_bar");
  EXPECT_EQ(read_panels(no_status).error(), "missing field `status_bar`");
  Json no_dock = defaults;
  no_dock.erase("dock");
  EXPECT_TRUE(read_panels(no_dock).value().dock);
  EXPECT_FALSE(read_panels(Json::array({true, false, true, true, false, true, true})).has_value());
  EXPECT_EQ(read_panels(Json::array({false, false, true, true, false, true, true, true})).value().layers, false);
}

TEST(PanelsToggle, HidesTheThreeAndBringsBackWhatItHid) {
  Panels only_toolbar;
  only_toolbar.options_bar = only_toolbar.dock = false;
  Panels none;
  none.toolbar = none.options_bar = none.dock = false;
  const struct {
    const char* what;
    Panels start;
    std::array<bool, 3> once;
    std::array<bool, 3> twice;
  } cases[] = {
      {"from the default state", Panels{}, {false, false, false}, {true, true, true}},
      {"only the toolbar shown", only_toolbar, {false, false, false}, {true, false, false}},
      {"all hidden by hand, nothing saved", none, {true, true, true}, {false, false, false}},
  };
  auto shown = [](const Panels& p) { return std::array<bool, 3>{p.toolbar, p.options_bar, p.dock}; };
  for (const auto& c : cases) {
    Panels p = c.start;
    toggle_panels(p);
    EXPECT_EQ(shown(p), c.once) << c.what;
    toggle_panels(p);
    EXPECT_EQ(shown(p), c.twice) << c.what;
    EXPECT_TRUE(p.layers) << "other panels are left alone";
  }
}

TEST(DockTabsJson, EveryMemberIsOptional) {
  EXPECT_EQ(read_dock_tabs(Json::object()).value(), DockTabs{});
  const DockTabs tabs = read_dock_tabs(Json::array({1, 2})).value();
  EXPECT_EQ(tabs.properties, 1u);
  EXPECT_EQ(tabs.color, 2u);
  EXPECT_EQ(read_dock_tabs(to_json(DockTabs{3, 0, 1, 0, 2, 0})).value(), (DockTabs{3, 0, 1, 0, 2, 0}));
  EXPECT_FALSE(read_dock_tabs(Json{{"layers", -1}}).has_value());
}

TEST(ViewJson, NewViewFitsOnItsFirstFrame) {
  EXPECT_EQ(to_json(View{}), Json::parse(R"({"zoom":1.0,"center":[0.0,0.0],"fit_pending":true,"fill_pending":false,
                                            "doc_size":[0,0],"rotation":0.0})"));
}

TEST(TransformSessionJson, FreshSessionOverItsBounds) {
  UiState st;
  const TransformSession first = TransformSession::begin(st.next_number(), doc::LayerId{7}, {10, 20, 110, 70});
  const TransformSession second = TransformSession::begin(st.next_number(), doc::LayerId{7}, {10, 20, 110, 70});
  EXPECT_NE(first.session, second.session);
  EXPECT_EQ(to_json(first), Json::parse(R"({"session":1,"layer":7,"rect":[10.0,20.0,110.0,70.0],
      "quad":[[10.0,20.0],[110.0,20.0],[110.0,70.0],[10.0,70.0]],"pivot":[60.0,45.0],"interpolation":"bicubic",
      "warp":null,"selection":false,"target":null,"made":null,"mode":"free"})"));
  TransformSession placed = first;
  placed.made = MadeLayer::Place;
  placed.mode = TransformMode::Perspective;
  placed.target = base::JsonValue(Json{{"channel", 1}});
  const Json j = to_json(placed);
  EXPECT_EQ(j["made"], "place");
  EXPECT_EQ(j["mode"], "perspective");
  EXPECT_EQ(j["target"], (Json{{"channel", 1}}));
}

TEST(TransformSessionJson, ModesByExactCommandId) {
  const std::pair<const char*, TransformMode> cases[] = {
      {"edit.transform.skew", TransformMode::Skew},
      {"edit.transform.distort", TransformMode::Distort},
      {"edit.transform.perspective", TransformMode::Perspective},
      {"edit.freeTransform", TransformMode::Free},
      {"edit.transform.Skew", TransformMode::Free},
      {"edit.transform.skewed", TransformMode::Free},
  };
  for (const auto& [id, mode] : cases) EXPECT_EQ(transform_mode_for_command(id), mode) << id;
}

TEST(CameraRawScopeJson, ReadsByKeyOrPositionAndRefusesWrongTypes) {
  CameraRawScopeState scope;
  scope.shadows = true;
  scope.samplers = {{1.5f, 2.0f}, {3.0f, 4.0f}};
  scope.floating_rect = std::array<float, 4>{1, 2, 3, 4};
  const Json written = to_json(scope);
  EXPECT_EQ(written["samplers"], Json::parse("[[1.5,2.0],[3.0,4.0]]"));
  EXPECT_EQ(written["floatingRect"], Json::parse("[1.0,2.0,3.0,4.0]"));
  EXPECT_EQ(to_json(CameraRawScopeState{})["floatingRect"], nullptr);
  EXPECT_EQ(read_camera_raw_scope(written).value(), scope);
  EXPECT_EQ(read_camera_raw_scope(Json::object()).value(), CameraRawScopeState{});
  EXPECT_TRUE(read_camera_raw_scope(Json::array({false, true})).value().highlights);
  const auto refused = read_camera_raw_scope(Json{{"shadows", 1}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_FALSE(read_camera_raw_scope(Json("scope")).has_value());
}

TEST(UiStateDefaults, FreshStateShowsTheUsualPanels) {
  const UiState st;
  const Panels& p = st.panels;
  EXPECT_TRUE(p.layers && p.properties && p.color && p.toolbar && p.options_bar && p.status_bar && p.dock);
  EXPECT_FALSE(p.history || p.navigator || p.brush_settings || p.character || p.toolbar_double);
  EXPECT_EQ(st.tool, Tool::Brush);
  EXPECT_EQ(st.counter, 1u);
  EXPECT_EQ(st.workspace_name, "Essentials");
}

}  // namespace
}  // namespace quorvantis::ui::state
