// Canvas tool input: the command and parameters each gesture sends, the
// selection drags, the marquee shape, the polygonal lasso, sampling, the
// ants and the outline, badges and cursors; then whole frames in the null
// shell with sub-frame pointer events.

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "quorvantis/ui/app/canvas_tool_menu.h"
#include "quorvantis/ui/app/layer_pick_ui.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/engine/doc_state.h"
#include "quorvantis/raster/surface.h"
#include "quorvantis/ui/app/canvas_tools.h"
#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/tool_feedback.h"
#include "quorvantis/ui/app/tool_input.h"

namespace quorvantis::ui {
namespace {

using namespace test_support;
using canvas::DocPoint;
using canvas::ToolEvent;
using canvas::ToolEventKind;
using state::Tool;
using Json = base::json::Value;

struct Sent {
  std::string id;
  Json params;
};

// One 100 x 80 document and a command entry that records every command
// before the application runs it.
struct Bench {
  AppHarness h;
  std::vector<Sent> sent;
  explicit Bench(bool hidden = false, bool red = false) {
    doc::Document d = small_document("A", 1, 100, 80);
    if (hidden) d.layers.front().visible = false;
    if (red) {
      const std::array<float, 4> px{1, 0, 0, 1};
      std::get<raster::Surface>(d.layers.front().content).fill_rect({0, 0, 100, 80}, px);
    }
    h.session().add_document(std::move(d), std::nullopt);
    h.settle();
    // Routing cases on a small document: snapping (tested on its own) would
    // pull their points onto its edges and centre lines.
    h.app().state.view_options.snap = false;
    h.app().tool_input.entry = [this](std::string_view id, Json params) {
      sent.push_back({std::string(id), params});
      return h.app().run(id, std::move(params));
    };
  }
  QuorvantisApp& app() { return h.app(); }
  void tool(Tool t) { app().state.tool = t; }
  void ev(ToolEventKind k, DocPoint p, Modifiers m = {}) { canvas::tool_event(app(), ToolEvent{k, 1.0f, p}, m); }
  void drag(DocPoint a, DocPoint b, Modifiers m = {}) {
    ev(ToolEventKind::Press, a, m);
    ev(ToolEventKind::Drag, {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}, m);
    ev(ToolEventKind::Release, b, m);
  }
  void click(DocPoint p, Modifiers m = {}) {
    ev(ToolEventKind::Press, p, m);
    ev(ToolEventKind::Release, p, m);
  }
  void select(const char* params) {
    ASSERT_TRUE(h.session().execute("select.rect", Json::parse(params)));
    sent.clear();
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.id);
    return out;
  }
  const Json* find(std::string_view id) const {
    for (const auto& s : sent)
      if (s.id == id) return &s.params;
    return nullptr;
  }
  bool has_selection() { return h.session().active_state()->document()->selection.has_value(); }
};

Modifiers alt() { return Modifiers{true, false, false, false, false}; }
Modifiers shift() { return Modifiers{false, false, true, false, false}; }
Modifiers command() { return Modifiers{false, false, false, false, true}; }
Modifiers ctrl_alt() { return Modifiers{true, true, false, false, false}; }

TEST(ToolRouting, MarqueeDragsBecomeOneRectCommand) {
  const struct {
    const char* what;
    Tool tool;
    DocPoint a, b;
    Modifiers m;
    const char* expect;  // the select.rect parameters, or "" for none
  } cases[] = {
      {"rounded out", Tool::RectMarquee, {10.2, 5.0}, {12.1, 9.5}, {},
       R"({"x":10.0,"y":5.0,"width":3.0,"height":5.0,"mode":"replace","ellipse":false,"antiAlias":true,"feather":0.0})"},
      {"dragged backwards", Tool::EllipseMarquee, {40, 30}, {20.5, 10.5}, {},
       R"({"x":20.0,"y":10.0,"width":20.0,"height":20.0,"mode":"replace","ellipse":true,"antiAlias":true,"feather":0.0})"},
      {"Shift at the press adds, no square", Tool::RectMarquee, {0, 0}, {10, 4}, shift(),
       R"({"x":0.0,"y":0.0,"width":10.0,"height":4.0,"mode":"add","ellipse":false,"antiAlias":true,"feather":0.0})"},
      {"a one-pixel-wide drag", Tool::RectMarquee, {10, 10}, {11, 30}, {}, ""},
      {"a click", Tool::RectMarquee, {10, 10}, {10, 10}, {}, ""},
  };
  for (const auto& c : cases) {
    Bench b;
    b.tool(c.tool);
    b.drag(c.a, c.b, c.m);
    const Json* rect = b.find("select.rect");
    if (*c.expect) {
      ASSERT_TRUE(rect) << c.what;
      EXPECT_EQ(*rect, Json::parse(c.expect)) << c.what;
      EXPECT_EQ(b.sent.size(), 1u) << c.what << ": exactly one command";
      EXPECT_TRUE(b.has_selection()) << c.what;
    } else {
      EXPECT_FALSE(rect) << c.what;
      EXPECT_TRUE(b.sent.empty()) << c.what << ": no selection to drop, so no deselect";
    }
    EXPECT_FALSE(b.app().gesture) << c.what;
  }
}

TEST(ToolRouting, SelectionDragsInsideTheSelection) {
  const struct {
    const char* what;
    Modifiers m;
    DocPoint from, to;
    const char* id;
    const char* params;
  } cases[] = {
      {"plain drag moves the outline", {}, {20, 20}, {22.5, 17.5}, "select.transformSelection",
       R"({"dx":3.0,"dy":-3.0})"},
      {"Command-drag lifts the pixels", command(), {20, 20}, {25, 20}, "select.float", R"({"dx":0,"dy":0,"copy":false})"},
      {"a click inside deselects", {}, {20, 20}, {20, 20}, "select.deselect", "{}"},
      {"Shift draws a new selection", shift(), {20, 20}, {30, 30}, "select.rect", nullptr},
      {"outside draws a new selection", {}, {60, 60}, {70, 70}, "select.rect", nullptr},
  };
  for (const auto& c : cases) {
    Bench b;
    b.select(R"({"x":10,"y":10,"width":30,"height":30})");
    b.tool(Tool::RectMarquee);
    b.drag(c.from, c.to, c.m);
    ASSERT_FALSE(b.sent.empty()) << c.what;
    EXPECT_EQ(b.sent.front().id, c.id) << c.what;
    if (c.params) {
      EXPECT_EQ(b.sent.front().params, Json::parse(c.params)) << c.what;
    }
  }
}

TEST(ToolRouting, SelectionDragKindAndLayerMoves) {
  Bench b;
  b.select(R"({"x":10,"y":10,"width":30,"height":30})");
  const struct {
    Tool tool;
    DocPoint p;
    Modifiers m;
    std::uint8_t kind;
    bool moves_layer;
  } cases[] = {
      {Tool::RectMarquee, {20, 20}, {}, 0, false},         {Tool::RectMarquee, {20, 20}, command(), 1, false},
      {Tool::RectMarquee, {20, 20}, shift(), 2, false},    {Tool::RectMarquee, {5, 5}, {}, 2, false},
      {Tool::RectMarquee, {5, 5}, command(), 2, true},     {Tool::MagicWand, {20, 20}, {}, 2, false},
      {Tool::Lasso, {20, 20}, alt(), 2, false},            {Tool::Brush, {20, 20}, command(), 2, false},
      {Tool::RectMarquee, {5, 5}, Modifiers{false, false, true, false, true}, 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canvas::selection_drag_kind(b.app(), c.tool, c.p, c.m), c.kind) << state::name(c.tool);
    EXPECT_EQ(canvas::command_moves_layer(b.app(), c.tool, c.m, c.p), c.moves_layer) << state::name(c.tool);
  }
  // A polygon in progress keeps a Command-press from moving the layer.
  b.app().tool_input.polygon = {{1, 1}};
  EXPECT_FALSE(canvas::command_moves_layer(b.app(), Tool::Lasso, command(), {5, 5}));
}

TEST(ToolRouting, OneShotCommandsAndTheirNumbers) {
  {
    Bench b;
    b.tool(Tool::MagicWand);
    b.click({10.7, -0.2});
    ASSERT_TRUE(b.find("select.magicWand"));
    EXPECT_EQ((*b.find("select.magicWand"))["x"], 10.0);
    EXPECT_EQ((*b.find("select.magicWand"))["y"], -1.0);
    EXPECT_EQ((*b.find("select.magicWand"))["mode"], "replace");
    EXPECT_TRUE(b.app().state.status_error) << "a command without its engine side is refused visibly";
  }
  for (auto [option, expect] : std::array<std::pair<float, float>, 3>{{{0.0f, 1.0f}, {250.0f, 100.0f}, {NAN, 1.0f}}}) {
    Bench b;
    b.tool(Tool::RedEye);
    b.app().state.tool_options.red_eye_pupil_size = option;
    b.click({3, 4});
    ASSERT_TRUE(b.find("paint.redEye"));
    EXPECT_EQ((*b.find("paint.redEye"))["pupilSize"], expect) << option;
    EXPECT_EQ((*b.find("paint.redEye"))["target"], "pixels");
  }
  {
    Bench b(true);
    b.tool(Tool::PaintBucket);
    b.click({3, 4});
    EXPECT_TRUE(b.sent.empty()) << "a hidden target refuses before any command";
    EXPECT_EQ(b.app().state.status, "Could not complete your request because the target layer is hidden.");
    EXPECT_TRUE(b.app().state.status_error);
  }
}

TEST(ToolRouting, StrokesShiftLinesAndAltSwaps) {
  Bench b;
  b.tool(Tool::Brush);
  b.drag({5, 5}, {20, 5});
  ASSERT_TRUE(b.find("paint.stroke"));
  EXPECT_EQ((*b.find("paint.stroke"))["points"].size(), 3u);
  EXPECT_FALSE((*b.find("paint.stroke")).contains("autoErase"));
  b.sent.clear();
  b.click({30, 30}, shift());
  ASSERT_TRUE(b.find("paint.stroke"));
  EXPECT_EQ((*b.find("paint.stroke"))["points"], Json::parse("[[20.0,5.0,1.0],[30.0,30.0,1.0]]"))
      << "a Shift-click continues from the last stroke's end";
  // In another document the Shift-click starts afresh.
  b.h.session().add_document(small_document("B", 1, 50, 50), std::nullopt);
  b.h.settle();
  b.sent.clear();
  b.click({7, 7}, shift());
  ASSERT_TRUE(b.find("paint.stroke"));
  EXPECT_EQ((*b.find("paint.stroke"))["points"].size(), 1u);

  b.tool(Tool::Pencil);
  b.sent.clear();
  b.click({1, 1});
  ASSERT_TRUE(b.find("paint.pencil"));
  EXPECT_EQ((*b.find("paint.pencil"))["autoErase"], false);

  for (auto [from, to] : std::array<std::pair<Tool, Tool>, 4>{
           {{Tool::Blur, Tool::Sharpen}, {Tool::Sharpen, Tool::Blur}, {Tool::Dodge, Tool::Burn}, {Tool::Burn, Tool::Dodge}}}) {
    b.tool(from);
    b.ev(ToolEventKind::Press, {5, 5}, alt());
    ASSERT_TRUE(b.app().gesture);
    EXPECT_EQ(b.app().gesture->tool, to);
    b.ev(ToolEventKind::Release, {5, 5}, alt());
  }
}

TEST(ToolRouting, PaintTargetByDocumentState) {
  const struct {
    const char* what;
    bool mask, quick_mask, mask_target;
    const char* target;
  } cases[] = {
      {"plain layer", false, false, false, R"("pixels")"},
      {"a mask neither viewed nor targeted", true, false, false, R"("pixels")"},
      {"a targeted mask", true, false, true, R"("mask")"},
      {"quick mask over a targeted mask", true, true, true, R"("quickMask")"},
  };
  for (const auto& c : cases) {
    AppHarness h;
    doc::Document d = small_document("A", 1, 20, 20);
    if (c.mask) d.layers.front().mask = doc::LayerMask{};
    if (c.quick_mask) d.quick_mask.emplace();
    h.session().add_document(std::move(d), std::nullopt);
    h.settle();
    h.app().state.layer_mask_target = c.mask_target;
    EXPECT_EQ(canvas::paint_target(h.app()), Json::parse(c.target)) << c.what;
  }
  AppHarness none;
  EXPECT_EQ(canvas::paint_target(none.app()), "pixels") << "no document";
}

TEST(ToolRouting, SamplesSmallMovesAndMoveTool) {
  Bench b;
  b.tool(Tool::Brush);
  b.ev(ToolEventKind::Press, {5, 5});
  const struct {
    DocPoint p;
    std::size_t points;
  } moves[] = {{{5.1, 5.1}, 1}, {{5.2, 5.1}, 2}, {{NAN, 3.0}, 2}};
  for (const auto& m : moves) {
    b.ev(ToolEventKind::Drag, m.p);
    EXPECT_EQ(b.app().gesture->points.size(), m.points) << m.p[0];
  }
  b.ev(ToolEventKind::Release, {5.2, 5.1});

  // Alt with the Brush samples the foreground; with Ctrl too it paints.
  b.sent.clear();
  b.ev(ToolEventKind::Press, {2, 2}, alt());
  EXPECT_EQ(b.ids(), (std::vector<std::string>{"document.pixel"})) << "a transparent pixel sets nothing";
  EXPECT_FALSE(b.app().gesture);
  b.ev(ToolEventKind::Drag, {3, 3}, alt());
  b.ev(ToolEventKind::Release, {3, 3}, alt());
  EXPECT_FALSE(b.app().tool_input.alt_sampling);
  b.sent.clear();
  b.ev(ToolEventKind::Press, {2, 2}, ctrl_alt());
  EXPECT_TRUE(b.app().gesture) << "Ctrl+Alt starts no sampling";
  b.ev(ToolEventKind::Release, {2, 2}, ctrl_alt());

  b.tool(Tool::Move);
  b.app().state.tool_options.move_auto_select = false;
  b.sent.clear();
  b.drag({10, 10}, {12.5, 7.5});
  ASSERT_TRUE(b.find("layer.translate"));
  EXPECT_EQ(*b.find("layer.translate"), Json::parse(R"({"dx":3.0,"dy":-3.0})"));
  b.sent.clear();
  b.click({10, 10});
  EXPECT_TRUE(b.sent.empty()) << "a click without motion never moves the layer";
  b.click({10, 10}, command());
  EXPECT_EQ(b.ids(), (std::vector<std::string>{"layer.pickAt"})) << "Command toggles auto-select for one click";
}

TEST(ToolRouting, EyedropperSetsForegroundOrBackground) {
  Bench b(false, true);
  b.tool(Tool::Eyedropper);
  ASSERT_TRUE(b.h.session().execute("tools.setColors", Json::parse(R"({"foreground":[0,0,1],"background":[0,1,0]})")));
  b.sent.clear();
  b.click({10.7, 3.2}, alt());
  ASSERT_EQ(b.ids(), (std::vector<std::string>{"document.pixel", "tools.setColors"}));
  EXPECT_EQ(b.sent[0].params, Json::parse(R"({"x":10.0,"y":3.0})"));
  EXPECT_EQ(b.sent[1].params, Json::parse(R"({"background":[1.0,0.0,0.0,1.0]})"));
  b.sent.clear();
  b.click({1, 1});
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_TRUE(b.sent[1].params.contains("foreground"));
  EXPECT_EQ(canvas::component_byte(1.2f), 255);
  EXPECT_EQ(canvas::component_byte(-0.1f), 0);
  EXPECT_EQ(canvas::component_byte(0.5f), 128);
}

TEST(PolygonLasso, ClosesNearTheFirstCornerAtTheZoom) {
  for (auto [distance, closes] : std::array<std::pair<double, bool>, 2>{{{1.9, true}, {2.1, false}}}) {
    Bench b;
    b.app().state.views.front().zoom = 4.0f;
    b.tool(Tool::PolygonLasso);
    for (DocPoint p : {DocPoint{10, 10}, DocPoint{30, 10}, DocPoint{30, 30}}) b.click(p);
    b.click({10 + distance, 10});
    EXPECT_EQ(b.find("select.lasso") != nullptr, closes) << distance;
    EXPECT_EQ(b.app().tool_input.polygon.size(), closes ? 0u : 4u) << distance;
  }
  // With two corners a click on the first adds a third; the next closes.
  Bench b;
  b.tool(Tool::PolygonLasso);
  b.click({10, 10});
  b.click({30, 10});
  b.click({10, 10});
  EXPECT_EQ(b.app().tool_input.polygon.size(), 3u);
  b.click({11, 11});
  ASSERT_TRUE(b.find("select.lasso"));
  EXPECT_EQ((*b.find("select.lasso"))["points"].size(), 3u);
  // Alt at the first click on a document without a selection: as without.
  b.click({5, 5}, alt());
  EXPECT_EQ(b.app().tool_input.polygon_mode, "replace");
  // Alt-drags add corners a pixel or more apart.
  b.ev(ToolEventKind::Drag, {5.5, 5.5}, alt());
  EXPECT_EQ(b.app().tool_input.polygon.size(), 1u);
  b.ev(ToolEventKind::Drag, {6.5, 5}, alt());
  EXPECT_EQ(b.app().tool_input.polygon.size(), 2u);
  // Two corners and a keyboard commit: dropped without a command.
  b.sent.clear();
  EXPECT_TRUE(canvas::polygon_key_commit(b.app()));
  EXPECT_TRUE(b.sent.empty());
  EXPECT_FALSE(canvas::polygon_key_cancel(b.app()));
}

TEST(MarqueeCorners, StylesAndModifiers) {
  state::ToolOptions o;
  const auto gesture = [](Modifiers press, Modifiers now, bool shift_up, bool alt_up) {
    canvas::Drag g;
    g.start = {100, 100};
    g.press_modifiers = press;
    g.modifiers = now;
    g.shift_released = shift_up;
    g.alt_released = alt_up;
    return g;
  };
  using A = std::array<double, 4>;
  EXPECT_EQ(canvas::marquee_corners(o, gesture({}, shift(), true, true), {110, 104}), (A{100, 100, 110, 110}))
      << "Shift pressed after the press squares";
  EXPECT_EQ(canvas::marquee_corners(o, gesture(shift(), shift(), false, true), {110, 104}), (A{100, 100, 110, 104}))
      << "Shift held from the press adds instead";
  EXPECT_EQ(canvas::marquee_corners(o, gesture({}, alt(), true, true), {110, 104}), (A{90, 96, 110, 104}))
      << "Alt draws from the centre";
  o.marquee_style = "fixedSize";
  o.marquee_width = 100;
  o.marquee_height = 50;
  EXPECT_EQ(canvas::marquee_corners(o, gesture({}, alt(), true, true), {90, 120}), (A{150, 75, 50, 125}));
  EXPECT_EQ(canvas::marquee_corners(o, gesture({}, {}, true, true), {90, 120}), (A{100, 100, 0, 150}));
  o.marquee_style = "fixedRatio";
  o.marquee_width = 2;
  o.marquee_height = 1;
  EXPECT_EQ(canvas::marquee_corners(o, gesture({}, {}, true, true), {110, 120}), (A{100, 100, 140, 120}));
  EXPECT_EQ(canvas::marquee_box({10.2, 5.7, 20.9, 8.1}), (geom::Rect{10, 5, 21, 9}));
}

TEST(ToolFeedback, ModesAndBadges) {
  Bench b;
  const struct {
    Tool tool;
    Modifiers m;
    std::uint8_t bar;
    const char* word;
    std::optional<tool_feedback::Badge> badge;
  } cases[] = {
      {Tool::RectMarquee, Modifiers{true, false, true, false, false}, 0, "replace", tool_feedback::Badge::Intersect},
      {Tool::RectMarquee, {}, 0, "replace", std::nullopt},
      {Tool::EllipseMarquee, alt(), 0, "replace", tool_feedback::Badge::Subtract},
      {Tool::RectMarquee, {}, 1, "add", tool_feedback::Badge::Add},
      {Tool::QuickSelection, {}, 0, "add", tool_feedback::Badge::Add},
      {Tool::ObjectSelection, {}, 0, "replace", std::nullopt},
      {Tool::RectMarquee, command(), 0, "replace", std::nullopt},
      {Tool::Brush, shift(), 0, "add", std::nullopt},
  };
  for (const auto& c : cases) {
    b.app().state.selection_mode = c.bar;
    EXPECT_EQ(tool_feedback::document_selection_mode(b.app(), c.tool, c.m), c.word) << state::name(c.tool);
    EXPECT_TRUE(tool_feedback::badge(b.app(), c.tool, c.m) == c.badge) << state::name(c.tool);
  }
  b.app().state.selection_mode = 0;
  b.select(R"({"x":1,"y":1,"width":5,"height":5})");
  EXPECT_EQ(tool_feedback::document_selection_mode(b.app(), Tool::EllipseMarquee, alt()), "subtract");
  EXPECT_EQ(tool_feedback::badge_glyph(tool_feedback::Badge::Subtract, {10, 10}, 2).size(), 1u);
  EXPECT_EQ(tool_feedback::ellipse_points(Rect::from_min_size({0, 0}, {10, 10})).size(), 16u);
  EXPECT_EQ(tool_feedback::ellipse_points(Rect::from_min_size({0, 0}, {1000, 600})).size(), 256u);
}

std::size_t dashes(const std::vector<Shape>& shapes) {
  std::size_t n = 0;
  for (const auto& s : shapes) n += std::holds_alternative<LineSegmentShape>(s.value);
  return n;
}

TEST(Ants, PhaseDashesAndClipping) {
  EXPECT_FLOAT_EQ(tool_feedback::phase_at(1.25), 4.5f);
  EXPECT_FLOAT_EQ(tool_feedback::phase_at(0.8), 0.0f);
  const std::vector<Vec2> single{{1, 1}};
  EXPECT_TRUE(tool_feedback::ants(single, false, 0.0f).empty());
  const std::vector<Vec2> line{{0, 0}, {12, 0}};
  const auto shapes = tool_feedback::ants(line, false, 0.0f);
  ASSERT_EQ(shapes.size(), 3u);
  const auto& d1 = std::get<LineSegmentShape>(shapes[1].value);
  const auto& d2 = std::get<LineSegmentShape>(shapes[2].value);
  EXPECT_EQ(d1.a, (Vec2{0, 0}));
  EXPECT_EQ(d1.b, (Vec2{4, 0}));
  EXPECT_EQ(d2.a, (Vec2{8, 0}));
  EXPECT_EQ(d2.b, (Vec2{12, 0}));
  // A closed triangle dashes its last side too.
  const std::vector<Vec2> tri{{0, 0}, {40, 0}, {0, 30}};
  const auto closed = tool_feedback::ants(tri, true, 1.5f);
  EXPECT_EQ(dashes(closed), dashes(tool_feedback::ants(std::vector<Vec2>{{0, 0}, {40, 0}, {0, 30}, {0, 0}}, false,
                                                       1.5f)));
  // Clipped to a rectangle holding the whole drawing: the same picture.
  const auto clipped = tool_feedback::ants(tri, true, 1.5f, Rect::from_min_max({-5, -5}, {50, 50}));
  ASSERT_EQ(clipped.size(), closed.size());
  for (std::size_t i = 1; i < closed.size(); ++i) {
    const auto& x = std::get<LineSegmentShape>(closed[i].value);
    const auto& y = std::get<LineSegmentShape>(clipped[i].value);
    EXPECT_NEAR(x.a.x, y.a.x, 1e-3f);
    EXPECT_NEAR(x.a.y, y.a.y, 1e-3f);
    EXPECT_NEAR(x.b.x, y.b.x, 1e-3f);
    EXPECT_NEAR(x.b.y, y.b.y, 1e-3f);
  }
  // A 600 x 500 marquee at zoom 32 on a 1280 x 800 canvas: dashes follow
  // what is visible, not the outline's screen length (~70,000 points).
  const Rect canvas = Rect::from_min_size({0, 0}, {1280, 800});
  const float z = 32.0f;
  const std::vector<Vec2> big{{-300 * z, -250 * z}, {300 * z, -250 * z}, {300 * z, 250 * z}, {-300 * z, 250 * z}};
  EXPECT_EQ(dashes(tool_feedback::ants(big, true, 0.0f, canvas)), 0u) << "every edge is off screen";
  const std::vector<Vec2> edge{{640 - 300 * z, 10}, {640 + 300 * z, 10}, {640 + 300 * z, 250 * z}};
  EXPECT_LE(dashes(tool_feedback::ants(edge, false, 0.0f, canvas)), 1280u / 8 + 2);
  EXPECT_GT(dashes(tool_feedback::ants(edge, false, 0.0f)), 3000u);
}

// The outline as the plain definition gives it: cells sampled one by one,
// horizontal runs row by row, then vertical runs column by column.
std::vector<canvas::OutlineSegment> reference_outline(const raster::Surface& mask, const geom::Rect& t,
                                                      std::int32_t s) {
  const auto fdiv = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  const std::int64_t gx0 = fdiv(t.x0, s) - 1, gy0 = fdiv(t.y0, s) - 1;
  const std::int64_t gx1 = -fdiv(-t.x1, s) + 1, gy1 = -fdiv(-t.y1, s) + 1;
  const std::int64_t cols = gx1 - gx0, rows = gy1 - gy0;
  const auto cell = [&](std::int64_t c, std::int64_t r) {
    const std::int64_t x = (gx0 + c) * s + s / 2, y = (gy0 + r) * s + s / 2;
    if (x < t.x0 || x >= t.x1 || y < t.y0 || y >= t.y1) return false;
    float v = 0;
    mask.read_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), std::span<float>(&v, 1));
    return v > 0.5f;
  };
  const auto cx = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, t.x0, t.x1)); };
  const auto cy = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, t.y0, t.y1)); };
  std::vector<canvas::OutlineSegment> out;
  for (std::int64_t r = 1; r < rows; ++r)
    for (std::int64_t c = 0; c < cols;) {
      if (cell(c, r - 1) == cell(c, r)) { ++c; continue; }
      std::int64_t e = c + 1;
      while (e < cols && cell(e, r - 1) != cell(e, r)) ++e;
      out.push_back({{cx((gx0 + c) * s), cy((gy0 + r) * s)}, {cx((gx0 + e) * s), cy((gy0 + r) * s)}});
      c = e;
    }
  for (std::int64_t c = 1; c < cols; ++c)
    for (std::int64_t r = 0; r < rows;) {
      if (cell(c - 1, r) == cell(c, r)) { ++r; continue; }
      std::int64_t e = r + 1;
      while (e < rows && cell(c - 1, e) != cell(c, e)) ++e;
      out.push_back({{cx((gx0 + c) * s), cy((gy0 + r) * s)}, {cx((gx0 + c) * s), cy((gy0 + e) * s)}});
      r = e;
    }
  return out;
}

