// The canvas in the null shell: what reaches the texture registry frame by
// frame (nothing when nothing changed, only the damaged texels after a
// change, never a side above 4,096, nothing drawn when the render runs out
// of memory), navigation by held keys, middle drag and the wheel, and the
// document tabs.

#include <cstdlib>

#include <gtest/gtest.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/display_doc.h"
#include "quorvantis/ui/app/hold_keys.h"

namespace quorvantis::ui {
namespace {

using namespace test_support;

// A harness with one open document of w x h, drawn once.
struct OneDoc {
  AppHarness h;
  explicit OneDoc(std::uint32_t w = 300, std::uint32_t h_ = 200) {
    h.session().add_document(small_document("A", 1, w, h_), std::nullopt);
    h.settle();
  }
  const canvas::CanvasCache& cache() {
    const auto& docs = h.session().docs;
    return h.app().canvas_caches.at({docs.front().document()->id, 0});
  }
  std::uint64_t uploaded() { return h.shell().textures().uploaded_texels(); }
  Rect canvas() { return *h.app().drop_areas.canvas; }
  state::View& view() { return h.app().state.views.front(); }
};

// Sets QUORVANTIS_RAM_MB while alive.
struct RamLimit {
  explicit RamLimit(const char* mb) { ::setenv("QUORVANTIS_RAM_MB", mb, 1); }
  ~RamLimit() { ::unsetenv("QUORVANTIS_RAM_MB"); }
};

TEST(CanvasFrame, UploadsOnlyWhatChanged) {
  OneDoc d;
  ASSERT_TRUE(d.cache().texture.valid());
  EXPECT_EQ(d.cache().texture.size(), (std::pair<std::uint32_t, std::uint32_t>{300, 200}));
  const std::uint64_t first = d.uploaded();
  d.h.frame();
  d.h.app().state.views.front().zoom *= 2.0f;
  d.h.frame();
  EXPECT_EQ(d.uploaded(), first) << "frames without a change, a zoom among them, upload nothing";

  engine::DocState& state = d.h.session().docs.front();
  const struct {
    const char* what;
    engine::Damage damage;
    std::uint64_t texels;
  } changes[] = {
      {"a damaged rectangle", engine::Damage::area({10, 20, 40, 50}), 30 * 30},
      {"a rectangle partly outside", engine::Damage::area({290, 190, 400, 400}), 10 * 10},
      {"a rectangle outside the document", engine::Damage::area({500, 500, 600, 600}), 0},
      {"no damage", engine::Damage::none(), 0},
      {"the whole document", engine::Damage::whole_document(), 300 * 200},
  };
  for (const auto& c : changes) {
    const std::uint64_t before = d.uploaded();
    state.revision += 1;
    state.damage = c.damage;
    d.h.frame();
    EXPECT_EQ(d.uploaded() - before, c.texels) << c.what;
    EXPECT_EQ(d.cache().revision, state.revision) << c.what;
  }
  // Two changes between frames: the damage of the last one is not enough.
  const std::uint64_t before = d.uploaded();
  state.revision += 2;
  state.damage = engine::Damage::area({0, 0, 1, 1});
  d.h.frame();
  EXPECT_EQ(d.uploaded() - before, 300u * 200u);
}

// What changed since a texture was made, per key family: the plain and
// Duotone pictures by the revision, a hovered blend mode by its layer's
// bounds, a live stroke by the dabs added since the old key.
TEST(DamageSince, EachKeyFamilyGivesItsOwnChange) {
  OneDoc d;
  QuorvantisApp& app = d.h.app();
  const engine::DocState& state = d.h.session().docs.front();
  const std::uint64_t r = state.revision;
  const doc::LayerId layer = state.document()->layers.front().id;
  const std::uint64_t multiply = canvas::blend_preview_key(layer, r, color::blend::BlendMode::Multiply);
  const std::uint64_t screen = canvas::blend_preview_key(layer, r, color::blend::BlendMode::Screen);
  ASSERT_GE(multiply, std::uint64_t{1} << 37);
  ASSERT_LT(multiply, std::uint64_t{1} << 38);
  ASSERT_NE(multiply, screen);
  constexpr std::uint64_t kDuotone = std::uint64_t{1} << 41;
  constexpr std::uint64_t kBase = std::uint64_t{1} << 43;
  const geom::Rect change{10, 20, 40, 50};
  const geom::Rect hovered{5, 6, 70, 80};
  const std::vector<geom::Rect> dabs{{0, 0, 10, 10}, {20, 20, 30, 30}, {50, 0, 60, 5}};

  enum class Preview { None, Blend, BlendWhole, BlendOlder, Stroke };
  using R = std::optional<geom::Rect>;
  const struct {
    const char* what;
    Preview preview;
    std::uint64_t old_revision, old_key, old_signature;
    std::uint64_t new_revision, new_key, new_signature;
    R damage;
    R expected;
  } cases[] = {
      {"plain: one change", Preview::None, r - 1, 0, 0, r, 0, 0, change, change},
      {"plain: one change without damage", Preview::None, r - 1, 0, 0, r, 0, 0, std::nullopt, std::nullopt},
      {"plain: one change that changed nothing", Preview::None, r - 1, 0, 0, r, 0, 0, geom::Rect{}, geom::Rect{}},
      {"plain: two changes", Preview::None, r - 2, 0, 0, r, 0, 0, change, std::nullopt},
      {"plain: another display", Preview::None, r - 1, 0, 7, r, 0, 9, change, std::nullopt},
      {"plain: the same display signature", Preview::None, r - 1, 0, 7, r, 0, 7, change, change},
      {"plain: an older picture after undo", Preview::None, r + 1, 0, 0, r, 0, 0, change, std::nullopt},
      {"plain to a picture with no known damage", Preview::None, r, 0, 0, r, 5, 0, change, std::nullopt},
      {"Duotone: one change", Preview::None, r - 1, kDuotone, 0, r, kDuotone, 0, change, change},
      {"Duotone to plain", Preview::None, r - 1, kDuotone, 0, r, 0, 0, change, std::nullopt},
      {"blend: hover starts", Preview::Blend, r, 0, 0, r, multiply, 0, std::nullopt, hovered},
      {"blend: another mode", Preview::Blend, r, multiply, 0, r, screen, 0, std::nullopt, hovered},
      {"blend: hover ends", Preview::Blend, r, screen, 0, r, 0, 0, std::nullopt, hovered},
      {"blend: under a display signature", Preview::Blend, r, multiply, 0xABCDEF0000000000ull, r, screen,
       0xABCDEF0000000000ull, std::nullopt, hovered},
      {"blend: under another display", Preview::Blend, r, multiply, 0xABCDEF0000000000ull, r, screen, 0, std::nullopt,
       std::nullopt},
      {"blend: from the Duotone picture", Preview::Blend, r, kDuotone, 0, r, multiply, 0, std::nullopt, std::nullopt},
      {"blend: no preview record", Preview::None, r, 0, 0, r, multiply, 0, std::nullopt, std::nullopt},
      {"blend: a preview of the whole canvas", Preview::BlendWhole, r, 0, 0, r, multiply, 0, std::nullopt,
       std::nullopt},
      {"blend: a record of an older revision", Preview::BlendOlder, r, 0, 0, r, multiply, 0, std::nullopt,
       std::nullopt},
      {"blend: an edit since the hover", Preview::Blend, r - 1, multiply, 0, r, screen, 0, change, std::nullopt},
      {"stroke: every dab after the plain picture", Preview::Stroke, r, 0, 0, r, kBase + 3, 0, std::nullopt,
       geom::Rect{0, 0, 60, 30}},
      {"stroke: the dabs since the old key", Preview::Stroke, r, kBase + 1, 0, r, kBase + 3, 0, std::nullopt,
       geom::Rect{20, 0, 60, 30}},
      {"stroke: the last dab", Preview::Stroke, r, kBase + 2, 0, r, kBase + 3, 0, std::nullopt, dabs[2]},
      {"stroke: an old key below the base", Preview::Stroke, r, kBase - 1, 0, r, kBase + 3, 0, std::nullopt,
       std::nullopt},
      {"stroke: an old key past the dabs", Preview::Stroke, r, kBase + 4, 0, r, kBase + 3, 0, std::nullopt,
       std::nullopt},
      {"stroke: a key that is not the stroke's", Preview::Stroke, r, kBase + 1, 0, r, kBase + 2, 0, std::nullopt,
       std::nullopt},
      {"stroke: none in progress", Preview::None, r, kBase + 1, 0, r, kBase + 3, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    app.state.blend_preview.reset();
    app.tool_input.live.reset();
    app.gesture.reset();
    if (c.preview == Preview::Blend || c.preview == Preview::BlendWhole || c.preview == Preview::BlendOlder) {
      state::BlendPreview bp;
      bp.document = state.document()->id;
      bp.revision = c.preview == Preview::BlendOlder ? r - 1 : r;
      bp.layer = layer;
      if (c.preview != Preview::BlendWhole) bp.damage = std::array{hovered.x0, hovered.y0, hovered.x1, hovered.y1};
      app.state.blend_preview = bp;
    } else if (c.preview == Preview::Stroke) {
      app.gesture = canvas::Drag{};
      app.tool_input.live = canvas::LiveStroke{dabs, state.document()->id, r, kBase, 0};
    }
    const R got = canvas::damage_since(app, 0, c.old_revision, c.old_key ^ c.old_signature, c.new_revision, c.new_key,
                                       c.new_signature, c.damage);
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got && c.expected) EXPECT_EQ(*got, *c.expected) << c.what;
  }
  app.tool_input.live.reset();
  app.gesture.reset();
  EXPECT_FALSE(canvas::damage_since(app, 1, r - 1, 0, r, 0, 0, change)) << "no document at the index";
}

// Hovering blend modes in the Layers panel redraws the hovered layer's
// bounds only, when the hover starts, moves and ends. (The panel's own
// record is set here directly: the canvas texture is asked as a frame would.)
TEST(CanvasFrame, AHoveredBlendModeUploadsItsLayerOnly) {
  OneDoc d;
  QuorvantisApp& app = d.h.app();
  const engine::DocState& state = d.h.session().docs.front();
  const std::uint64_t plain = d.cache().stamp;
  state::BlendPreview bp;
  bp.document = state.document()->id;
  bp.revision = state.revision;
  bp.layer = state.document()->layers.front().id;
  bp.frame = app.frame_counter;
  bp.damage = std::array<std::int32_t, 4>{10, 20, 60, 50};
  auto redraw = [&] {
    const std::uint64_t before = d.uploaded();
    EXPECT_TRUE(canvas::ensure_texture(app, d.h.ctx(), 0, std::nullopt));
    return d.uploaded() - before;
  };
  for (auto mode : {color::blend::BlendMode::Multiply, color::blend::BlendMode::Screen}) {
    bp.hovered = static_cast<std::uint8_t>(mode);
    app.state.blend_preview = bp;
    EXPECT_EQ(redraw(), 50u * 30u) << color::blend::label(mode);
    EXPECT_NE(d.cache().stamp, plain);
    EXPECT_EQ(redraw(), 0u) << "the same mode again";
  }
  app.state.blend_preview->hovered.reset();
  EXPECT_EQ(redraw(), 50u * 30u) << "the hover ends";
  EXPECT_EQ(d.cache().stamp, plain);
  // Hovering the layer's own mode shows the document as it is.
  app.state.blend_preview->hovered = static_cast<std::uint8_t>(color::blend::BlendMode::Normal);
  EXPECT_EQ(canvas::display_doc(app, 0).key, 0u);
  EXPECT_EQ(redraw(), 0u);
}

TEST(CanvasFrame, TwoMonitorsHaveTwoTextures) {
  OneDoc d;
  QuorvantisApp& app = d.h.app();
  const doc::DocId id = d.h.session().docs.front().document()->id;
  const auto first = canvas::ensure_texture(app, d.h.ctx(), 0, 1u);
  const auto second = canvas::ensure_texture(app, d.h.ctx(), 0, 2u);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  EXPECT_TRUE(app.canvas_caches.contains({id, 1u}) && app.canvas_caches.contains({id, 2u}));
  const std::uint64_t before = d.uploaded();
  EXPECT_EQ(canvas::ensure_texture(app, d.h.ctx(), 0, 1u)->id, first->id);
  EXPECT_EQ(d.uploaded(), before) << "each monitor's texture is kept";
}

TEST(CanvasFrame, AnotherMonitorProfileRedrawsTheWholePicture) {
  OneDoc d;
  const std::uint64_t first = d.uploaded();
  d.h.session().color.settings.monitor_profile = "srgb";
  d.h.frame();
  EXPECT_EQ(d.uploaded(), first) << "the same profile as the fallback: the same display";
  d.h.session().color.settings.monitor_profile = "display-p3";
  d.h.frame();
  EXPECT_EQ(d.uploaded() - first, 300u * 200u);
  const auto shown = canvas::canvas_display(d.h.app(), *d.h.session().docs.front().document(), std::nullopt);
  ASSERT_TRUE(shown.has_value());
  ASSERT_TRUE(*shown);
  EXPECT_NE((*shown)->transform, nullptr);
  d.h.frame();
  EXPECT_EQ(d.uploaded() - first, 300u * 200u) << "drawn once";
}

TEST(CanvasFrame, NoTextureSideAboveTheLimit) {
  OneDoc d(8000, 30);
  const auto size = d.cache().texture.size();
  EXPECT_EQ(size, (std::pair<std::uint32_t, std::uint32_t>{4000, 15}));
  EXPECT_FLOAT_EQ(d.cache().texel_scale, 0.5f);
  // A partial change lands in reduced texels.
  engine::DocState& state = d.h.session().docs.front();
  const std::uint64_t before = d.uploaded();
  state.revision += 1;
  state.damage = engine::Damage::area({100, 0, 200, 10});
  d.h.frame();
  EXPECT_EQ(d.uploaded() - before, 50u * 5u);
}

TEST(CanvasFrame, AFailedRenderDrawsNothingAndIsReportedOnce) {
  OneDoc d;
  engine::DocState& state = d.h.session().docs.front();
  const std::uint64_t drawn = d.cache().revision;
  const std::size_t notices = d.h.app().state.notices.size();
  doc::Document larger = small_document("A", 1, 3000, 3000);
  larger.id = state.document()->id;
  state.set_document(std::make_shared<doc::Document>(std::move(larger)));
  state.revision += 1;
  state.damage = engine::Damage::whole_document();
  {
    RamLimit limit("8");
    d.h.frame();
    d.h.frame();
  }
  EXPECT_EQ(d.cache().revision, drawn) << "the failed render does not count as drawn";
  ASSERT_EQ(d.h.app().state.notices.size(), notices + 1) << "one notice for two failed frames";
  EXPECT_TRUE(d.h.app().state.notices.back().error);
  ASSERT_TRUE(d.cache().failure);
  EXPECT_TRUE(canvas::ensure_texture(d.h.app(), d.h.ctx(), 0, std::nullopt).has_value())
      << "with memory again the picture is made";
  EXPECT_EQ(d.cache().revision, state.revision);
  EXPECT_FALSE(d.cache().failure);
}

TEST(CanvasFrame, HeldKeysBorrowTheHandAndTheZooms) {
  OneDoc d;
  const struct {
    const char* what;
    Modifiers mods;
    std::optional<hold_keys::Temporary> want;
  } chords[] = {
      {"Space", {}, hold_keys::Temporary::Hand},
      {"Ctrl+Space", Modifiers::COMMAND(), hold_keys::Temporary::ZoomIn},
      {"Ctrl+Alt+Space", Modifiers::COMMAND() | Modifiers::ALT(), hold_keys::Temporary::ZoomOut},
  };
  for (const auto& c : chords) {
    d.h.shell().key_down(Key::Space, c.mods);
    std::optional<hold_keys::Temporary> got;
    d.h.shell().frame([&](Context& ctx) { got = hold_keys::for_frame(d.h.app(), ctx, false); });
    EXPECT_EQ(got, c.want) << c.what;
    d.h.shell().key_up(Key::Space, {});
    d.h.shell().frame([&](Context& ctx) { got = hold_keys::for_frame(d.h.app(), ctx, false); });
    EXPECT_FALSE(got) << c.what << " let go";
  }
  // A custom empty chord turns the Space hand off.
  d.h.session().prefs.shortcuts["tools.temporary.hand"] = "";
  d.h.shell().key_down(Key::Space, {});
  std::optional<hold_keys::Temporary> got;
  bool reposition = true;
  d.h.shell().frame([&](Context& ctx) {
    got = hold_keys::for_frame(d.h.app(), ctx, false);
    reposition = hold_keys::reposition_held(d.h.app(), ctx);
  });
  EXPECT_FALSE(got);
  EXPECT_FALSE(reposition);
}

TEST(CanvasFrame, AHandChosenAtThePressStaysForTheDrag) {
  OneDoc d;
  std::optional<hold_keys::Temporary> got;
  auto step = [&] { d.h.shell().frame([&](Context& ctx) { got = hold_keys::for_frame(d.h.app(), ctx, false); }); };
  d.h.shell().key_down(Key::Space, {});
  d.h.shell().press({600, 400});
  step();
  d.h.shell().key_up(Key::Space, {});
  step();
  EXPECT_EQ(got, hold_keys::Temporary::Hand) << "Space let go while the button is down";
  d.h.shell().release({600, 400});
  step();
  EXPECT_FALSE(got);
}

// Drags from the canvas centre by (60, 0) with the given button and keys.
void drag(OneDoc& d, PointerButton button, bool space) {
  const Vec2 c = d.canvas().center();
  if (space) d.h.shell().key_down(Key::Space, {});
  d.h.shell().press(c, button);
  d.h.frame();
  d.h.shell().move_to(c + Vec2{30, 0});
  d.h.frame();
  d.h.shell().move_to(c + Vec2{60, 0});
  d.h.frame();
  d.h.shell().release(c + Vec2{60, 0}, button);
  if (space) d.h.shell().key_up(Key::Space, {});
  d.h.frame();
}

TEST(CanvasFrame, SpaceDragAndMiddleDragPan) {
  for (bool space : {true, false}) {
    OneDoc d(3000, 2000);
    const state::View before = d.view();
    drag(d, space ? PointerButton::Primary : PointerButton::Middle, space);
    EXPECT_NEAR(d.view().center[0], before.center[0] - 60.0f / before.zoom, 0.5f) << space;
    EXPECT_EQ(d.view().center[1], before.center[1]);
    EXPECT_EQ(d.h.app().state.tool, state::Tool::Brush) << "the selected tool stays";
  }
  // A plain primary drag with the Brush does not pan.
  OneDoc d(3000, 2000);
  const state::View before = d.view();
  drag(d, PointerButton::Primary, false);
  EXPECT_EQ(d.view().center, before.center);
}

TEST(CanvasFrame, AltWheelZoomsAboutThePointer) {
  OneDoc d(3000, 2000);
  const Vec2 pointer = d.canvas().center() + Vec2{-150, 80};
  const auto xf = canvas::ViewXform::of(d.view(), d.canvas(), false);
  const auto under = xf.to_doc(pointer);
  const float zoom = d.view().zoom;
  d.h.shell().move_to(pointer);
  d.h.frame();
  d.h.shell().wheel({0, 2}, WheelUnit::Line, Modifiers::ALT());
  d.h.frame();
  EXPECT_GT(d.view().zoom, zoom);
  const Vec2 now = canvas::ViewXform::of(d.view(), d.canvas(), false)
                       .to_screen({static_cast<float>(under[0]), static_cast<float>(under[1])});
  EXPECT_NEAR(now.x, pointer.x, 0.05f);
  EXPECT_NEAR(now.y, pointer.y, 0.05f);
}

TEST(CanvasFrame, RotatedAndMirroredViewsKeepTheirTexture) {
  OneDoc d;
  // The first turned frames bring the compass and the font atlas with its
  // letter's size.
  ASSERT_TRUE(d.h.app().run_command("view.rotateView", base::json::Value{{"angle", 30}}));
  EXPECT_EQ(d.view().rotation, 30.0f);
  d.h.frame();
  d.h.frame();
  const std::uint64_t first = d.uploaded();
  d.h.app().state.views.front().rotation = -60.0f;
  d.h.frame();
  EXPECT_EQ(d.uploaded(), first) << "turned";
  ASSERT_TRUE(d.h.app().run_command("view.flipHorizontal", base::json::Value::object()));
  EXPECT_TRUE(d.h.app().state.view_options.flip_horizontal);
  d.h.frame();
  EXPECT_EQ(d.uploaded(), first) << "mirrored";

  EXPECT_EQ(d.h.app().run_command("view.resetView", base::json::Value::object())->get()["rotation"], 0.0);
  EXPECT_EQ(d.view().rotation, 0.0f);
}

// The CPU branch's drop shadow in rendered pixels: darker beside and below
// the page than far from it, by the preference and the theme, turned with
// the view, and not drawn when the page covers the canvas.
TEST(CanvasFrame, ThePageCastsADropShadow) {
  OneDoc d;
  QuorvantisApp& app = d.h.app();
  app.session.prefs.interface.canvas_color = engine::prefs::CanvasColor::LightGray;
  using engine::prefs::CanvasBorder;
  const struct {
    const char* what;
    CanvasBorder border;
    ThemeKind theme;
    float rotation;
    bool shadow;
  } cases[] = {
      {"drop shadow, Pro", CanvasBorder::DropShadow, ThemeKind::Pro, 0.0f, true},
      {"drop shadow, Studio", CanvasBorder::DropShadow, ThemeKind::Studio, 0.0f, true},
      {"drop shadow, turned", CanvasBorder::DropShadow, ThemeKind::Pro, 90.0f, true},
      {"drop shadow, Classic", CanvasBorder::DropShadow, ThemeKind::Classic, 0.0f, false},
      {"line border", CanvasBorder::Line, ThemeKind::Pro, 0.0f, false},
      {"no border", CanvasBorder::None, ThemeKind::Pro, 0.0f, false},
  };
  for (const auto& c : cases) {
    app.session.prefs.interface.canvas_border = c.border;
    app.set_theme(d.h.ctx(), c.theme);
    d.view().rotation = c.rotation;
    d.h.frame();
    d.h.frame();
    const ColorImage shot = d.h.shell().render_last_frame();
    const canvas::ViewXform xf = canvas::ViewXform::of(d.view(), d.canvas(), false);
    const Rect page = xf.doc_rect({0, 0, 300, 200});
    auto grey = [&](float x, float y) {
      return shot.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)).g;
    };
    const float mid_x = page.center().x, mid_y = page.center().y;
    const int far = grey(page.left() - 60.0f, mid_y);
    EXPECT_EQ(grey(page.right() + 60.0f, mid_y), far) << c.what;
    EXPECT_EQ(grey(mid_x, page.bottom() + 50.0f), far) << c.what;
    for (const Vec2 p : {Vec2{mid_x, page.bottom() + 4.0f}, Vec2{page.left() - 4.0f, mid_y},
                         Vec2{page.right() + 4.0f, mid_y}}) {
      if (c.shadow) EXPECT_LT(grey(p.x, p.y) + 20, far) << c.what << " at " << p.x << "," << p.y;
      else EXPECT_EQ(grey(p.x, p.y), far) << c.what << " at " << p.x << "," << p.y;
    }
    EXPECT_EQ(grey(mid_x, mid_y), 255) << c.what << ": the page is drawn over its shadow";
  }
  // The page over the whole canvas, upright or turned: the shadow would lie
  // all under it and is not drawn.
  app.set_theme(d.h.ctx(), ThemeKind::Pro);
  auto vertices = [&](CanvasBorder border) {
    app.session.prefs.interface.canvas_border = border;
    d.h.frame();
    return d.h.frame().draw_data->TotalVtxCount;
  };
  for (const float rotation : {0.0f, 30.0f}) {
    d.view().rotation = rotation;
    d.view().zoom = 1.0f;
    EXPECT_GT(vertices(CanvasBorder::DropShadow), vertices(CanvasBorder::None)) << rotation;
    d.view().zoom = 16.0f;
    EXPECT_EQ(vertices(CanvasBorder::DropShadow), vertices(CanvasBorder::None)) << rotation;
  }
}

