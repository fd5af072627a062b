// The canvas's pure arithmetic: the view transform, fit and fill, clamping
// and the scroll bars, rotation parameters, wheel zoom about the pointer,
// the zoom ladder, tab fitting, the rectangle ring, shortcut texts, held-key
// chords, texture reduction and checker colours.

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/display_doc.h"
#include "quorvantis/ui/app/document_area.h"
#include "quorvantis/ui/app/hold_keys.h"
#include "quorvantis/ui/app/shortcut_text.h"
#include "quorvantis/ui/app/tab_strip.h"

namespace quorvantis::ui {
namespace {

using canvas::ViewXform;
using Json = base::json::Value;

Rect around(Vec2 c, Vec2 size) { return Rect::from_center_size(c, size); }

TEST(ViewXform, MapsAsTheEdgeCasesSay) {
  // Rotation 90, zoom 2, centre (0, 0), rect centred on (100, 100).
  const ViewXform turned{around({100, 100}, {200, 200}), 2.0f, {0, 0}, 90.0f, false};
  EXPECT_NEAR(turned.to_screen({1, 0}).x, 100.0f, 1e-4f);
  EXPECT_NEAR(turned.to_screen({1, 0}).y, 102.0f, 1e-4f);
  EXPECT_NEAR(turned.to_screen({0, 1}).x, 98.0f, 1e-4f);
  EXPECT_NEAR(turned.to_screen({0, 1}).y, 100.0f, 1e-4f);
  // A mirrored view flips about the vertical centre line.
  const ViewXform mirrored{around({50, 60}, {100, 120}), 3.0f, {10, 20}, 0.0f, true};
  EXPECT_EQ(mirrored.to_screen({13, 24}), (Vec2{50 - 9.0f, 60 + 12.0f}));
  // Tiny angles map exactly like none.
  for (float tiny : {5e-9f, -5e-9f}) {
    const ViewXform a{around({0, 0}, {10, 10}), 1.5f, {3, 4}, tiny, false};
    const ViewXform b{around({0, 0}, {10, 10}), 1.5f, {3, 4}, 0.0f, false};
    EXPECT_EQ(a.to_screen({7.25f, -1.5f}), b.to_screen({7.25f, -1.5f})) << tiny;
  }
}

TEST(ViewXform, ScreenAndBackReturnsThePoint) {
  for (float rotation : {0.0f, 30.0f, -135.0f, 90.0f, 180.0f})
    for (bool mirror : {false, true}) {
      const ViewXform x{around({400, 300}, {800, 600}), 0.37f, {1234.5f, 987.25f}, rotation, mirror};
      const Vec2 p{1500.25f, 40.75f};
      const auto back = x.to_doc(x.to_screen(p));
      EXPECT_NEAR(back[0], p.x, 0.01) << rotation << " " << mirror;
      EXPECT_NEAR(back[1], p.y, 0.01) << rotation << " " << mirror;
    }
}

TEST(ViewXform, DocRectIsTheBoundingBoxOfTheTurnedRectangle) {
  const ViewXform x{around({0, 0}, {100, 100}), 2.0f, {0, 0}, 45.0f, false};
  const Rect r = x.doc_rect(geom::Rect{0, 0, 10, 10});
  const float side = 10.0f * std::sqrt(2.0f) * 2.0f;
  EXPECT_NEAR(r.width(), side, 1e-3f);
  EXPECT_NEAR(r.height(), side, 1e-3f);
  const Vec2 c = x.to_screen({5, 5});
  EXPECT_NEAR(r.center().x, c.x, 1e-3f);
  EXPECT_NEAR(r.center().y, c.y, 1e-3f);
}

TEST(PrepareView, SizeChangeFitAndFill) {
  const struct {
    const char* what;
    state::View view;
    std::uint32_t w, h;
    Rect rect;
    float zoom;
    std::array<float, 2> center;
    bool pending;
  } cases[] = {
      {"fit a large document", state::View{1.0f, {0, 0}, true}, 4000, 3000, Rect::from_min_size({0, 0}, {1040, 790}),
       0.25f, {2000, 1500}, false},
      {"a fit never enlarges", state::View{3.0f, {0, 0}, true}, 100, 100, Rect::from_min_size({0, 0}, {1040, 790}),
       1.0f, {50, 50}, false},
      {"fill clamps to 32", state::View{1.0f, {0, 0}, false, true}, 10, 10, Rect::from_min_size({0, 0}, {1000, 500}),
       32.0f, {5, 5}, false},
      {"a 50-point rectangle waits", state::View{1.0f, {7, 8}, true}, 100, 100, Rect::from_min_size({0, 0}, {50, 500}),
       1.0f, {7, 8}, true},
      {"first sight keeps the centre", state::View{2.0f, {7, 8}, false}, 100, 100,
       Rect::from_min_size({0, 0}, {500, 500}), 2.0f, {7, 8}, false},
      {"a later size change recentres",
       state::View{2.0f, {7, 8}, false, false, {40, 40}}, 100, 60, Rect::from_min_size({0, 0}, {500, 500}), 2.0f,
       {50, 30}, false},
  };
  for (const auto& c : cases) {
    state::View v = c.view;
    canvas::prepare_view(v, c.w, c.h, c.rect);
    EXPECT_FLOAT_EQ(v.zoom, c.zoom) << c.what;
    EXPECT_EQ(v.center, c.center) << c.what;
    EXPECT_EQ(v.fit_pending || v.fill_pending, c.pending) << c.what;
    EXPECT_EQ(v.doc_size, (std::array<std::uint32_t, 2>{c.w, c.h})) << c.what;
  }
}

TEST(ScrollBars, ClampingAndRanges) {
  state::View v{1.0f, {100, 900}, false, false, {1000, 800}};
  EXPECT_TRUE(scrollbars::clamp_view(v, 500, 400));
  EXPECT_EQ(v.center, (std::array<float, 2>{250, 600}));
  v = state::View{1.0f, {20, 400}, false, false, {300, 800}};
  scrollbars::clamp_view(v, 500, 400);
  EXPECT_EQ(v.center[0], 150.0f) << "a document that fits is centred";
  v = state::View{1.0f, {250.0005f, 600.0005f}, false, false, {1000, 800}};
  EXPECT_FALSE(scrollbars::clamp_view(v, 500, 400));
  EXPECT_EQ(v.center[0], 250.0005f) << "a move below 0.001 is not written";

  const struct {
    float center, canvas, doc;
    bool overscroll;
    float start, end;
  } ranges[] = {
      {150, 500, 300, false, -100, 400}, {150, 500, 300, true, -200, 500},
      {500, 400, 1000, false, 0, 1000},  {500, 400, 1000, true, 0, 1000},
  };
  for (const auto& r : ranges) {
    const auto a = scrollbars::axis(r.center, r.canvas, 1.0f, r.doc, r.overscroll);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->range_start, r.start) << r.doc << r.overscroll;
    EXPECT_EQ(a->range_end, r.end) << r.doc << r.overscroll;
  }
  EXPECT_FALSE(scrollbars::axis(10, 100, 0.0f, 100, false)) << "no bar at zoom 0";