TEST(Outline, TracerMatchesThePlainDefinition) {
  for (auto sample : {color::SampleType::U8, color::SampleType::F32}) {
    raster::Surface mask = raster::Surface::create(color::PixelFormat{color::ColorMode::Grayscale, sample, false});
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 40; ++i) {
      const std::int32_t x = static_cast<std::int32_t>(next() % 700) - 300, y = static_cast<std::int32_t>(next() % 500) - 200;
      const float v = static_cast<float>(next() % 256) / 255.0f;
      mask.fill_rect({x, y, x + 1 + static_cast<std::int32_t>(next() % 90), y + 1 + static_cast<std::int32_t>(next() % 70)},
                     std::span<const float>(&v, 1));
    }
    for (std::int32_t stride : {1, 2, 8}) {
      const geom::Rect trace = mask.content_bounds().intersect({-250, -150, 333, 257});
      EXPECT_EQ(canvas::trace_outline(mask, trace, stride, true), reference_outline(mask, trace, stride)) << stride;
    }
  }
}

// Large enough to be traced in parallel bands: the same segments, in the
// same order, as one pass and as the plain definition.
TEST(Outline, ParallelBandsGiveTheSameOutline) {
  raster::Surface mask = raster::Surface::create(
      color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false});
  std::uint32_t seed = 777;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const float one = 1.0f, zero = 0.0f;
  for (int i = 0; i < 300; ++i) {
    const std::int32_t x = static_cast<std::int32_t>(next() % 1900) - 100, y = static_cast<std::int32_t>(next() % 1200) - 100;
    mask.fill_rect({x, y, x + 1 + static_cast<std::int32_t>(next() % 120), y + 1 + static_cast<std::int32_t>(next() % 90)},
                   std::span<const float>(i % 3 ? &one : &zero, 1));
  }
  const geom::Rect trace = mask.content_bounds();
  ASSERT_GT(static_cast<std::int64_t>(trace.width()) * trace.height(), 1'000'000);
  const auto serial = canvas::trace_outline(mask, trace, 1, false);
  EXPECT_EQ(canvas::trace_outline(mask, trace, 1, true), serial);
  EXPECT_EQ(serial, reference_outline(mask, trace, 1));
}

