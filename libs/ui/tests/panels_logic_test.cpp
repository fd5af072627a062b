// The arithmetic and texts of the dock's tab bodies, case by case: drop
// positions and payloads, row layout, edge auto-scroll, the Color panel's
// conversions, Navigator sizes, Info units and colours, History icons and
// the latched modifier keys.

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/color_picker_ui.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/workspace_ui.h"

namespace quorvantis::ui {
namespace {

using Json = base::json::Value;
using panels::DragMode;

TEST(LayersDrop, PositionByPointerFraction) {
  struct Case {
    float t;
    bool group;
    std::string_view want;
  };
  const Case cases[] = {{0.3f, true, "into"},   {0.69f, true, "into"}, {0.7f, true, "below"}, {0.29f, true, "above"},
                        {0.5f, false, "below"}, {0.49f, false, "above"}, {0.0f, false, "above"}, {1.0f, true, "below"}};
  for (const Case& c : cases) EXPECT_EQ(panels::drop_position(c.t, c.group), c.want) << c.t << " group " << c.group;
}

TEST(LayersDrop, PayloadNamesTheSelectionOnlyWhenTheDraggedLayerIsInIt) {
  const doc::LayerId a{1}, b{2}, c{3}, d{4}, target{9};
  const std::vector<doc::LayerId> three{a, b, c};
  EXPECT_EQ(panels::layer_drop_payload(b, target, "into", three).get(),
            (Json{{"layers", {1, 2, 3}}, {"target", 9}, {"position", "into"}}));
  EXPECT_EQ(panels::layer_drop_payload(d, target, "above", three).get(),
            (Json{{"layer", 4}, {"target", 9}, {"position", "above"}}));
  const std::vector<doc::LayerId> one{a};
  EXPECT_EQ(panels::layer_drop_payload(a, target, "below", one).get(),
            (Json{{"layer", 1}, {"target", 9}, {"position", "below"}}));
}

TEST(LayersDrop, EyeSweepCommandsShareTheGesturesCoalesceText) {
  const panels::PendingCommand c = panels::eye_sweep(doc::LayerId{5}, false, 812);
  EXPECT_EQ(c.id, "layer.setProps");
  EXPECT_EQ(c.params.get(), (Json{{"layer", 5}, {"visible", false}, {"coalesce", "layer-eye-sweep:812"}}));
}

TEST(LayersHeader, PercentActions) {
  EXPECT_EQ(panels::pct_action(doc::LayerId{3}, "opacity", 77, 40.0f).params.get(),
            (Json{{"layer", 3}, {"opacity", 0.4f}, {"coalesce", "layer-opacity-slider:77"}}));
  EXPECT_EQ(panels::pct_action(doc::LayerId{3}, "fill", std::nullopt, 55.0f).params.get(),
            (Json{{"layer", 3}, {"fill", 0.55f}}));
  EXPECT_TRUE(panels::pct_action(doc::LayerId{3}, "fill", std::nullopt, NAN).params.get()["fill"].is_null());
}

TEST(LayersHeader, BlendChoices) {
  const auto group = panels::blend_choices(true), other = panels::blend_choices(false);
  ASSERT_EQ(group.size(), 28u);
  ASSERT_EQ(other.size(), 27u);
  EXPECT_EQ(group.front(), "Pass Through");
  EXPECT_EQ(other.front(), "Normal");
  EXPECT_EQ(other.back(), "Luminosity");
}

TEST(LayersFooter, MaskCommandBySelectionAndOption) {
  EXPECT_EQ(panels::mask_command(false, false), "layer.layerMask.revealAll");
  EXPECT_EQ(panels::mask_command(false, true), "layer.layerMask.hideAll");
  EXPECT_EQ(panels::mask_command(true, false), "layer.layerMask.revealSelection");
  EXPECT_EQ(panels::mask_command(true, true), "layer.layerMask.hideSelection");
}

TEST(LayersRow, LayoutArithmetic) {
  struct Case {
    float width;
    std::uint32_t depth;
    bool pro;
    float reserved;
    std::uint32_t masks;
    float thumb, mask_room, x;
  };
  const Case cases[] = {
      {200, 3, false, 44, 1, 34, 52, 34},          // overflow 0: nothing shrinks, no room to indent
      {150, 0, false, 44, 1, 14, 32, 34},          // overflow 50: thumbnails shrink evenly
      {400, 2, false, 44, 0, 34, 0, 34 + 28},      // room: indented 14 per level
      {400, 30, true, 34, 0, 24, 0, 34 + 272},     // deep rows stop where the name keeps 64 points
      {100, 0, true, 34, 2, 14, 64, 34},           // never below 14
  };
  for (const Case& c : cases) {
    const panels::RowLayout l = panels::row_layout(c.width, c.depth, c.pro, c.reserved, c.masks);
    EXPECT_FLOAT_EQ(l.thumb, c.thumb) << c.width;
    EXPECT_FLOAT_EQ(l.masks, c.mask_room) << c.width;
    EXPECT_FLOAT_EQ(l.x, c.x) << c.width;
  }
}

TEST(LayersList, EdgeAutoScroll) {
  const float dt = 1.0f / 60.0f;
  EXPECT_NEAR(panels::auto_scroll_step(108, 100, 300, dt), 470.0f / 60.0f, 1e-4);  // up 0.75
  EXPECT_NEAR(panels::auto_scroll_step(100, 100, 300, dt), 600.0f / 60.0f, 1e-4);  // on the edge
  EXPECT_NEAR(panels::auto_scroll_step(300, 100, 300, dt), -600.0f / 60.0f, 1e-4);
  EXPECT_EQ(panels::auto_scroll_step(200, 100, 300, dt), 0.0f);
  EXPECT_NEAR(panels::auto_scroll_step(105, 100, 200, dt), (80.0f + 520.0f * 0.8f) / 60.0f, 1e-4);  // zone 25
  EXPECT_NEAR(panels::auto_scroll_step(100, 100, 300, 1.0f), 600.0f * 0.05f, 1e-4);  // a stalled frame
  EXPECT_EQ(panels::auto_scroll_step(100, 100, 100, dt), 0.0f);
}

TEST(ColorPanel, HexEntry) {
  struct Case {
    std::string_view text;
    std::optional<std::array<float, 3>> want;
  };
  const Case cases[] = {{"00ff80", std::array<float, 3>{0, 1, 128 / 255.0f}},
                        {"  #00FF80 ", std::array<float, 3>{0, 1, 128 / 255.0f}},
                        {"00ff8", std::nullopt},
                        {"00ff8g", std::nullopt},
                        {"##00ff80", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(color_picker_ui::parse_hex(c.text), c.want) << c.text;
  EXPECT_EQ(panels::hex_text({0.0f, 1.0f, 128 / 255.0f, 1.0f}), "00FF80");
  EXPECT_EQ(panels::channel_byte(0.5f / 255.0f), 1);  // halves round up
  EXPECT_EQ(panels::channel_byte(-1.0f), 0);
}

TEST(ColorPanel, HsvInLinearLight) {
  // Primary and grey colours keep their bytes through HSV and back.
  const panels::Rgba colours[] = {{1, 0, 0, 1}, {0, 1, 128 / 255.0f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 1}};
  for (const auto& c : colours) {
    const panels::Hsva h = panels::srgb_hsva(c);
    EXPECT_EQ(panels::hex_text(panels::hsva_color(h)), panels::hex_text(c));
  }
  const panels::Hsva grey = panels::srgb_hsva({0.5f, 0.5f, 0.5f, 0.3f});
  EXPECT_EQ(grey.h, 0.0f);
  EXPECT_EQ(grey.s, 0.0f);
  EXPECT_EQ(grey.a, 1.0f);
  // 0.5 is byte 128, about 0.2159 in linear light.
  EXPECT_NEAR(grey.v, 0.2159f, 1e-4);
  EXPECT_NEAR(panels::srgb_hsva({0, 1, 0, 1}).h, 1.0f / 3.0f, 1e-6);
}

TEST(Navigator, ThumbnailSize) {
  const Vec2 wide = panels::navigator_thumb(4000, 1000, 300);
  EXPECT_FLOAT_EQ(wide.x, 284.0f);
  EXPECT_FLOAT_EQ(wide.y, 71.0f);
  const Vec2 tall = panels::navigator_thumb(1000, 4000, 300);
  EXPECT_FLOAT_EQ(tall.x, 33.5f);
  EXPECT_FLOAT_EQ(tall.y, 134.0f);
}

TEST(Info, ColourReadout) {
  EXPECT_EQ(panels::cmyk_percent(0, 0, 0), (std::array<int, 4>{0, 0, 0, 100}));
  EXPECT_EQ(panels::cmyk_percent(1, 1, 1), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(panels::cmyk_percent(1, 0, 0), (std::array<int, 4>{0, 100, 100, 0}));
  EXPECT_EQ(panels::cmyk_percent(0.5f, 0.25f, 0.0f), (std::array<int, 4>{0, 50, 100, 50}));
}

TEST(Info, LengthsInTheRulersUnit) {
  using engine::prefs::PointSize;
  using engine::prefs::Unit;
  struct Case {
    double px;
    Unit unit;
    PointSize points;
    float res;
    double extent;
    std::string_view want;
  };
  const Case cases[] = {
      {250, Unit::Percent, PointSize::PostScript, 72, 1000, "25.0"},
      {150, Unit::Points, PointSize::PostScript, 300, 1000, "36.0"},
      {150, Unit::Points, PointSize::Traditional, 300, 1000, "36.1"},
      {150, Unit::Pixels, PointSize::PostScript, 300, 1000, "150"},
      {150, Unit::Inches, PointSize::PostScript, 300, 1000, "0.50"},
      {300, Unit::Cm, PointSize::PostScript, 300, 1000, "2.54"},
      {300, Unit::Mm, PointSize::PostScript, 300, 1000, "25.4"},
      {300, Unit::Picas, PointSize::PostScript, 300, 1000, "6.00"},
      {10, Unit::Inches, PointSize::PostScript, 0, 1000, "10000000.00"},  // a zero resolution is held off
  };
  for (const Case& c : cases)
    EXPECT_EQ(panels::info_length(c.px, c.unit, c.points, c.res, c.extent), c.want) << c.want;
}

TEST(History, RowIcons) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Brush Tool", "brush"},   {"Eraser", "brush"},          {"Layer Fill", "layers"},
      {"Deselect", "square-dashed"}, {"Rectangular Marquee", "square-dashed"},
      {"deselect all", "sliders-horizontal"}, {"Fill", "paint-bucket"}, {"Open", "image"},
      {"Opened", "sliders-horizontal"}};
  for (const auto& [label, icon] : cases) EXPECT_EQ(panels::history_icon(label), icon) << label;
}

TEST(ModifierKeys, LatchedKeysJoinThePressedOnes) {
  workspace_ui::ShellUi s;
  const Modifiers ctrl = Modifiers::CTRL();
  EXPECT_EQ(workspace_ui::sticky_mods(s, ctrl), ctrl);
  s.sticky_command = true;
  const Modifiers cmd = workspace_ui::sticky_mods(s, Modifiers::none());
  EXPECT_TRUE(cmd.command && cmd.mac_cmd);
  EXPECT_FALSE(cmd.alt || cmd.shift || cmd.ctrl);
  s = {};
  s.sticky_shift = s.sticky_alt = true;
  const Modifiers m = workspace_ui::sticky_mods(s, Modifiers::CTRL());
  EXPECT_TRUE(m.shift && m.alt && m.ctrl);
}

TEST(PropertiesWindow, HeaderStripStaysInsideTheDocumentArea) {
  const Rect area = Rect::from_min_max({0, 0}, {800, 600});
  EXPECT_EQ(panels::keep_strip_inside(Rect::from_min_size({100, 100}, {320, 40}), area), (Vec2{0, 0}));
  EXPECT_EQ(panels::keep_strip_inside(Rect::from_min_size({-30, -5}, {320, 40}), area), (Vec2{30, 5}));
  EXPECT_EQ(panels::keep_strip_inside(Rect::from_min_size({600, 580}, {320, 40}), area), (Vec2{-120, -20}));
}

}  // namespace
}  // namespace quorvantis::ui