  const scrollbars::Axis tiny{0, 10, 0, 100000};
  EXPECT_EQ(scrollbars::thumb(tiny, 300).length, 24.0f);
  EXPECT_EQ(scrollbars::thumb(tiny, 20).length, 20.0f);

  // Track clicks after the thumb: one span forward, then stopped at the end.
  scrollbars::Axis a{0, 400, 0, 1000};
  float c = scrollbars::track_click(a, 100, 99, 200);
  EXPECT_EQ(c, 600.0f);
  a = {400, 800, 0, 1000};
  EXPECT_EQ(scrollbars::track_click(a, 100, 99, c), 800.0f);
}

TEST(RotateView, ParametersAsTheTableSays) {
  const struct {
    Json params;
    float current;
    std::variant<float, std::string> want;
  } cases[] = {
      {Json{{"angle", 190}}, 0, -170.0f},
      {Json{{"angle", -180}}, 0, 180.0f},
      {Json{{"delta", 30}}, 170, -160.0f},
      {Json{{"reset", false}}, 10, std::string("expected angle, delta, or reset")},
      {Json{{"reset", true}, {"angle", 30}}, 10, 0.0f},
      {Json{{"angle", 30}, {"delta", 10}}, 0, 40.0f},
      {Json{{"delta", 1e39}}, 0, std::string("delta overflowed the angle")},
      {Json{{"angle", 1e39}}, 5, 0.0f},
      {Json{{"turn", 5}}, 0, std::string("unknown field `turn`")},
      {Json::array({5}), 0, std::string("params must be an object")},
      {Json{{"angle", "5"}}, 0, std::string("angle must be a finite number")},
      {Json{{"reset", 1}}, 0, std::string("reset must be a boolean")},
  };
  for (const auto& c : cases) {
    const auto got = rotate_view::apply_params(c.params, c.current);
    if (const float* f = std::get_if<float>(&c.want)) {
      ASSERT_TRUE(got) << c.params.dump() << ": " << got.error();
      EXPECT_FLOAT_EQ(*got, *f) << c.params.dump();
    } else {
      ASSERT_FALSE(got) << c.params.dump();
      EXPECT_EQ(got.error(), std::get<std::string>(c.want));
    }
  }
  EXPECT_FALSE(rotate_view::compass_shown(0.05f));
  EXPECT_TRUE(rotate_view::compass_shown(0.06f));
  EXPECT_FLOAT_EQ(canvas::normalize_angle(170.0 + 20.0), -170.0f);
  EXPECT_FLOAT_EQ(canvas::normalize_angle(-175.0 - 10.0), 175.0f);
  EXPECT_FLOAT_EQ(canvas::normalize_angle(180.0), 180.0f);
}

TEST(WheelZoom, KeepsThePixelUnderThePointerAndClamps) {
  for (float rotation : {0.0f, 30.0f})
    for (bool mirror : {false, true}) {
      state::View v{0.5f, {600, 400}, false, false, {1200, 800}, rotation};
      const ViewXform before = ViewXform::of(v, Rect::from_min_size({10, 20}, {800, 600}), mirror);
      const Vec2 pointer{123, 456};
      const auto under = before.to_doc(pointer);
      canvas::zoom_about(v, before, 3.0f, pointer);
      const ViewXform after = ViewXform::of(v, before.rect, mirror);
      const Vec2 now = after.to_screen({static_cast<float>(under[0]), static_cast<float>(under[1])});
      EXPECT_NEAR(now.x, pointer.x, 0.01f) << rotation << mirror;
      EXPECT_NEAR(now.y, pointer.y, 0.01f) << rotation << mirror;
      EXPECT_FLOAT_EQ(v.zoom, 1.5f);
    }
  const struct {
    float zoom, factor, want;
  } clamps[] = {{48, 2, 64}, {0.015f, 0.5f, 0.01f}};
  for (const auto& c : clamps) {
    state::View v{c.zoom, {0, 0}, false, false, {100, 100}};
    canvas::zoom_about(v, ViewXform::of(v, Rect::from_min_size({0, 0}, {100, 100}), false), c.factor, {50, 50});
    EXPECT_FLOAT_EQ(v.zoom, c.want);
  }
}

TEST(WheelNav, PreferenceAndModifierDecideZoomOrPan) {
  using namespace wheel_nav;
  EXPECT_EQ(interpret({0, 40}, false, false, 40), WheelResult(Pan{{0, 40}})) << "plain scroll pans";
  EXPECT_EQ(interpret({0, 40}, true, false, 40), WheelResult(Zoom{1.05f})) << "Alt scroll zooms";
  EXPECT_EQ(interpret({0, 40}, true, true, 40), WheelResult(Pan{{0, 40}})) << "roles swap";
  EXPECT_EQ(interpret({30, 0}, false, true, 40), WheelResult(Pan{{30, 0}})) << "horizontal still pans";
  EXPECT_EQ(interpret({0, 200}, false, true, 40), WheelResult(Zoom{std::exp(1.0f)}));
  EXPECT_EQ(interpret({0, 0}, false, false, 40), WheelResult(std::monostate{}));
  EXPECT_EQ(interpret({NAN, 1}, true, false, 40), WheelResult(std::monostate{}));
}

TEST(ZoomLadder, StepsAsTheTableSays) {
  const struct {
    float zoom;
    int dir;
    float want;
  } cases[] = {{0.5f, 1, 0.6667f}, {0.6667f, 1, 1.0f}, {32, 1, 32}, {0.01f, -1, 0.01f},
               {1, -1, 0.6667f},   {0.6f, 1, 0.6667f}, {1, 0, 0.6667f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(canvas::zoom_step(c.zoom, c.dir), c.want) << c.zoom << " " << c.dir;
}

TEST(TabStripFit, SqueezesOverflowsAndKeepsTheActiveTab) {
  using tab_strip::fit;
  const std::vector<float> three{100, 60, 40};
  auto exact = fit(three, 0, 200, 40);
  EXPECT_EQ(exact.shown.size(), 3u);
  EXPECT_TRUE(exact.overflow.empty()) << "an exact fit shows everything";
  auto squeezed = fit(three, 0, 170, 40);
  ASSERT_EQ(squeezed.shown.size(), 3u);
  EXPECT_NEAR(squeezed.shown[0].second, 70.0f, 0.01f);
  EXPECT_EQ(squeezed.shown[1].second, 60.0f);
  EXPECT_EQ(squeezed.shown[2].second, 40.0f);
  EXPECT_TRUE(fit(std::vector<float>{}, 0, 100, 40).shown.empty());

  // Nine tabs of 100 in 300 with minimum 72: the active last tab stays.
  const std::vector<float> nine(9, 100.0f);
  auto over = fit(nine, 8, 300, 72);
  ASSERT_FALSE(over.shown.empty());
  EXPECT_EQ(over.shown.back().first, 8u);
  EXPECT_EQ(over.shown.size() + over.overflow.size(), 9u);
  float sum = 0;
  for (auto [i, w] : over.shown) sum += w;
  EXPECT_LE(sum, 300.0f - tab_strip::kOverflowWidth);

  // A tab that does not fit is skipped; a later narrow one still joins.
  auto skipped = fit(std::vector<float>{50, 200, 20}, 0, 100, 200);
  std::vector<std::size_t> shown;
  for (auto [i, w] : skipped.shown) shown.push_back(i);
  EXPECT_EQ(shown, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(skipped.overflow, (std::vector<std::size_t>{1}));

  // An active tab wider than the room is narrowed to it; an index past the
  // end keeps the last tab; bad widths count as 0.
  auto narrow = fit(std::vector<float>{500, 500}, 0, 100, 200);
  EXPECT_EQ(narrow.shown, (std::vector<std::pair<std::size_t, float>>{{0, 82.0f}}));
  EXPECT_EQ(fit(std::vector<float>{500, 500}, 7, 100, 200).shown.front().first, 1u);
  EXPECT_EQ(fit(std::vector<float>{500, 500}, 0, 10, 200).shown.front().second, 0.0f);
  auto bad = fit(std::vector<float>{NAN, INFINITY, -5, 10}, 0, 10, 40);
  EXPECT_EQ(bad.shown.size(), 4u);
  EXPECT_TRUE(bad.overflow.empty());
}

TEST(Ring, BandsAroundTheHole) {
  using canvas::ring;
  const geom::Rect outer{0, 0, 10, 10};
  EXPECT_EQ(ring(outer, {2, 3, 5, 6}), (std::vector<geom::Rect>{{0, 0, 10, 3}, {0, 6, 10, 10}, {0, 3, 2, 6}, {5, 3, 10, 6}}));
  EXPECT_TRUE(ring(outer, {-1, -1, 11, 11}).empty());
  EXPECT_EQ(ring(outer, {20, 20, 30, 30}), (std::vector<geom::Rect>{outer}));
  EXPECT_EQ(ring(outer, {0, 3, 5, 6}), (std::vector<geom::Rect>{{0, 0, 10, 3}, {0, 6, 10, 10}, {5, 3, 10, 6}}));
  EXPECT_TRUE(ring(geom::Rect{}, {1, 1, 2, 2}).empty());
}

TEST(DotTile, FourPixelsWithTheirAlphas) {
  const ColorImage tile = canvas::dot_tile(Color32::from_rgb(200, 100, 50));
  ASSERT_EQ(tile.width, 22u);
  auto px = [&](int x, int y) {
    const std::uint8_t* p = &tile.rgba[(static_cast<std::size_t>(y) * 22 + static_cast<std::size_t>(x)) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(11, 11), (std::array<int, 4>{200, 100, 50, 255}));
  EXPECT_EQ(px(12, 11), (std::array<int, 4>{86, 43, 22, 110}));
  EXPECT_EQ(px(12, 12), (std::array<int, 4>{47, 24, 12, 60}));
  EXPECT_EQ(px(0, 0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(ShortcutText, ParseMatchAndPretty) {
  using namespace shortcuts;
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("Cmd"));
  EXPECT_FALSE(parse("Cmd+Foo"));
  EXPECT_FALSE(parse("K+Foo"));
  EXPECT_EQ(parse("Foo+K")->key, Key::K);
  EXPECT_EQ(parse("k")->key, Key::K);
  EXPECT_EQ(parse("Cmd++"), (ParsedShortcut{Modifiers{false, false, false, false, true}, Key::Plus}));
  EXPECT_EQ(parse("+")->key, Key::Plus);
  EXPECT_EQ(parse("Cmd+Alt+Space"), (ParsedShortcut{Modifiers{true, false, false, false, true}, Key::Space}));

  const Modifiers cmd = Modifiers::COMMAND();
  const struct {
    const char* text;
    Key key;
    Modifiers mods;
    bool fires;
  } presses[] = {
      {"Cmd+=", Key::Equals, cmd, true},
      {"Cmd+=", Key::Plus, cmd, true},
      {"Cmd+=", Key::Plus, cmd | Modifiers::SHIFT(), true},
      {"Shift+/", Key::Questionmark, Modifiers::SHIFT(), true},
      {"/", Key::Questionmark, Modifiers::SHIFT(), false},
      {"Delete", Key::Backspace, {}, true},
      {"Backspace", Key::Delete, {}, true},
      {"Cmd+K", Key::K, cmd | Modifiers::SHIFT(), false},
      {"Cmd+Shift+K", Key::K, cmd, false},
      {"Cmd+K", Key::K, cmd, true},
      {"K", Key::K, cmd, false},
  };
  for (const auto& p : presses) EXPECT_EQ(key_matches(*parse(p.text), p.key, p.mods), p.fires) << p.text;

  EXPECT_EQ(pretty("Cmd+Alt+Shift+K"), "\u2318\u2325\u21E7K");
  EXPECT_EQ(pretty("Shift+Tab"), "\u21E7Tab");
  EXPECT_EQ(pretty("Ctrl+K"), "CtrlK");
  EXPECT_EQ(pretty("Shift+Backspace"), "\u21E7Backspace");
  EXPECT_EQ(pretty("Delete"), "\u232B");
  EXPECT_EQ(default_shortcut("tools.temporary.zoomOut"), "Cmd+Alt+Space");
  EXPECT_EQ(default_shortcut("file.close"), "Cmd+W");
  EXPECT_FALSE(default_shortcut("no.such.command"));
}

TEST(HoldKeys, TheHeaviestQualifyingChordWins) {
  using hold_keys::Temporary;
  using Chords = std::array<std::optional<shortcuts::ParsedShortcut>, 3>;
  const Chords defaults{shortcuts::parse("Space"), shortcuts::parse("Cmd+Space"), shortcuts::parse("Cmd+Alt+Space")};
  const Chords custom{shortcuts::parse("Space"), shortcuts::parse("Shift+Space"), shortcuts::parse("Alt+Space")};
  const Chords ctrl{shortcuts::parse("Space"), shortcuts::parse("Ctrl+Space"), shortcuts::parse("Cmd+Alt+Space")};
  const Chords no_hand{std::nullopt, shortcuts::parse("Cmd+Space"), shortcuts::parse("Cmd+Alt+Space")};
  const auto space = [](Key k) { return k == Key::Space; };
  const auto nothing = [](Key) { return false; };
  const struct {
    const char* what;
    const Chords& chords;
    std::function<bool(Key)> keys;
    Modifiers held;
    std::optional<Temporary> want;
  } cases[] = {
      {"Space", defaults, space, {}, Temporary::Hand},
      {"Ctrl+Space", defaults, space, Modifiers::COMMAND(), Temporary::ZoomIn},
      {"Ctrl+Alt+Space", defaults, space, Modifiers::COMMAND() | Modifiers::ALT(), Temporary::ZoomOut},
      {"Alt+Space", defaults, space, Modifiers::ALT(), Temporary::Hand},
      {"no key", defaults, nothing, Modifiers::COMMAND(), std::nullopt},
      {"custom Ctrl+Space", ctrl, space, Modifiers::CTRL(), Temporary::ZoomIn},
      {"a tie keeps the earlier", custom, space, Modifiers::SHIFT() | Modifiers::ALT(), Temporary::ZoomIn},
      {"empty hand chord", no_hand, space, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hold_keys::choose(c.chords, c.keys, c.held), c.want) << c.what;
}

TEST(CanvasTexture, ReductionAndCheckerColours) {
  const struct {
    std::uint32_t w, h, factor, tw, th;
  } sizes[] = {{4096, 4096, 1, 4096, 4096}, {4097, 100, 2, 2048, 50}, {1, 10000, 3, 1, 3333}, {7680, 4320, 2, 3840, 2160}};
  for (const auto& s : sizes) {
    EXPECT_EQ(canvas::reduction_factor(s.w, s.h), s.factor) << s.w << "x" << s.h;
    EXPECT_EQ(canvas::reduced_size(s.w, s.h), (std::pair{s.tw, s.th})) << s.w << "x" << s.h;
  }
  engine::prefs::TransparencyAndGamut t;
  t.grid_colors = engine::prefs::CheckerColors::Dark;
  EXPECT_EQ(canvas::checker_colors(t), (std::array{Color32::from_rgb(0x66, 0x66, 0x66), Color32::from_rgb(0x33, 0x33, 0x33)}));
  t.grid_colors = engine::prefs::CheckerColors::Custom;
  t.custom_light = "red";
  t.custom_dark = "#102030";
  EXPECT_EQ(canvas::checker_colors(t), (std::array{Color32::from_rgb(255, 255, 255), Color32::from_rgb(0x10, 0x20, 0x30)}));
}

}  // namespace
}  // namespace quorvantis::ui