// Whole tiles inside, outside or above the threshold without being solid,
// beside tiles an edge crosses, on masks whose absent tiles are empty or
// full: the tracer skips the uniform tiles and must still match.
TEST(Outline, UniformTilesBesideEdges) {
  const float one = 1.0f, zero = 0.0f, most = 0.8f, little = 0.3f;
  struct Fill {
    geom::Rect r;
    const float* v;
  };
  const struct {
    const char* what;
    color::SampleType sample;
    float background;
    std::vector<Fill> fills;
  } cases[] = {
      {"solid tiles with a notch", color::SampleType::U8, 0.0f,
       {{{0, 0, 768, 512}, &one}, {{256, 255, 300, 258}, &zero}, {{511, 100, 513, 101}, &zero}}},
      {"full background with holes", color::SampleType::U8, 1.0f,
       {{{-256, 0, 0, 256}, &zero}, {{300, 300, 301, 700}, &zero}, {{512, 0, 768, 256}, &little}}},
      {"above one half, not solid", color::SampleType::U8, 0.0f,
       {{{0, 0, 512, 512}, &most}, {{10, 10, 200, 200}, &one}, {{256, 256, 257, 257}, &little}}},
      {"float solid tiles", color::SampleType::F32, 0.0f,
       {{{-256, -256, 512, 256}, &one}, {{0, 0, 256, 1}, &zero}, {{255, 40, 257, 41}, &little}}},
  };
  for (const auto& c : cases) {
    raster::Surface mask = raster::Surface::with_default(
        color::PixelFormat{color::ColorMode::Grayscale, c.sample, false}, std::span<const float>(&c.background, 1));
    for (const Fill& f : c.fills) mask.fill_rect(f.r, std::span<const float>(f.v, 1));
    const geom::Rect trace{-300, -280, 800, 560};
    for (std::int32_t stride : {1, 4, 64}) {
      const auto expected = reference_outline(mask, trace, stride);
      EXPECT_EQ(canvas::trace_outline(mask, trace, stride, false), expected) << c.what << " " << stride;
      EXPECT_EQ(canvas::trace_outline(mask, trace, stride, true), expected) << c.what << " " << stride;
    }
  }
}

