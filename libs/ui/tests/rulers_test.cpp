// Rulers, guides, grid and snapping: the ruler arithmetic, the clipped line
// styles (the same picture as the whole line, cut), the shape count of a
// frame bounded by the screen whatever the document's size, guide picking
// and guide drags from the rulers and with the Move tool with their undo
// steps, and the snapping of pointer events.

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "frame_harness.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/rulers.h"
#include "quorvantis/ui/app/snap_ui.h"
#include "quorvantis/ui/app/tool_input.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/theme.h"

#include <imgui.h>

namespace quorvantis::ui {
namespace {

using namespace test_support;
using engine::prefs::LineStyle;
using engine::prefs::Unit;

// ---- arithmetic ----

TEST(RulerTicks, StepLadder) {
  const struct {
    Unit unit;
    double u;
    float zoom;
    double step;
  } cases[] = {
      {Unit::Pixels, 1.0, 1.0f, 100.0},  {Unit::Pixels, 1.0, 32.0f, 2.0},  {Unit::Pixels, 1.0, 64.0f, 1.0},
      {Unit::Pixels, 1.0, 0.25f, 500.0}, {Unit::Inches, 300.0, 1.0f, 0.2}, {Unit::Mm, 300 * 0.03937007874015748, 64.0f, 0.1},
      {Unit::Mm, 300 * 0.03937007874015748, 1e6f, 0.001}, {Unit::Mm, 0.03937007874015748, 1e6f, 0.002}, {Unit::Cm, 72 * 0.39370078740157477, 1.0f, 2.5},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(rulers::tick_step(c.unit, c.u, c.zoom), c.step, 1e-12) << int(c.unit) << " zoom " << c.zoom;
}

TEST(RulerTicks, LabelsAndRanges) {
  EXPECT_EQ(rulers::tick_label(0.4, Unit::Inches, 0.2), "0.4");
  EXPECT_EQ(rulers::tick_label(0.0, Unit::Inches, 0.2), "0");
  EXPECT_EQ(rulers::tick_label(-250.0, Unit::Pixels, 50.0), "-250");
  EXPECT_EQ(rulers::tick_label(2.5, Unit::Cm, 2.5), "3");
  EXPECT_EQ(rulers::tick_label(0.0015, Unit::Mm, 0.001), "0");

  EXPECT_EQ(rulers::tick_range(-30.0, 250.0, 100.0, 1000.0f), (rulers::TickRange{-100.0, 4}));
  EXPECT_EQ(rulers::tick_range(250.0, -30.0, 100.0, 1000.0f), (rulers::TickRange{-100.0, 4}))
      << "a ruler along a reversed axis keeps its ticks";
  EXPECT_EQ(rulers::tick_range(NAN, 10.0, 1.0, 1000.0f).count, 0);
  EXPECT_EQ(rulers::tick_range(0.0, INFINITY, 1.0, 1000.0f).count, 0);
  // Beyond single precision: t + step == t, and the count is still bounded.
  EXPECT_EQ(rulers::tick_range(1e30, 1e30 + 1e15, 1.0, 600.0f).count, 12);
}

TEST(RulerTicks, UnitsAndGridSpacing) {
  doc::Document d = small_document("A", 1, 1000, 500);
  d.resolution_dpi = 300.0f;
  using engine::prefs::PointSize;
  EXPECT_DOUBLE_EQ(rulers::unit_pixels(Unit::Inches, &d, true, PointSize::PostScript), 300.0);
  EXPECT_DOUBLE_EQ(rulers::unit_pixels(Unit::Points, &d, true, PointSize::Traditional), 300.0 / 72.27);
  EXPECT_DOUBLE_EQ(rulers::unit_pixels(Unit::Percent, &d, true, PointSize::PostScript), 10.0);
  EXPECT_DOUBLE_EQ(rulers::unit_pixels(Unit::Percent, &d, false, PointSize::PostScript), 5.0);
  EXPECT_DOUBLE_EQ(rulers::unit_pixels(Unit::Percent, nullptr, false, PointSize::PostScript), 0.01);
  EXPECT_DOUBLE_EQ(rulers::unit_pixels(Unit::Inches, nullptr, false, PointSize::PostScript), 72.0);

  engine::prefs::Preferences prefs = engine::prefs::Preferences::default_();
  auto& g = prefs.guides_grid_and_slices;
  const struct {
    Unit unit;
    double every;
    double spacing;
  } cases[] = {{Unit::Pixels, 16, 16}, {Unit::Inches, 1, 300}, {Unit::Cm, 2.54, 300}, {Unit::Mm, 25.4, 300},
               {Unit::Points, 72, 300}, {Unit::Picas, 6, 300}, {Unit::Percent, 10, 100}, {Unit::Pixels, -5, 0.001}};
  for (const auto& c : cases) {
    g.grid_unit = c.unit;
    g.gridline_every = c.every;
    EXPECT_NEAR(rulers::grid_spacing(prefs, d, 1.0), c.spacing, 1e-9) << int(c.unit);
  }
  EXPECT_EQ(rulers::pref_color("#4affff"), (Color32{74, 255, 255, 255}));
  EXPECT_FALSE(rulers::pref_color("4affff"));
  EXPECT_FALSE(rulers::pref_color("#4aff"));
}

// ---- clipped line styles ----

// The whole line in a style, every dash or dot emitted whatever the clip:
// what the drawing did before it was cut to the screen.
void whole_line(const Painter& p, Stroke stroke, LineStyle style, Vec2 a, Vec2 b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len = std::hypot(dx, dy);
  const auto at = [&](double d) {
    const double t = d / len;
    return Vec2{static_cast<float>(a.x + dx * t), static_cast<float>(a.y + dy * t)};
  };
  if (style == LineStyle::Lines) return p.line_segment(a, b, stroke);
  if (style == LineStyle::DashedLines) {
    for (double k = 0; k * 7.0 < len; k += 1.0) p.line_segment(at(k * 7.0), at(std::min(k * 7.0 + 4.0, len)), stroke);
    return;
  }
  for (double k = 0; k * 3.0 <= len; k += 1.0) p.circle_filled(at(k * 3.0), 0.6f, stroke.color);
}

int max_difference(const ColorImage& x, const ColorImage& y) {
  int worst = 0;
  for (std::size_t i = 0; i < x.rgba.size(); ++i) worst = std::max(worst, std::abs(int(x.rgba[i]) - int(y.rgba[i])));
  return worst;
}

TEST(StyledLine, ClippedIsTheSamePictureCut) {
  Harness h;
  const Rect clip = Rect::from_min_max({100.5f, 40}, {163.25f, 90});
  const Stroke stroke{1, Color32{250, 20, 30, 255}};
  h.frame([](Region&) {});
  const ColorImage blank = h.shell().render_last_frame();
  for (const LineStyle style : {LineStyle::Lines, LineStyle::DashedLines, LineStyle::Dots}) {
    for (const auto& [a, b] : {std::pair<Vec2, Vec2>{{3, 50}, {400, 50}}, std::pair<Vec2, Vec2>{{120, -7}, {120, 300}},
                               std::pair<Vec2, Vec2>{{130.37f, 300}, {130.37f, -7.6f}},
                               std::pair<Vec2, Vec2>{{-40, -20}, {300, 170}}}) {
      std::size_t whole_vertices = 0, cut_vertices = 0;
      const FrameOutput w = h.frame([&](Region& r) { whole_line(r.painter().with_clip_rect(clip), stroke, style, a, b); });
      whole_vertices = static_cast<std::size_t>(w.draw_data->TotalVtxCount);
      const ColorImage expected = h.shell().render_last_frame();
      const FrameOutput c = h.frame([&](Region& r) { rulers::styled_line(r.painter().with_clip_rect(clip), stroke, style, a, b); });
      cut_vertices = static_cast<std::size_t>(c.draw_data->TotalVtxCount);
      const ColorImage got = h.shell().render_last_frame();
      EXPECT_EQ(max_difference(got, expected), 0) << int(style) << " from " << a.x << "," << a.y;
      int drawn = 0;
      for (std::size_t i = 0; i < got.rgba.size(); ++i) drawn += got.rgba[i] != blank.rgba[i];
      EXPECT_GT(drawn, 5) << int(style) << ": the line shows";
      if (style != LineStyle::Lines) EXPECT_LT(cut_vertices, whole_vertices) << int(style);
    }
  }
  // Off the clip rectangle: nothing.
  const std::size_t empty = static_cast<std::size_t>(h.frame([](Region&) {}).draw_data->TotalVtxCount);
  const FrameOutput far = h.frame([&](Region& r) {
    rulers::styled_line(r.painter().with_clip_rect(clip), stroke, LineStyle::Dots, {0, 500}, {1e9f, 500});
  });
  EXPECT_EQ(static_cast<std::size_t>(far.draw_data->TotalVtxCount), empty);
}

// The back end's vertex and index buffers of a frame, every layer in turn.
std::pair<std::vector<float>, std::vector<unsigned>> buffers(const FrameOutput& out) {
  std::vector<float> v;
  std::vector<unsigned> idx;
  for (int l = 0; l < out.draw_data->CmdListsCount; ++l) {
    const ImDrawList* dl = out.draw_data->CmdLists[l];
    for (const ImDrawVert& x : dl->VtxBuffer) v.insert(v.end(), {x.pos.x, x.pos.y, x.uv.x, x.uv.y, float(x.col)});
    for (const ImDrawIdx i : dl->IdxBuffer) idx.push_back(i);
  }
  return {v, idx};
}

// Segments drawn in one batch give the back end the very vertices, indices
// and pixels of one line_segment per pair: the fast path for the standard
// stroke and the general one for others.
TEST(StyledLine, SegmentBatchIsTheSameAsOneSegmentEach) {
  Harness h;
  const std::vector<Vec2> ends{{10, 20},      {14, 20},     {30.25f, 5},  {30.25f, 95.5f}, {-3, -4},  {200, 130},
                               {50.5f, 60},   {50.5f, 60},  {120, 88.3f}, {61.7f, 88.3f},  {7, 140},  {9.5f, 139.2f}};
  for (const Stroke stroke : {Stroke{1, Color32{250, 20, 30, 255}}, Stroke{2, Color32{20, 200, 30, 255}},
                              Stroke{1, Color32{0, 0, 0, 0}}}) {
    const Rect clip = Rect::from_min_max({0, 0}, {180, 120});
    const FrameOutput each = h.frame([&](Region& r) {
      const Painter p = r.painter().with_clip_rect(clip);
      for (std::size_t i = 0; i + 1 < ends.size(); i += 2) p.line_segment(ends[i], ends[i + 1], stroke);
    });
    const auto expected_buffers = buffers(each);
    const ColorImage expected = h.shell().render_last_frame();
    const FrameOutput batch = h.frame([&](Region& r) { r.painter().with_clip_rect(clip).line_segments(ends, stroke); });
    EXPECT_EQ(buffers(batch), expected_buffers) << stroke.width;
    EXPECT_EQ(max_difference(h.shell().render_last_frame(), expected), 0) << stroke.width;
  }
}

// Dots drawn in one batch: the very vertices, indices and pixels of one
// circle_filled each, for the grid's small dots and larger circles alike,
// faded by the painter's opacity, and nothing for a transparent colour.
TEST(StyledLine, DotBatchIsTheSameAsOneDotEach) {
  Harness h;
  const std::vector<Vec2> centers{{10, 20}, {10.3f, 20.6f}, {55.5f, 7.25f}, {-1, 60}, {179.4f, 119.8f},
                                  {90, 90}, {90, 90},       {33.3f, 101.7f}, {150.12f, 12.9f}};
  const Rect clip = Rect::from_min_max({0, 0}, {180, 120});
  const struct {
    float radius;
    Color32 color;
    float opacity;
  } cases[] = {{0.6f, Color32{140, 140, 140, 255}, 1.0f},
               {2.5f, Color32{250, 20, 30, 255}, 1.0f},
               {9.0f, Color32{20, 200, 30, 200}, 0.5f},
               {60.0f, Color32{30, 40, 220, 255}, 1.0f},
               {0.6f, Color32{0, 0, 0, 0}, 1.0f}};
  for (const auto& c : cases) {
    const auto painter = [&](Region& r) {
      Painter p = r.painter().with_clip_rect(clip);
      p.set_opacity(c.opacity);
      return p;
    };
    const FrameOutput each = h.frame([&](Region& r) {
      const Painter p = painter(r);
      for (const Vec2 at : centers) p.circle_filled(at, c.radius, c.color);
    });
    const auto expected_buffers = buffers(each);
    const ColorImage expected = h.shell().render_last_frame();
    const int drawn = each.draw_data->TotalVtxCount;
    EXPECT_EQ(drawn > h.frame([](Region&) {}).draw_data->TotalVtxCount, c.color.a > 0) << c.radius;
    const FrameOutput batch = h.frame([&](Region& r) { painter(r).circles_filled(centers, c.radius, c.color); });
    EXPECT_EQ(buffers(batch), expected_buffers) << c.radius;
    EXPECT_EQ(max_difference(h.shell().render_last_frame(), expected), 0) << c.radius;
  }
}

// ---- frames ----

struct RulerDoc {
  AppHarness h;
  explicit RulerDoc(std::uint32_t w = 400, std::uint32_t ht = 300) {
    h.session().add_document(small_document("A", 1, w, ht), std::nullopt);
    h.app().state.view_options.rulers = true;
    h.settle();
    h.frame();
  }
  state::View& view() { return h.app().state.views.front(); }
  Rect area() { return *h.app().drop_areas.canvas; }
  Rect canvas() { return Rect::from_min_max(area().min + Vec2{16, 16}, area().max); }
  canvas::ViewXform xform() { return canvas::ViewXform::of(view(), canvas(), false); }
  Vec2 screen(double x, double y) { return xform().to_screen({float(x), float(y)}); }
  const doc::Guides& guides() { return h.session().active_state()->document()->guides; }
  void drag(Vec2 from, Vec2 to, Modifiers mods = {}) {
    h.shell().press(from, PointerButton::Primary, mods);
    h.frame();
    h.shell().move_to((from + to) * 0.5f);
    h.frame();
    h.shell().move_to(to);
    h.frame();
    h.shell().release(to, PointerButton::Primary, mods);
    h.frame();
  }
};

std::size_t vertices(const FrameOutput& out) { return static_cast<std::size_t>(out.draw_data->TotalVtxCount); }

TEST(GridFrame, VerticesFollowTheScreenNotTheDocument) {
  RulerDoc d(300000, 100);
  auto& g = d.h.session().prefs.guides_grid_and_slices;
  g.grid_unit = Unit::Pixels;
  g.gridline_every = 1.0;
  g.subdivisions = 1;
  d.view().zoom = 32.0f;
  d.view().center = {150000.0f, 50.0f};
  const std::size_t without = vertices(d.h.frame());
  d.h.app().state.view_options.show.grid = true;
  const Rect a = d.area();
  // Lines every 32 points across the visible area; a dot every 3 points
  // along them, each at most a few dozen vertices.
  const double lines = a.width() / 32.0 + a.height() / 32.0 + 4;
  const double dots = lines * (std::max(a.width(), a.height()) / 3.0 + 2);
  for (const LineStyle style : {LineStyle::Lines, LineStyle::DashedLines, LineStyle::Dots}) {
    g.grid_style = style;
    const std::size_t with = vertices(d.h.frame());
    const double bound = style == LineStyle::Lines ? lines * 8 : style == LineStyle::Dots ? dots * 40 : dots * 8;
    EXPECT_LT(double(with - without), bound) << int(style);
    EXPECT_GT(with, without + 100) << int(style) << ": the grid is drawn";
  }
}

TEST(RulerFrame, FarAwayCentreStillEndsTheFrame) {
  RulerDoc d;
  d.h.session().prefs.tools.overscroll = true;
  for (const float c : {1e12f, 3e38f, -3e38f}) {
    d.view().center = {c, c};
    d.view().zoom = 32.0f;
    const FrameOutput out = d.h.frame();
    EXPECT_LT(vertices(out), 200000u) << c;
  }
}

TEST(RulerFrame, TicksAndStrips) {
  RulerDoc d;
  d.view().zoom = 1.0f;
  d.view().center = {200.0f, 150.0f};
  const FrameOutput out = d.h.frame();
  const std::string texts = "|" + Harness::texts(out);
  EXPECT_NE(texts.find("|100|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("|200|"), std::string::npos) << texts;
  // The ruler strips: the base background in the corner and down the left
  // strip between ticks, the canvas backdrop beside them.
  const ColorImage shot = d.h.shell().render_last_frame();
  const auto px = [&](float x, float y) {
    const std::size_t i = (std::size_t(y) * shot.width + std::size_t(x)) * 4;
    return Color32{shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2], 255};
  };
  const Color32 base = Tokens::get(d.h.ctx()).panel;
  EXPECT_EQ(px(d.area().min.x + 4, d.area().min.y + 4), base);
  EXPECT_EQ(px(d.area().min.x + 1, d.screen(0, 50).y + 3), base);
  EXPECT_EQ(px(d.screen(50, 0).x + 1, d.area().min.y + 15), base);
}

TEST(RulerMenu, ChecksTheCurrentUnitAndSendsTheChoice) {
  Harness h;
  Rect percent;
  const auto out = h.frame([&](Region& r) { (void)rulers::ruler_unit_menu(r, Unit::Cm); });
  const std::string texts = "|" + Harness::texts(out);
  EXPECT_NE(texts.find("\u2713 Centimeters|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("|Pixels|"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("\u2713 Pixels"), std::string::npos);
  (void)percent;
}

TEST(RulerMenu, AChosenUnitGoesToPrefsSetAndItsRefusalShows) {
  RulerDoc d;
  const Vec2 corner = d.area().min + Vec2{8, 8};
  d.h.shell().click(corner, PointerButton::Secondary);
  const FrameOutput open = d.h.frame();
  std::optional<Rect> percent;
  for (const AccessNode& n : open.access)
    if (n.label == "Percent") percent = n.rect;
  ASSERT_TRUE(percent) << "the corner opens the unit menu";
  d.h.shell().click(percent->center());
  d.h.frame();
  d.h.frame();
  // "prefs.set" does not exist yet: the command entry reports the refusal.
  EXPECT_TRUE(d.h.app().state.status_error);
  EXPECT_NE(d.h.app().state.status.find("prefs.set"), std::string::npos) << d.h.app().state.status;
  EXPECT_EQ(d.h.session().prefs.units_and_rulers.rulers, Unit::Pixels);
}

TEST(GuideDrags, PullMoveDeleteAndUndo) {
  RulerDoc d;
  d.h.app().state.view_options.show.guides = false;
  // From the top ruler into the document: a horizontal guide at y = 100.
  const Vec2 ruler{d.screen(50, 0).x, d.area().min.y + 8};
  d.drag(ruler, d.screen(50, 100));
  ASSERT_EQ(d.guides().horizontal.size(), 1u);
  EXPECT_NEAR(d.guides().horizontal[0], 100.0f, 0.01f);
  EXPECT_TRUE(d.h.app().state.view_options.show.guides) << "a new guide shows the guides";
  EXPECT_FALSE(d.h.app().guide_drag);
  // Released above the document: nothing.
  d.drag(ruler, d.screen(50, -20));
  EXPECT_EQ(d.guides().horizontal.size(), 1u);

  // From the left ruler: a vertical guide.
  d.drag({d.area().min.x + 8, d.screen(0, 50).y}, d.screen(250.5, 50));
  ASSERT_EQ(d.guides().vertical.size(), 1u);
  EXPECT_NEAR(d.guides().vertical[0], 250.5f, 0.01f);

  // The Move tool moves the vertical guide, then drags it off the document.
  d.h.app().state.tool = state::Tool::Move;
  d.drag(d.screen(251, 200), d.screen(301, 200));
  ASSERT_EQ(d.guides().vertical.size(), 1u);
  EXPECT_NEAR(d.guides().vertical[0], 301.0f, 0.01f) << "the guide follows the pointer";
  d.drag(d.screen(301, 200), d.screen(-30, 200));
  EXPECT_TRUE(d.guides().vertical.empty());

  // Each step undoes on its own.
  ASSERT_TRUE(d.h.app().run("edit.undo", nlohmann::json::object()));
  ASSERT_EQ(d.guides().vertical.size(), 1u);
  EXPECT_NEAR(d.guides().vertical[0], 301.0f, 0.01f);
  ASSERT_TRUE(d.h.app().run("edit.undo", nlohmann::json::object()));
  EXPECT_NEAR(d.guides().vertical[0], 250.5f, 0.01f);
  ASSERT_TRUE(d.h.app().run("edit.undo", nlohmann::json::object()));
  EXPECT_TRUE(d.guides().vertical.empty());
  EXPECT_EQ(d.guides().horizontal.size(), 1u);
}

TEST(GuideDrags, FinishDragDecidesByExtent) {
  RulerDoc d(100, 80);
  const struct {
    std::optional<std::size_t> existing;
    double position;
    bool vertical;
    std::vector<float> vertical_after;
  } cases[] = {
      {std::nullopt, -0.2, true, {10, 20}},       {std::nullopt, 100.0, true, {10, 20, 100}},
      {std::nullopt, NAN, true, {10, 20}},        {0, 55.12345, true, {55.123f, 20}},
      {1, 100.0001, true, {10}},                  {0, -1.0, true, {20}},
      {std::nullopt, 70.0, false, {10, 20}},
  };
  for (const auto& c : cases) {
    d.h.session().active_state()->document();
    ASSERT_TRUE(d.h.app().run("view.clearGuides", nlohmann::json::object()));
    ASSERT_TRUE(d.h.app().run("view.newGuide", {{"orientation", "vertical"}, {"position", 10}}));
    ASSERT_TRUE(d.h.app().run("view.newGuide", {{"orientation", "vertical"}, {"position", 20}}));
    rulers::finish_drag(d.h.app(), {c.existing, c.position, c.vertical});
    EXPECT_EQ(d.guides().vertical, c.vertical_after) << c.position;
  }
}

TEST(GuidePick, FirstWithinReachAndOnlyWhenShownAndUnlocked) {
  RulerDoc d(100, 80);
  ASSERT_TRUE(d.h.app().run("view.newGuide", {{"orientation", "vertical"}, {"position", 13}}));
  ASSERT_TRUE(d.h.app().run("view.newGuide", {{"orientation", "vertical"}, {"position", 12}}));
  ASSERT_TRUE(d.h.app().run("view.newGuide", {{"orientation", "horizontal"}, {"position", 40}}));
  auto& vo = d.h.app().state.view_options;
  vo.show.guides = true;
  d.view().zoom = 1.0f;
  EXPECT_EQ(rulers::guide_at(d.h.app(), 10, 40), (rulers::GuideHit{true, 0})) << "the first listed, not the nearest";
  EXPECT_EQ(rulers::guide_at(d.h.app(), 50, 43), (rulers::GuideHit{false, 0}));
  EXPECT_FALSE(rulers::guide_at(d.h.app(), 50, 45));
  d.view().zoom = 0.5f;
  EXPECT_EQ(rulers::guide_at(d.h.app(), 50, 47.5), (rulers::GuideHit{false, 0})) << "8 pixels at zoom 0.5";
  vo.lock_guides = true;
  EXPECT_FALSE(rulers::guide_at(d.h.app(), 12, 40));
  vo.lock_guides = false;
  vo.extras = false;
  EXPECT_FALSE(rulers::guide_at(d.h.app(), 12, 40));
  vo.extras = true;
  vo.show.canvas_guides = false;
  EXPECT_FALSE(rulers::guide_at(d.h.app(), 12, 40)) << "Show > Canvas Guides off";
}

// Guides show only with Extras and Show > Canvas Guides on; the View
// toggles flip their flags and report them checked.
TEST(GuidePick, CanvasGuidesAndTheViewToggles) {
  RulerDoc d(100, 80);
  d.h.app().state.view_options.rulers = false;
  ASSERT_TRUE(d.h.app().run("view.newGuide", {{"orientation", "vertical"}, {"position", 50}}));
  auto& vo = d.h.app().state.view_options;
  vo.show.guides = true;
  d.view().zoom = 1.0f;
  const std::size_t with = vertices(d.h.frame());
  const struct {
    const char* id;
    bool* flag;
  } toggles[] = {{"view.show.canvasGuides", &vo.show.canvas_guides}, {"view.extras", &vo.extras},
                 {"view.show.smartGuides", &vo.show.smart_guides},   {"view.snapTo.guides", &vo.snap_to.guides},
                 {"view.snapTo.grid", &vo.snap_to.grid},             {"view.snapTo.layers", &vo.snap_to.layers},
                 {"view.snapTo.slices", &vo.snap_to.slices},         {"view.snapTo.documentBounds", &vo.snap_to.document_bounds},
                 {"view.show.guides", &vo.show.guides}};
  for (const auto& t : toggles) {
    const bool before = *t.flag;
    EXPECT_TRUE(menus::is_enabled(d.h.app(), t.id)) << t.id;
    ASSERT_TRUE(menus::invoke(d.h.app(), d.h.ctx(), t.id, base::json::Value(nlohmann::json::object()))) << t.id;
    EXPECT_EQ(*t.flag, !before) << t.id;
    EXPECT_EQ(menus::checked(d.h.app(), t.id), !before) << t.id;
    if (std::string_view(t.id) == "view.show.canvasGuides" || std::string_view(t.id) == "view.extras" ||
        std::string_view(t.id) == "view.show.guides")
      EXPECT_LT(vertices(d.h.frame()), with) << t.id << ": the guide is gone";
    ASSERT_TRUE(menus::invoke(d.h.app(), d.h.ctx(), t.id, base::json::Value(nlohmann::json::object()))) << t.id;
    EXPECT_EQ(vertices(d.h.frame()), with) << t.id;
  }
}

// ---- snapping ----

canvas::ToolEvent ev(canvas::ToolEventKind kind, double x, double y) { return {kind, 1.0f, {x, y}}; }

TEST(Snapping, PointerSnapsToGuidesAndControlSuspends) {
  RulerDoc d(400, 300);
  ASSERT_TRUE(d.h.app().run("view.newGuide", {{"orientation", "vertical"}, {"position", 100}}));
  QuorvantisApp& app = d.h.app();
  app.state.view_options.show.guides = true;
  app.state.tool = state::Tool::RectMarquee;
  d.view().zoom = 1.0f;
  using K = canvas::ToolEventKind;
  auto press = snap_ui::filter_event(app, ev(K::Press, 95, 50), {});
  EXPECT_EQ(press.position[0], 100.0) << "8 points reach at zoom 1";
  auto dragged = snap_ui::filter_event(app, ev(K::Drag, 104, 50), {});
  EXPECT_EQ(dragged.position[0], 100.0);
  Modifiers ctrl;
  ctrl.ctrl = true;
  dragged = snap_ui::filter_event(app, ev(K::Drag, 104, 50), ctrl);
  EXPECT_EQ(dragged.position[0], 104.0) << "Control holds snapping off";
  EXPECT_TRUE(app.snap_marks.empty());
  dragged = snap_ui::filter_event(app, ev(K::Drag, 104, 50), {});
  EXPECT_EQ(dragged.position[0], 100.0) << "and lets it back in the same gesture";
  (void)snap_ui::filter_event(app, ev(K::Release, 104, 50), {});
  EXPECT_FALSE(app.active_snap);
  EXPECT_TRUE(app.snap_marks.empty());

  // The Brush does not snap; View > Snap off stops the marquee's.
  app.state.tool = state::Tool::Brush;
  EXPECT_EQ(snap_ui::filter_event(app, ev(K::Press, 95, 50), {}).position[0], 95.0);
  app.state.tool = state::Tool::RectMarquee;
  app.state.view_options.snap = false;
  EXPECT_EQ(snap_ui::filter_event(app, ev(K::Press, 95, 50), {}).position[0], 95.0);
}

TEST(Snapping, GuidesNeverAttractAGuide) {
  RulerDoc d(400, 300);
  QuorvantisApp& app = d.h.app();
  ASSERT_TRUE(app.run("view.newGuide", {{"orientation", "vertical"}, {"position", 100}}));
  ASSERT_TRUE(app.run("view.newGuide", {{"orientation", "vertical"}, {"position", 106}}));
  app.state.view_options.show.guides = true;
  d.view().zoom = 1.0f;
  // A ruler pull: near the document's centre line (x = 200), away from guide 106.
  EXPECT_EQ(snap_ui::snap_guide(app, true, 203.0), 200.0);
  EXPECT_EQ(snap_ui::snap_guide(app, true, 104.0), 104.0);
  // The Move tool on guide 100, dragged near guide 106: it stays where the pointer is.
  app.state.tool = state::Tool::Move;
  using K = canvas::ToolEventKind;
  (void)snap_ui::filter_event(app, ev(K::Press, 100, 50), {});
  ASSERT_TRUE(app.active_snap);
  EXPECT_EQ(app.active_snap->mode, snap_ui::SnapMode::GuideMove);
  EXPECT_EQ(snap_ui::filter_event(app, ev(K::Drag, 105, 50), {}).position[0], 105.0);
  EXPECT_EQ(snap_ui::filter_event(app, ev(K::Drag, 396, 50), {}).position[0], 400.0) << "the document edge";
}

TEST(Snapping, PixelGridRuleForVectorToolsOnly) {
  RulerDoc d(400, 300);
  QuorvantisApp& app = d.h.app();
  app.state.view_options.snap = false;
  app.session.prefs.tools.snap_vector_tools_and_transforms_to_pixel_grid = true;
  using K = canvas::ToolEventKind;
  app.state.tool = state::Tool::Line;
  (void)snap_ui::filter_event(app, ev(K::Press, 10.4, 10.5), {});
  const auto p = snap_ui::filter_event(app, ev(K::Drag, 20.4, 20.5), {}).position;
  EXPECT_EQ(p, (canvas::DocPoint{20.0, 21.0}));
  app.state.tool = state::Tool::Brush;
  (void)snap_ui::filter_event(app, ev(K::Press, 10.4, 10.5), {});
  EXPECT_EQ(snap_ui::filter_event(app, ev(K::Drag, 20.4, 20.5), {}).position, (canvas::DocPoint{20.4, 20.5}));
}

TEST(Snapping, QuadRectIgnoresNonNumbers) {
  const auto r = snap_ui::quad_rect({{{1, 2}, {5, NAN}, {3, 8}, {-1, 4}}});
  EXPECT_EQ(r, (engine::snap::Rect{-1, 2, 5, 8}));
}

}  // namespace
}  // namespace quorvantis::ui
