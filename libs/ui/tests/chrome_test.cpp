// The window frame: title bar, status texts, toolbar arithmetic, the
// Properties frame's pure pieces, and the bars, rail, dock and toolbar drawn
// in the null shell.

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/ui/app/chrome_ui.h"
#include "quorvantis/ui/app/dock.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/props_layout.h"
#include "quorvantis/ui/app/state.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui {
namespace {

using state::Tool;
using test_support::AppHarness;
using test_support::small_document;
using Json = base::json::Value;

TEST(TitleBar, RightGroupWidths) {
  struct Case {
    float width;
    float selector;
    bool search, theme;
  };
  const Case cases[] = {{80.0f, 0.0f, false, false},
                        {100.0f, 94.0f, false, false},
                        {130.0f, 90.0f, true, false},
                        {200.0f, 126.0f, true, true},
                        {400.0f, 130.0f, true, true}};
  for (const Case& c : cases) {
    const panels::RightGroup g = panels::right_group(c.width);
    EXPECT_FLOAT_EQ(g.selector_width, c.selector) << c.width;
    EXPECT_EQ(g.search, c.search) << c.width;
    EXPECT_EQ(g.theme, c.theme) << c.width;
  }
}

TEST(TitleBar, TitlePlacement) {
  EXPECT_EQ(panels::title_x(500.0f, 300.0f, 800.0f, 100.0f), 450.0f) << "centred on the bar";
  EXPECT_EQ(panels::title_x(500.0f, 480.0f, 800.0f, 100.0f), 496.0f) << "pushed right of the left group";
  EXPECT_EQ(panels::title_x(500.0f, 100.0f, 560.0f, 100.0f), 444.0f) << "pushed left of the right group";
  EXPECT_EQ(panels::title_x(500.0f, 300.0f, 400.0f, 100.0f), std::nullopt) << "too narrow: shortened or left out";
}

TEST(TitleBar, TitleMarksUnsavedChanges) {
  AppHarness h;
  EXPECT_EQ(panels::window_title(h.app()), "Ambrelune");
  h.session().add_document(small_document("Beach"), std::nullopt);
  h.app().sync_views();
  EXPECT_EQ(panels::window_title(h.app()), "Beach");
  h.session().active_state()->revision += 1;
  EXPECT_EQ(panels::window_title(h.app()), "Beach  \u2022");
}

TEST(StatusTexts, SizesAndFormatting) {
  doc::Document empty = doc::Document::create("e", 100, 100, color::ColorMode::Rgb, color::SampleType::U8);
  EXPECT_EQ(chrome_ui::document_sizes(empty), (chrome_ui::DocumentSizes{30000, 30000}));
  EXPECT_EQ(chrome_ui::format_size(30000), "29.3K");
  EXPECT_EQ(chrome_ui::format_size(0), "0.0K");
  EXPECT_EQ(chrome_ui::format_size(3u * 1048576u / 2u), "1.5M");
  EXPECT_EQ(chrome_ui::format_size(5ull * 1073741824ull), "5.0G");

  // A layer whose tiles reach past the canvas counts only the inside part.
  doc::Document d = doc::Document::create("d", 300, 100, color::ColorMode::Rgb, color::SampleType::U8);
  doc::Layer layer = doc::Layer::raster("L", test_support::kRgba8);
  auto& surface = std::get<raster::Surface>(layer.content);
  const std::array<float, 4> red{1.0f, 0.0f, 0.0f, 1.0f};
  surface.fill_rect(geom::Rect{0, 0, 10, 10}, red);
  d.layers.push_back(layer);
  EXPECT_EQ(chrome_ui::document_sizes(d).layered, 256u * 100u * 4u) << "one tile, cut to the canvas";
  EXPECT_EQ(chrome_ui::document_sizes(d).flat, 300u * 100u * 3u);

  struct Ppi {
    float value;
    const char* text;
  };
  for (const Ppi& p : {Ppi{72.0f, "72"}, Ppi{72.25f, "72.3"}, Ppi{300.04f, "300"}, Ppi{72.5f, "72.5"}})
    EXPECT_EQ(chrome_ui::format_ppi(p.value), p.text) << p.value;
}

TEST(StatusTexts, InfoTexts) {
  i18n::CurrentLangScope english(i18n::Lang::english());
  doc::Document d = doc::Document::create("d", 1920, 1080, color::ColorMode::Rgb, color::SampleType::U16);
  d.resolution_dpi = 300.0f;
  d.layers.push_back(doc::Layer::raster("L", test_support::kRgba8));
  struct Case {
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {"dimensions", "1920 px x 1080 px (300 ppi)"},
      {"bogus", "1920 px x 1080 px (300 ppi)"},
      {"profile", "Untagged RGB (16bpc)"},
      {"measurementScale", "1 pixel = 1.0000 pixels"},
      {"efficiency", "Efficiency: 100%"},
      {"tool", "Brush Tool"},
      {"layers", "1 Layer"},
      {"sizes", "Doc: 11.9M/11.9M"},
      {"scratch", "Scratch: 11.9M"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chrome_ui::status_info_text(d, c.key, "Brush Tool", chrome_ui::profile_text(d)), c.text) << c.key;
}

TEST(StatusTexts, ProfileText) {
  i18n::CurrentLangScope english(i18n::Lang::english());
  doc::Document d = doc::Document::create("d", 8, 8, color::ColorMode::Rgb, color::SampleType::U8);
  d.icc_profile = doc::SharedBytes(std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(chrome_ui::profile_text(d), "Invalid RGB profile");
  d.mode = color::ColorMode::Grayscale;
  d.icc_profile = {};
  EXPECT_EQ(chrome_ui::profile_text(d), "Untagged Gray");
}

TEST(StatusTexts, CropRatio) {
  using R = std::optional<std::pair<double, double>>;
  EXPECT_EQ(chrome_ui::crop_ratio("original", 640, 480), (R{{640.0, 480.0}}));
  EXPECT_EQ(chrome_ui::crop_ratio("16:9", 1, 1), (R{{16.0, 9.0}}));
  EXPECT_EQ(chrome_ui::crop_ratio(" 4 : 3 ", 1, 1), (R{{4.0, 3.0}}));
  EXPECT_EQ(chrome_ui::crop_ratio("1.5:-2", 1, 1), (R{{1.5, -2.0}}));
  EXPECT_EQ(chrome_ui::crop_ratio("16:9:1", 1, 1), std::nullopt);
  EXPECT_EQ(chrome_ui::crop_ratio("16x9", 1, 1), std::nullopt);
  EXPECT_EQ(chrome_ui::crop_ratio("a:9", 1, 1), std::nullopt);
}

TEST(Toolbar, VisibleSlotsAndColumns) {
  const auto all = panels::visible_slots({});
  ASSERT_EQ(all.size(), 5u);
  std::size_t slots = 0, tools = 0;
  for (const auto& g : all)
    for (const auto& s : g) ++slots, tools += s.tools.size();
  EXPECT_EQ(slots, 20u);
  EXPECT_EQ(tools, 52u);

  const std::vector<std::string> hidden{"Hand", "RotateView", "Zoom", "nonsense", "Pencil"};
  const auto some = panels::visible_slots(hidden);
  ASSERT_EQ(some.size(), 4u) << "the view group is gone";
  const panels::VisibleSlot& brush = some[2][1];
  EXPECT_EQ(brush.index, 7u) << "slots keep their table index";
  EXPECT_EQ(brush.tools, (std::vector<Tool>{Tool::Brush, Tool::MixerBrush}));

  EXPECT_FLOAT_EQ(panels::column_need(20, 5, false), 907.0f);
  EXPECT_FLOAT_EQ(panels::column_need(20, 5, true), 856.0f);
  EXPECT_FLOAT_EQ(panels::column_need(0, 0, false), 79.0f);
  EXPECT_FLOAT_EQ(panels::toolbar_width(20, 5, false, false, 907.0f), 50.0f);
  EXPECT_FLOAT_EQ(panels::toolbar_width(20, 5, false, false, 906.0f), 88.0f);
  EXPECT_FLOAT_EQ(panels::toolbar_width(20, 5, true, false, 856.0f), 40.0f);
  EXPECT_FLOAT_EQ(panels::toolbar_width(20, 5, true, true, 2000.0f), 72.0f);
}

TEST(Toolbar, ShownTool) {
  const std::vector<Tool> lasso{Tool::Lasso, Tool::PolygonLasso, Tool::MagneticLasso};
  EXPECT_EQ(panels::shown_tool(lasso, Tool::PolygonLasso, Tool::MagneticLasso), Tool::PolygonLasso);
  EXPECT_EQ(panels::shown_tool(lasso, Tool::Brush, Tool::MagneticLasso), Tool::MagneticLasso);
  EXPECT_EQ(panels::shown_tool(lasso, Tool::Brush, Tool::Pen), Tool::Lasso);
  EXPECT_EQ(panels::shown_tool(lasso, Tool::Brush, std::nullopt), Tool::Lasso);
}

TEST(PropertiesFrame, KindsAndQuickActions) {
  i18n::CurrentLangScope english(i18n::Lang::english());
  const doc::Layer pixel = doc::Layer::raster("p", test_support::kRgba8);
  EXPECT_EQ(props_layout::kind_label(pixel), "Pixel Layer");
  EXPECT_EQ(props_layout::quick_actions(pixel).size(), 2u);
  doc::GroupContent board;
  board.artboard = doc::comps::Artboard{};
  const doc::Layer artboard = doc::Layer::create("a", board);
  EXPECT_EQ(props_layout::kind_label(artboard), "Artboard");
  EXPECT_EQ(props_layout::kind_icon(artboard), "folder");
  const doc::Layer curves = doc::Layer::create("c", doc::adjust::Adjustment{doc::adjust::Curves{}});
  EXPECT_EQ(props_layout::kind_label(curves), "Curves");
  EXPECT_TRUE(props_layout::quick_actions(curves).empty());

  using Row = std::pair<int, float>;
  EXPECT_EQ(props_layout::quick_action_row(400.0f, 3), (Row{2, 196.0f}));
  EXPECT_EQ(props_layout::quick_action_row(400.0f, 1), (Row{1, 400.0f}));
  EXPECT_EQ(props_layout::quick_action_row(300.0f, 3), (Row{1, 300.0f}));
  EXPECT_EQ(panels::opt_label_text("Mode", true), "Mode:");
  EXPECT_EQ(panels::opt_label_text("Auto-Select:", true), "Auto-Select:");
  EXPECT_EQ(panels::opt_label_text("", true), ":");
  EXPECT_EQ(panels::opt_label_text("Mode", false), "Mode");
}

TEST(OptionsBar, ViewAngles) {
  struct Case {
    float typed, stored;
  };
  for (const Case& c : {Case{-180.0f, 180.0f}, Case{180.0f, 180.0f}, Case{90.5f, 90.5f}, Case{540.0f, 180.0f},
                        Case{-190.0f, 170.0f}, Case{std::nanf(""), 0.0f}})
    EXPECT_FLOAT_EQ(panels::normalised_angle(c.typed), c.stored) << c.typed;
}

// ---- frames --------------------------------------------------------------

const AccessNode* node(const FrameOutput& out, std::string_view label) {
  for (const AccessNode& n : out.access)
    if (n.label == label) return &n;
  return nullptr;
}

struct FrameFixture {
  AppHarness h;
  explicit FrameFixture(ThemeKind theme) {
    h.shell().set_screen_size({1440.0f, 900.0f});
    h.app().set_theme(h.ctx(), theme);
    h.settle();
    h.frame();
  }
  FrameOutput click(Vec2 at, PointerButton button = PointerButton::Primary) {
    h.shell().click(at, button);
    return h.frame();
  }
};

TEST(ChromeFrame, BarsAndDockPlacementByTheme) {
  struct Case {
    ThemeKind theme;
    float title, options, status, rail, toolbar;
    bool rail_outermost;
  };
  // 900 points leave too little height for one column of tools.
  const Case cases[] = {{ThemeKind::Pro, 32.0f, 36.0f, 24.0f, 36.0f, 72.0f, false},
                        {ThemeKind::Studio, 38.0f, 42.0f, 30.0f, 44.0f, 88.0f, true}};
  for (const Case& c : cases) {
    FrameFixture f(c.theme);
    f.h.frame();
    const auto& chrome = f.h.app().chrome;
    EXPECT_FLOAT_EQ(chrome.title_bar.height(), c.title);
    EXPECT_FLOAT_EQ(chrome.options_bar.min.y, c.title);
    EXPECT_FLOAT_EQ(chrome.options_bar.height(), c.options);
    EXPECT_FLOAT_EQ(chrome.status_bar.height(), c.status);
    EXPECT_FLOAT_EQ(chrome.status_bar.max.y, 900.0f);
    EXPECT_FLOAT_EQ(chrome.rail.width(), c.rail);
    EXPECT_FLOAT_EQ(chrome.toolbar.width(), c.toolbar);
    EXPECT_FLOAT_EQ(c.rail_outermost ? chrome.rail.max.x : chrome.dock.max.x, 1440.0f);
    EXPECT_FLOAT_EQ(chrome.dock.width(), theme::pro(theme::tokens_for(c.theme)) ? 290.0f : 300.0f);
    EXPECT_FLOAT_EQ(f.h.app().document_area.max.x, std::min(chrome.rail.min.x, chrome.dock.min.x));
    EXPECT_FLOAT_EQ(f.h.app().document_area.min.x, chrome.toolbar.max.x);
  }
}

TEST(ChromeFrame, DockWidthRequests) {
  FrameFixture f(ThemeKind::Studio);
  struct Case {
    float asked, width;
  };
  for (const Case& c : {Case{std::nanf(""), 250.0f}, Case{10.0f, 250.0f}, Case{1000.0f, 520.0f}, Case{400.0f, 400.0f}}) {
    panels::request_dock_width(f.h.ctx(), c.asked);
    f.h.frame();
    EXPECT_FLOAT_EQ(f.h.app().chrome.dock.width(), c.width) << c.asked;
    EXPECT_FALSE(panels::requested_dock_width(f.h.ctx()).has_value());
  }
  // A request while no group is shown waits for one.
  state::Panels& p = f.h.app().state.panels;
  const state::Panels before = p;
  p.layers = p.color = p.history = p.navigator = p.character = p.properties = false;
  panels::request_dock_width(f.h.ctx(), 300.0f);
  f.h.frame();
  EXPECT_FLOAT_EQ(f.h.app().chrome.dock.width(), 0.0f);
  EXPECT_FLOAT_EQ(f.h.app().chrome.rail.width(), 44.0f) << "the rail stays";
  EXPECT_TRUE(panels::requested_dock_width(f.h.ctx()).has_value());
  p = before;
  f.h.frame();
  EXPECT_FLOAT_EQ(f.h.app().chrome.dock.width(), 300.0f);
}

TEST(ChromeFrame, RailButtonsShowAndCollapse) {
  FrameFixture f(ThemeKind::Studio);
  state::UiState& st = f.h.app().state;
  st.panels.history = false;
  FrameOutput out = f.h.frame();
  const AccessNode* history = node(out, "History");
  ASSERT_NE(history, nullptr);
  f.click(history->rect.center());
  EXPECT_TRUE(st.panels.history);
  out = f.h.frame();
  f.click(node(out, "History")->rect.center());
  EXPECT_TRUE(st.dock_layout.is_collapsed(dock::Group::History));
  f.h.frame();
  f.click(node(f.h.frame(), "Properties")->rect.center());
  EXPECT_FALSE(st.panels.properties) << "outside the Pro layout, Properties is not docked and hides";
}

TEST(ChromeFrame, ToolbarSlotsAndFlyouts) {
  FrameFixture f(ThemeKind::Studio);
  state::UiState& st = f.h.app().state;
  st.tool = Tool::Brush;
  FrameOutput out = f.h.frame();
  const AccessNode* lasso = node(out, "Lasso Tool  (L)");
  ASSERT_NE(lasso, nullptr);
  const Vec2 at = lasso->rect.center();
  f.click(at, PointerButton::Secondary);
  EXPECT_EQ(st.tool, Tool::Brush) << "a right click opens the flyout only";
  out = f.h.frame();
  const AccessNode* magnetic = node(out, "Magnetic Lasso Tool");
  ASSERT_NE(magnetic, nullptr) << "the flyout lists the slot's tools";
  f.click(magnetic->rect.center());
  EXPECT_EQ(st.tool, Tool::MagneticLasso);
  out = f.h.frame();
  EXPECT_EQ(node(out, "Polygonal Lasso Tool"), nullptr) << "choosing closes the flyout";
  st.tool = Tool::Brush;
  out = f.h.frame();
  ASSERT_NE(node(out, "Magnetic Lasso Tool  (L)"), nullptr) << "the slot remembers its tool";

  // A long press opens the flyout; its release does not choose.
  f.h.shell().press(at);
  f.h.frame();
  f.h.shell().advance(0.4);
  f.h.frame();
  f.h.shell().release(at);
  out = f.h.frame();
  EXPECT_EQ(st.tool, Tool::Brush);
  EXPECT_NE(node(out, "Lasso Tool"), nullptr);
  f.h.shell().key(Key::Escape);
  f.h.frame();
  out = f.h.frame();
  EXPECT_EQ(node(out, "Lasso Tool"), nullptr);
  f.click(at);
  EXPECT_EQ(st.tool, Tool::MagneticLasso) << "the next ordinary click chooses";
}

TEST(ChromeFrame, AdjustmentsTabAddsALayerAndReturnsToProperties) {
  FrameFixture f(ThemeKind::Pro);
  f.h.session().add_document(small_document("A"), std::nullopt);
  f.h.app().sync_views();
  state::UiState& st = f.h.app().state;
  st.panels.properties = true;
  st.dock_tabs.properties = 1;
  f.h.frame();
  FrameOutput out = f.h.frame();
  const AccessNode* curves = node(out, "Curves");
  ASSERT_NE(curves, nullptr);
  f.click(curves->rect.center());
  EXPECT_EQ(st.dock_tabs.properties, 0u);
  const doc::Document& d = *f.h.session().active_state()->document();
  EXPECT_EQ(d.layers.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<doc::adjust::Adjustment>(d.layers.back().content));
}

TEST(ChromeFrame, StatusBarShowsDocumentFacts) {
  i18n::CurrentLangScope english(i18n::Lang::english());
  FrameFixture f(ThemeKind::Studio);
  FrameOutput out = f.h.frame();
  EXPECT_NE(node(out, "No document"), nullptr);
  doc::Document d = small_document("A", 0, 1920, 1080);
  doc::GroupContent group;
  group.children.push_back(doc::Layer::raster("a", test_support::kRgba8));
  group.children.push_back(doc::Layer::raster("b", test_support::kRgba8));
  d.layers.push_back(doc::Layer::create("g", group));
  f.h.session().add_document(std::move(d), std::nullopt);
  f.h.app().sync_views();
  f.h.frame();
  out = f.h.frame();
  EXPECT_NE(node(out, "RGB Color · 8 bit"), nullptr);
  EXPECT_NE(node(out, "1920 \u00d7 1080 px"), nullptr);
  EXPECT_NE(node(out, "3 layers"), nullptr);
}

TEST(ChromeFrame, DockActionsLeaveTheCanvasTextureAlone) {
  FrameFixture f(ThemeKind::Studio);
  f.h.session().add_document(small_document("A", 1, 640, 480), std::nullopt);
  f.h.app().sync_views();
  for (int i = 0; i < 6; ++i) f.h.frame();
  // The panels may add their own pictures and glyphs; the canvas's picture stays as it is.
  ASSERT_EQ(f.h.app().canvas_caches.size(), 1u);
  const TextureId canvas = f.h.app().canvas_caches.begin()->second.texture.id();
  const std::uint64_t before = f.h.shell().textures().uploaded_texels(canvas);
  ASSERT_GT(before, 0u);
  state::UiState& st = f.h.app().state;
  st.panels.history = false;
  FrameOutput out = f.h.frame();
  f.click(node(out, "History")->rect.center());
  out = f.h.frame();
  f.click(node(out, "History")->rect.center());
  EXPECT_TRUE(st.dock_layout.is_collapsed(dock::Group::History));
  out = f.h.frame();
  f.click(node(out, "Channels")->rect.center());
  EXPECT_EQ(st.dock_tabs.layers, 1u);
  f.h.frame();
  EXPECT_EQ(f.h.app().canvas_caches.begin()->second.texture.id(), canvas);
  EXPECT_EQ(f.h.shell().textures().uploaded_texels(canvas), before);
}

TEST(ChromeFrame, OptionsBarFollowsTheTool) {
  FrameFixture f(ThemeKind::Pro);
  state::UiState& st = f.h.app().state;
  st.tool = Tool::RectMarquee;
  st.tool_options.marquee_style = "normal";
  FrameOutput out = f.h.frame();
  ASSERT_NE(node(out, "New selection"), nullptr);
  const AccessNode* add = nullptr;
  for (const AccessNode& n : out.access)
    if (n.label.starts_with("Add to selection  (")) add = &n;
  ASSERT_NE(add, nullptr);
  f.click(add->rect.center());
  EXPECT_EQ(st.selection_mode, 1u);
  st.tool = Tool::Hand;
  st.tool_options.marquee_style = "fixedSize";
  out = f.h.frame();
  EXPECT_EQ(node(out, "New selection"), nullptr) << "the row follows the current tool";
}

TEST(ChromeFrame, TitleBarFreeAreaDragsAndMaximises) {
  FrameFixture f(ThemeKind::Studio);
  FrameOutput out = f.h.frame();
  ASSERT_TRUE(out.drag_area.has_value()) << "the free span of the previous frame is the drag area";
  const Rect drag = *out.drag_area;
  EXPECT_FLOAT_EQ(drag.height(), 38.0f);
  EXPECT_GT(drag.width(), 200.0f);
  f.h.shell().click(drag.center());
  f.h.frame();
  f.h.shell().click(drag.center());
  out = f.h.frame();
  EXPECT_EQ(out.maximize, std::optional<bool>(true)) << "a double click asks to maximise";
}

TEST(ChromeFrame, TypingAZoomInTheStatusBar) {
  FrameFixture f(ThemeKind::Studio);
  f.h.session().add_document(small_document("A", 1, 640, 480), std::nullopt);
  f.h.app().sync_views();
  FrameOutput out = f.h.frame();
  out = f.h.frame();
  const Rect status = f.h.app().chrome.status_bar;
  const AccessNode* field = nullptr;
  for (const AccessNode& n : out.access)
    if (n.role == AccessRole::DragValue && status.contains(n.rect.center())) field = &n;
  ASSERT_NE(field, nullptr);
  const Vec2 at = field->rect.center();
  f.click(at);
  f.h.shell().key(Key::A, Modifiers::COMMAND());
  f.h.shell().type("50");
  f.h.frame();
  f.h.shell().key(Key::Enter);
  f.h.frame();
  f.h.frame();
  const state::View& view = f.h.app().state.views.front();
  EXPECT_FLOAT_EQ(view.zoom, 0.5f);
  EXPECT_FALSE(view.fit_pending);
}

TEST(ChromeFrame, DockSplitterResizesAndHeaderDragReorders) {
  FrameFixture f(ThemeKind::Studio);
  state::UiState& st = f.h.app().state;
  f.h.frame();
  const Rect inner = f.h.app().chrome.dock.shrink(8.0f);
  const std::vector<dock::Group> shown{dock::Group::Color, dock::Group::Layers};
  const dock::Rows rows = st.dock_layout.heights_for(shown, inner.height(), 40.0f);
  auto drag = [&](Vec2 from, Vec2 to) {
    f.h.shell().press(from);
    f.h.frame();
    f.h.shell().move_to(from + Vec2{0.0f, 10.0f});
    f.h.frame();
    f.h.shell().move_to(to);
    f.h.frame();
    f.h.shell().release(to);
    f.h.frame();
  };
  // The splitter below the colour group, dragged 40 points down.
  const float split = inner.min.y + rows[0].second + 3.0f;
  drag({inner.center().x, split}, {inner.center().x, split + 40.0f});
  ASSERT_TRUE(st.dock_layout.heights.contains(dock::Group::Color));
  EXPECT_FLOAT_EQ(st.dock_layout.heights.at(dock::Group::Color), rows[0].second + 40.0f);
  EXPECT_FALSE(st.dock_layout.heights.contains(dock::Group::Layers)) << "the last open group fills the rest";

  // The colour group's header dropped below the middle of the Layers group.
  // Between the tabs and the options button of the first card.
  const Vec2 header{inner.max.x - 8.0f - 24.0f, inner.min.y + 6.0f + 11.0f};
  drag(header, {header.x, inner.max.y - 20.0f});
  const std::vector<dock::Group> order = dock::order(st.dock_layout);
  EXPECT_LT(std::find(order.begin(), order.end(), dock::Group::Layers) - order.begin(),
            std::find(order.begin(), order.end(), dock::Group::Color) - order.begin());

  // A locked workspace keeps the order.
  f.h.session().prefs.workspace_locked = true;
  const std::vector<dock::Group> before = st.dock_layout.order;
  drag(header, {header.x, inner.max.y - 20.0f});
  EXPECT_EQ(st.dock_layout.order, before);
}

TEST(ChromeFrame, PropertiesTabNamesTheActiveLayer) {
  i18n::CurrentLangScope english(i18n::Lang::english());
  FrameFixture f(ThemeKind::Pro);
  state::UiState& st = f.h.app().state;
  st.panels.properties = true;
  st.dock_tabs.properties = 0;
  FrameOutput out = f.h.frame();
  EXPECT_NE(node(out, "No properties"), nullptr);
  f.h.session().add_document(small_document("A", 2), std::nullopt);
  f.h.app().sync_views();
  f.h.frame();
  out = f.h.frame();
  const doc::Document& d = *f.h.session().active_state()->document();
  ASSERT_TRUE(f.h.session().active_state()->active.has_value());
  const doc::Layer* active = d.layer(*f.h.session().active_state()->active);
  ASSERT_NE(active, nullptr);
  EXPECT_NE(node(out, active->name + " \u2014 Pixel Layer"), nullptr);
  const bool section = node(out, "Quick Actions") != nullptr;
  EXPECT_EQ(section, !props_layout::visible_quick_actions(f.h.app(), *active).empty());
}

}  // namespace
}  // namespace quorvantis::ui