TEST(Outline, StrideRegionAndSegments) {
  EXPECT_EQ(canvas::outline_stride(0.3f), 2);
  EXPECT_EQ(canvas::outline_stride(0.001f), 64);
  EXPECT_EQ(canvas::outline_stride(0.0f), 64);
  EXPECT_EQ(canvas::outline_stride(1.0f), 1);
  EXPECT_EQ(canvas::outline_stride(8.0f), 1);
  const geom::Rect region = canvas::outline_region({100, 0, 900, 10}, 1);
  EXPECT_EQ(region.x0, -256);
  EXPECT_EQ(region.x1, 1280);
  EXPECT_EQ(canvas::outline_region({150, 0, 950, 10}, 1), region) << "a pan within the cells keeps the region";

  raster::Surface mask = raster::Surface::create(color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false});
  const float one = 1.0f;
  mask.fill_rect({10, 10, 20, 20}, std::span<const float>(&one, 1));
  using S = canvas::OutlineSegment;
  for (bool parallel : {false, true}) {
    EXPECT_EQ(canvas::trace_outline(mask, mask.content_bounds().intersect(region), 1, parallel),
              (std::vector<S>{{{10, 10}, {20, 10}}, {{10, 20}, {20, 20}}, {{10, 10}, {10, 20}}, {{20, 10}, {20, 20}}}));
  }
  // A changed mask changes the key, even when its tiles sit where they were.
  const doc::DocId id{7};
  const std::uint64_t before = canvas::outline_key(id, 1, region, mask);
  EXPECT_EQ(canvas::outline_key(id, 1, region, mask), before);
  mask.fill_rect({30, 30, 31, 31}, std::span<const float>(&one, 1));
  EXPECT_NE(canvas::outline_key(id, 1, region, mask), before);
  EXPECT_NE(canvas::outline_key(id, 2, region, mask), canvas::outline_key(id, 1, region, mask));
}