TEST(DocumentTabs, SwitchCloseAndOverflow) {
  AppHarness h;
  for (const char* name : {"First", "Second", "Third"}) h.session().add_document(small_document(name), std::nullopt);
  h.session().active = 0;
  h.settle();
  const auto& tabs = h.app().drop_areas.tabs;
  ASSERT_EQ(tabs.size(), 3u);
  // A click on the second tab's body makes it the active document.
  h.shell().click(tabs[1].first.left_top() + Vec2{10, 10});
  h.frame();
  h.frame();
  EXPECT_EQ(h.session().active, std::optional<std::size_t>{1});
  // Its close button, at the right end, closes it.
  const Rect second = h.app().drop_areas.tabs[1].first;
  h.shell().click({second.max.x - 13.0f, second.center().y});
  h.frame();
  h.frame();
  ASSERT_EQ(h.session().docs.size(), 2u);
  EXPECT_EQ(h.session().docs[1].document()->name, "Third");

  // Many documents in a narrow window: the active one stays visible and
  // the rest overflow.
  for (int i = 0; i < 20; ++i) h.session().add_document(small_document("Document " + std::to_string(i)), std::nullopt);
  h.session().active = h.session().docs.size() - 1;
  h.frame();
  h.frame();
  const auto& shown = h.app().drop_areas.tabs;
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), h.session().docs.size());
  EXPECT_EQ(shown.back().second, h.session().docs.size() - 1);
  ASSERT_TRUE(h.app().drop_areas.tab_strip);
  EXPECT_LE(shown.back().first.max.x, h.app().drop_areas.tab_strip->max.x);
}

}  // namespace
}  // namespace quorvantis::ui
