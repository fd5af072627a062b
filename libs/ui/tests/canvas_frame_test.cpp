// The canvas in the null shell: what reaches the texture registry frame by
// frame (nothing when nothing changed, only the damaged texels after a
// change, never a side above 4,096, nothing drawn when the render runs out
// of memory), navigation by held keys, middle drag and the wheel, and the
// document tabs.

#include <cstdlib>

#include <gtest/gtest.h>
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