TEST(Cursors, PencilSquare) {
  const canvas::ViewXform x{Rect::from_min_size({0, 0}, {200, 200}), 1.0f, {100, 100}, 0.0f, false};
  const struct {
    float size;
    DocPoint p;
    float ppp;
    Rect expect;
  } cases[] = {
      {3.0f, {10.2, 7.9}, 1.0f, Rect::from_min_max({9, 6}, {12, 9})},
      {4.0f, {10.2, 7.9}, 1.0f, Rect::from_min_max({8, 6}, {12, 10})},
      {0.4f, {10.2, 7.9}, 1.0f, Rect::from_min_max({10, 7}, {11, 8})},
  };
  for (const auto& c : cases) EXPECT_EQ(canvas::pencil_cursor_rect(x, c.p, c.size, c.ppp), c.expect) << c.size;
  const canvas::ViewXform half{Rect::from_min_size({0, 0}, {200, 200}), 1.0f, {100.3f, 100}, 0.0f, false};
  EXPECT_EQ(canvas::pencil_cursor_rect(half, {10.2, 7.9}, 3.0f, 2.0f).min.x, 8.5f) << "snapped to half points";
  EXPECT_EQ(canvas::pencil_cursor_rect(half, {10.2, 7.9}, 3.0f, 1.0f).min.x, 9.0f);
}

TEST(Cursors, TransformControlsOfTheMoveTool) {
  const canvas::ViewXform x{Rect::from_min_size({0, 0}, {400, 400}), 1.0f, {50, 40}, 0.0f, false};
  const struct {
    const char* what;
    Vec2 at;
    bool begins;
  } cases[] = {
      {"11.9 points from the top-left handle", {150.0f - 11.9f, 160.0f}, true},
      {"10 points outside an edge, away from the handles", {175.0f, 250.0f}, true},
      {"3 points outside an edge, away from the handles", {175.0f, 243.0f}, false},
      {"inside the box", {200.0f, 200.0f}, false},
  };
  Bench b(false, true);
  b.tool(Tool::Move);
  EXPECT_FALSE(canvas::transform_controls_rect(b.app(), x)) << "off until the option asks for it";
  b.app().state.tool_options.move_show_transform = true;
  const auto box = canvas::transform_controls_rect(b.app(), x);
  ASSERT_EQ(box, Rect::from_min_max({150, 160}, {250, 240}));
  for (const auto& c : cases) EXPECT_EQ(canvas::transform_controls_hit(*box, c.at), c.begins) << c.what;
  // Never for the Background layer.
  AppHarness h;
  doc::Document d = small_document("A", 0, 20, 20);
  doc::Layer bg = doc::Layer::raster("Background", kRgba8);
  bg.locks.transparency = bg.locks.position = true;
  d.layers.push_back(std::move(bg));
  h.session().add_document(std::move(d), std::nullopt);
  h.settle();
  h.app().state.tool = Tool::Move;
  h.app().state.tool_options.move_show_transform = true;
  EXPECT_FALSE(canvas::transform_controls_rect(h.app(), x));
}

// ---- whole frames ----

struct Frames : Bench {
  using Bench::Bench;
  Rect canvas() { return *app().drop_areas.canvas; }
  Vec2 screen(double x, double y) {
    const state::View& v = app().state.views.front();
    return canvas::ViewXform::of(v, canvas(), false).to_screen({static_cast<float>(x), static_cast<float>(y)});
  }
};

TEST(CanvasTools, AMarqueeDraggedInFramesSelects) {
  Frames f;
  f.app().state.views.front().zoom = 2.0f;
  f.h.frame();
  f.tool(Tool::RectMarquee);
  f.h.shell().move_to(f.screen(10, 10));
  f.h.frame();
  f.h.shell().press(f.screen(10, 10));
  f.h.frame();
  f.h.shell().move_to(f.screen(20, 14));
  f.h.shell().move_to(f.screen(30, 20));
  f.h.frame();
  ASSERT_TRUE(f.app().gesture);
  EXPECT_EQ(f.app().gesture->points.size(), 3u) << "every movement of the frame is delivered";
  // Shift pressed mid-drag squares the marquee at the next event.
  f.h.shell().key_down(Key::ShiftLeft, shift());
  f.h.shell().move_to(f.screen(40, 24));
  f.h.frame();
  f.h.shell().release(f.screen(40, 24), PointerButton::Primary, shift());
  f.h.frame();
  f.h.shell().key_up(Key::ShiftLeft, {});
  f.h.frame();
  ASSERT_TRUE(f.find("select.rect"));
  EXPECT_EQ((*f.find("select.rect"))["width"], 30.0);
  EXPECT_EQ((*f.find("select.rect"))["height"], 30.0);
  EXPECT_TRUE(f.has_selection());
  ASSERT_TRUE(f.app().tool_input.outline);
  EXPECT_EQ(f.app().tool_input.outline->segments.size(), 4u) << "the ants trace the new selection";

  // A click inside deselects.
  f.h.shell().click(f.screen(20, 20));
  f.h.frame();
  EXPECT_FALSE(f.has_selection());
}

TEST(CanvasTools, AltPressedMidDragDrawsFromTheCentre) {
  Frames f;
  f.tool(Tool::EllipseMarquee);
  f.h.shell().press(f.screen(40, 40));
  f.h.frame();
  f.h.shell().move_to(f.screen(50, 52));
  f.h.frame();
  f.h.shell().key_down(Key::AltLeft, alt());
  f.h.frame();
  ASSERT_TRUE(f.app().gesture);
  EXPECT_EQ(canvas::marquee_corners(f.app().state.tool_options, *f.app().gesture, {50, 52}),
            (std::array<double, 4>{30, 28, 50, 52}))
      << "Alt held without a pointer event changes the shape at the next frame";
  f.h.shell().release(f.screen(50, 52), PointerButton::Primary, alt());
  f.h.frame();
  f.h.shell().key_up(Key::AltLeft, {});
  f.h.frame();
  ASSERT_TRUE(f.find("select.rect"));
  EXPECT_EQ(*f.find("select.rect"),
            Json::parse(R"({"x":30.0,"y":28.0,"width":20.0,"height":24.0,"mode":"replace","ellipse":true,"antiAlias":true,"feather":0.0})"));
}

TEST(CanvasTools, CursorsByToolAndPreference) {
  using engine::prefs::OtherCursor;
  using engine::prefs::PaintingCursor;
  const struct {
    Tool tool;
    PaintingCursor painting;
    OtherCursor other;
    Modifiers keys;
    CursorIcon cursor;
  } cases[] = {
      {Tool::RectMarquee, PaintingCursor::NormalTip, OtherCursor::Standard, {}, CursorIcon::Crosshair},
      {Tool::Move, PaintingCursor::NormalTip, OtherCursor::Standard, {}, CursorIcon::Grab},
      {Tool::Move, PaintingCursor::NormalTip, OtherCursor::Precise, {}, CursorIcon::Crosshair},
      {Tool::Brush, PaintingCursor::Standard, OtherCursor::Standard, {}, CursorIcon::Default},
      {Tool::Brush, PaintingCursor::NormalTip, OtherCursor::Standard, {}, CursorIcon::None},
      {Tool::Brush, PaintingCursor::Precise, OtherCursor::Standard, {}, CursorIcon::None},
      {Tool::Eyedropper, PaintingCursor::NormalTip, OtherCursor::Precise, {}, CursorIcon::Crosshair},
      {Tool::Eyedropper, PaintingCursor::NormalTip, OtherCursor::Standard, {}, CursorIcon::None},
      {Tool::Type, PaintingCursor::NormalTip, OtherCursor::Standard, {}, CursorIcon::Text},
      {Tool::Hand, PaintingCursor::NormalTip, OtherCursor::Standard, {}, CursorIcon::Grab},
      {Tool::RedEye, PaintingCursor::NormalTip, OtherCursor::Standard, {}, CursorIcon::None},
      {Tool::Zoom, PaintingCursor::NormalTip, OtherCursor::Standard, {}, CursorIcon::None},
  };
  for (const auto& c : cases) {
    Frames f;
    f.tool(c.tool);
    f.h.session().prefs.cursors.painting = c.painting;
    f.h.session().prefs.cursors.other = c.other;
    f.h.shell().move_to(f.screen(30, 30));
    f.h.frame();
    EXPECT_EQ(f.h.frame().cursor, c.cursor) << state::name(c.tool);
  }
  // Inside a selection a marquee would move it: the move cursor.
  Frames f;
  f.select(R"({"x":10,"y":10,"width":40,"height":40})");
  f.tool(Tool::RectMarquee);
  f.h.shell().move_to(f.screen(30, 30));
  f.h.frame();
  EXPECT_EQ(f.h.frame().cursor, CursorIcon::Grab);
}

TEST(CanvasMenus, ASecondaryClickOpensTheToolMenuOrTheLayerPicker) {
  Frames f(false, true);
  const auto secondary = [&](Tool t, Modifiers m = {}) {
    f.tool(t);
    f.h.shell().move_to(f.screen(30, 30));
    f.h.frame();
    f.h.shell().click(f.screen(30, 30), PointerButton::Secondary, m);
    f.h.frame();
  };
  secondary(Tool::Brush);
  EXPECT_FALSE(f.app().state.canvas_menu) << "the Brush has no context menu";
  EXPECT_FALSE(f.app().state.layer_menu);

  secondary(Tool::Lasso);
  ASSERT_TRUE(f.app().state.canvas_menu);
  EXPECT_EQ(canvas_tool_menu::rows(*f.app().state.canvas_menu).size(), 5u) << "no selection";
  f.h.shell().key(Key::Escape);
  f.h.frame();
  EXPECT_FALSE(f.app().state.canvas_menu);

  f.select(R"({"x":10,"y":10,"width":40,"height":40})");
  secondary(Tool::Lasso);
  ASSERT_TRUE(f.app().state.canvas_menu);
  EXPECT_EQ(canvas_tool_menu::rows(*f.app().state.canvas_menu).size(), 25u);
  f.tool(Tool::Brush);
  f.h.frame();
  EXPECT_FALSE(f.app().state.canvas_menu) << "a change of tool closes it";

  // Choosing an entry runs it through the router.
  secondary(Tool::RectMarquee);
  canvas_tool_menu::choose(f.app(), f.h.ctx(), "select.deselect");
  EXPECT_FALSE(f.app().state.canvas_menu);
  EXPECT_FALSE(f.has_selection());
  // "Make Work Path…" asks for its tolerance once the command exists; a
  // disabled entry only closes the menu.
  f.select(R"({"x":10,"y":10,"width":40,"height":40})");
  secondary(Tool::MagicWand);
  const bool work_path = menus::is_enabled(f.app(), "select.toWorkPath");
  canvas_tool_menu::choose(f.app(), f.h.ctx(), "select.toWorkPath");
  EXPECT_FALSE(f.app().state.canvas_menu);
  ASSERT_EQ(f.app().state.dialogs.empty(), !work_path);
  if (work_path) {
    const Json& p = f.app().state.dialogs.back().params.get();
    EXPECT_EQ(p["__label"], "Make Work Path");
    EXPECT_EQ(p["__spec"], R"({"tolerance":0.5..10=2})");
  }

  // The Move tool, or Command with any tool: the layers under the point.
  f.app().state.dialogs.clear();
  secondary(Tool::Move);
  ASSERT_TRUE(f.app().state.layer_menu);
  ASSERT_EQ(f.app().state.layer_menu->items.size(), 1u);
  EXPECT_EQ(f.app().state.layer_menu->items[0].second, "L0");
  f.h.shell().key(Key::Escape);
  f.h.frame();
  EXPECT_FALSE(f.app().state.layer_menu);
  secondary(Tool::Brush, Modifiers::COMMAND());
  ASSERT_TRUE(f.app().state.layer_menu);
  const doc::LayerId id = f.app().state.layer_menu->items[0].first;
  layer_pick_ui::choose(f.app(), id);
  EXPECT_FALSE(f.app().state.layer_menu);
  EXPECT_EQ(f.h.session().active_state()->active, id);
  EXPECT_FALSE(layer_pick_ui::open(f.app(), {1, 1}, 500.0, 500.0)) << "no layer outside the document";
  EXPECT_FALSE(layer_pick_ui::open(f.app(), {1, 1}, std::nan(""), 3.0));
}

TEST(CanvasMenus, PathEntriesFollowThePathAndTheLayer) {
  Frames f(false, true);
  canvas_tool_menu::MenuState menu;
  menu.tool = Tool::Pen;
  EXPECT_EQ(canvas_tool_menu::rows(menu).size(), 29u);
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(f.app(), menu, "path.fill")) << "no path";
  menu.has_path = true;
  menu.path_name = "layer";
  EXPECT_TRUE(canvas_tool_menu::entry_enabled(f.app(), menu, "path.fill")) << "an unlocked raster layer";
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(f.app(), menu, "path.delete")) << "the layer's own path";
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(f.app(), menu, "path.clippingPath.set"));
  menu.path_name = "Path 1";
  EXPECT_TRUE(canvas_tool_menu::entry_enabled(f.app(), menu, "path.delete"));
  EXPECT_TRUE(canvas_tool_menu::entry_enabled(f.app(), menu, "path.clippingPath.set"));
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(f.app(), menu, "layer.combineShapes.unite")) << "not a shape layer";
  EXPECT_TRUE(canvas_tool_menu::entry_enabled(f.app(), menu, "select.isolateLayers"));

  // Fill Path opens its dialog with the path and the foreground colour.
  f.app().session.tools.foreground = {1.0f, 0.5f, 0.0f, 1.0f};
  f.app().state.canvas_menu = menu;
  canvas_tool_menu::choose(f.app(), f.h.ctx(), "path.fill");
  ASSERT_FALSE(f.app().state.dialogs.empty());
  const Json& p = f.app().state.dialogs.back().params.get();
  EXPECT_EQ(p["name"], "Path 1");
  EXPECT_EQ(p["color"], "#ff8000");
  EXPECT_EQ(p["__command"], "path.fill");
  // Without a recorded path a path entry says so.
  menu.path_name.reset();
  f.app().state.canvas_menu = menu;
  canvas_tool_menu::choose(f.app(), f.h.ctx(), "path.transform");
  EXPECT_EQ(f.app().state.status, "No path is available for this action");
  EXPECT_TRUE(f.app().state.status_error);
}

}  // namespace
}  // namespace quorvantis::ui
