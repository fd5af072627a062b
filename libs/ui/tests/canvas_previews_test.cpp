// Previews that never touch the document: the crop-beyond pieces (their
// level, their rectangles and their pixels), the Navigator's texture on the
// CPU path, and the start screen's column.

#include <gtest/gtest.h>

#include "app_harness.h"
#include "frame_harness.h"
#include "quorvantis/compose/reduced.h"
#include "quorvantis/ui/app/clone_preview.h"
#include "quorvantis/ui/app/crop_beyond.h"

namespace quorvantis::ui {
namespace {

using namespace test_support;

TEST(CropBeyond, LevelFollowsTheLongestSide) {
  const struct {
    geom::Rect bounds;
    std::uint32_t level;
  } cases[] = {{{0, 0, 4096, 100}, 1}, {{0, 0, 4097, 100}, 2}, {{-2000, 0, 10000, 10}, 3}, {{0, 0, 0, 0}, 1}};
  for (const auto& c : cases) EXPECT_EQ(canvas::beyond_level(c.bounds), c.level) << c.bounds.x1;
}

TEST(CropBeyond, PiecesShowTheContentOutsideTheCanvas) {
  doc::Document d = doc::Document::create("d", 40, 30, color::ColorMode::Rgb, color::SampleType::U8);
  raster::Surface s = raster::Surface::create(d.layer_format());
  const std::array<float, 4> red{1.0f, 0.0f, 0.0f, 1.0f};
  s.fill_rect({-12, 5, 20, 10}, red);
  d.layers.push_back(doc::Layer::create("L", doc::LayerContent(std::move(s))));
  const engine::SharedDocument shared = std::make_shared<const doc::Document>(d);
  const raster::Surface before = *shared->layers[0].surface();
  auto beyond = canvas::build_beyond_canvas(shared, nullptr);
  ASSERT_TRUE(beyond) << beyond.error();
  EXPECT_EQ(beyond->bounds, (geom::Rect{-12, 0, 40, 30}));
  ASSERT_EQ(beyond->pieces.size(), 1u) << "only a left piece";
  const canvas::BeyondPiece& p = beyond->pieces[0];
  EXPECT_EQ(p.document, (geom::Rect{-12, 0, 0, 30}));
  ASSERT_EQ(p.image.width, 12u);
  ASSERT_EQ(p.image.height, 30u);
  const auto px = [&](std::uint32_t x, std::uint32_t y) { return &p.image.rgba[(std::size_t{y} * 12 + x) * 4]; };
  EXPECT_EQ(px(0, 6)[0], 255);
  EXPECT_EQ(px(0, 6)[3], 255);
  EXPECT_EQ(px(0, 2)[3], 0) << "above the band: transparent";
  EXPECT_TRUE(*shared->layers[0].surface() == before) << "the document is untouched";
  EXPECT_EQ(shared->size.width, 40u);
}

// Pieces rendered side by side each hold the render of their own rectangle,
// whichever finishes first.
TEST(CropBeyond, EveryPieceIsTheRenderOfItsRectangle) {
  doc::Document d = doc::Document::create("d", 40, 30, color::ColorMode::Rgb, color::SampleType::U8);
  raster::Surface s = raster::Surface::create(d.layer_format());
  const std::array<float, 4> red{1.0f, 0.0f, 0.0f, 1.0f}, blue{0.0f, 0.2f, 1.0f, 0.6f};
  s.fill_rect({-9, -7, 12, 4}, red);
  s.fill_rect({30, 20, 47, 38}, blue);
  d.layers.push_back(doc::Layer::create("L", doc::LayerContent(std::move(s))));
  const engine::SharedDocument shared = std::make_shared<const doc::Document>(d);
  auto beyond = canvas::build_beyond_canvas(shared, nullptr);
  ASSERT_TRUE(beyond) << beyond.error();
  ASSERT_EQ(beyond->pieces.size(), 4u) << "above, below, left and right";
  for (const canvas::BeyondPiece& p : beyond->pieces) {
    const geom::Rect& r = p.reduced;
    auto alone = compose::render_reduced_in_bands(*shared, r, static_cast<std::uint32_t>(r.width()),
                                                  static_cast<std::uint32_t>(r.height()), std::nullopt);
    ASSERT_TRUE(alone);
    EXPECT_EQ(p.image, canvas::display_image(nullptr, *alone)) << r.x0 << "," << r.y0;
  }
}

TEST(StartScreenColumn, SizeByRecentFiles) {
  const Rect area = Rect::from_min_size({0, 0}, {1000, 800});
  EXPECT_EQ(canvas::start_screen_column(area, 0), Rect::from_min_size({260, 235}, {480, 330}));
  EXPECT_EQ(canvas::start_screen_column(area, 2).height(), 330 + 34 + 60);
  EXPECT_EQ(canvas::start_screen_column(area, 10).height(), 330 + 34 + 180) << "six listed at most";
}

TEST(StartScreen, ListsRecentFilesAndOpensTheOneClicked) {
  AppHarness h;
  TempDir dir;
  const std::string path = dir.write("pic.png", png_bytes(4, 3, 10, 20, 30));
  h.session().prefs.file_handling.recent_files = {path, "/nowhere/missing.png", "justname.png"};
  h.settle();
  FrameOutput out = h.frame();
  std::string texts;
  for (const Shape& s : out.shapes)
    if (const auto* t = std::get_if<TextShape>(&s.value)) texts += t->galley->text + "|";
  EXPECT_NE(texts.find("pic.png|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("missing.png|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("/nowhere|"), std::string::npos) << "the folder beside the name: " << texts;
  EXPECT_NE(texts.find("Recent|"), std::string::npos);

  const auto row = [&](const FrameOutput& f, std::string_view name) -> std::optional<Rect> {
    for (const AccessNode& n : f.access)
      if (n.role == AccessRole::Button && n.label == name) return n.rect;
    return std::nullopt;
  };
  // A missing file posts the failure and opens nothing.
  const auto missing = row(out, "missing.png");
  ASSERT_TRUE(missing);
  h.shell().press(missing->center());
  h.shell().release(missing->center());
  h.frame();
  h.finish_jobs();
  out = h.frame();
  EXPECT_TRUE(h.session().docs.empty());
  EXPECT_TRUE(h.app().state.status_error);
  EXPECT_NE(h.app().state.status.find("Couldn't open missing.png"), std::string::npos) << h.app().state.status;
  // The existing one opens.
  const auto pic = row(out, "pic.png");
  ASSERT_TRUE(pic);
  h.shell().press(pic->center());
  h.shell().release(pic->center());
  h.frame();
  h.finish_jobs();
  EXPECT_EQ(h.session().docs.size(), 1u);
}

TEST(NavigatorTexture, CpuPathSharesTheCanvasTexture) {
  AppHarness h;
  h.session().add_document(small_document("A", 1, 300, 200), std::nullopt);
  h.settle();
  const auto nav = canvas::navigator_texture(h.app(), h.ctx(), 0);
  ASSERT_TRUE(nav);
  const auto& docs = h.session().docs;
  EXPECT_EQ(*nav, h.app().canvas_caches.at({docs.front().document()->id, 0}).texture.id());
  EXPECT_FALSE(canvas::navigator_texture(h.app(), h.ctx(), 5));
}

}  // namespace
}  // namespace quorvantis::ui

namespace quorvantis::ui {
namespace {

TEST(ClonePreview, MappingAreaTintAndMesh) {
  const auto m = canvas::clone_matrix(200, 50, 90, true, false);
  EXPECT_NEAR(m[0], 0.0, 1e-12);
  EXPECT_NEAR(m[1], 0.5, 1e-12);  // -s / sx with sx = -2
  EXPECT_NEAR(m[2], 2.0, 1e-12);
  EXPECT_NEAR(m[3], 0.0, 1e-12);
  EXPECT_EQ(canvas::clone_matrix(0, -5, 0, false, false), (std::array<double, 4>{1000, 0, 0, 1000}));
  EXPECT_EQ(canvas::clone_area({10.5, 20.0}, 3.0), (geom::Rect{7, 17, 14, 23}));
  EXPECT_EQ(canvas::clone_area({NAN, 1e300}, 3.0).x0, 0);
  EXPECT_EQ(canvas::clone_tint(50), (Color32{128, 128, 128, 128}));
  EXPECT_EQ(canvas::clone_tint(250), (Color32{255, 255, 255, 255}));
  const canvas::ViewXform xf{Rect::from_min_size({0, 0}, {100, 100}), 2.0f, {50, 50}, 0.0f, false};
  const Mesh disc = canvas::clone_mesh(xf, {7, 17, 14, 23}, {10.5, 20}, 3.0, true, {}, TextureId{});
  EXPECT_EQ(disc.vertices.size(), 66u);
  EXPECT_EQ(disc.indices.size(), 64u * 3u);
  const Mesh square = canvas::clone_mesh(xf, {7, 17, 14, 23}, {10.5, 20}, 3.0, false, {}, TextureId{});
  ASSERT_EQ(square.vertices.size(), 4u);
  EXPECT_EQ(square.vertices[2].uv, (Vec2{1, 1}));
  EXPECT_EQ(square.vertices[0].pos, xf.to_screen({7, 17}));
}

}  // namespace
}  // namespace quorvantis::ui

namespace quorvantis::ui {
namespace {

TEST(DetachedWindows, OwnViewsCloseButtonAndStaleIndex) {
  AppHarness h;
  h.session().add_document(small_document("A", 1, 300, 200), std::nullopt);
  h.settle();
  QuorvantisApp& app = h.app();
  const float main_zoom = app.state.views[0].zoom;
  app.state.windows = {state::DocWindow{7, 0, app.state.views[0], true},
                       state::DocWindow{8, 0, app.state.views[0], true},
                       state::DocWindow{9, 5, app.state.views[0], true}};
  FrameOutput out = h.frame();
  const std::string texts = Harness::texts(out);
  EXPECT_NE(texts.find("A \u2014 window 7|"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("window 9"), std::string::npos) << "a stale index is not shown";

  // A zoom of window 8 stays its own through the frame.
  app.state.windows[1].view.zoom = 3.0f;
  h.frame();
  EXPECT_EQ(app.state.windows[1].view.zoom, 3.0f);
  EXPECT_EQ(app.state.windows[0].view.zoom, main_zoom);
  EXPECT_EQ(app.state.views[0].zoom, main_zoom);

  // The close button of window 8, the one on top (the last "×" drawn).
  std::optional<Rect> close;
  for (const Shape& s : out.shapes)
    if (const auto* t = std::get_if<TextShape>(&s.value); t && t->galley->text == "\u00d7")
      close = Rect::from_min_size(t->pos, t->galley->size);
  ASSERT_TRUE(close);
  h.shell().click(close->center());
  h.frame();
  ASSERT_EQ(app.state.windows.size(), 2u);
  EXPECT_EQ(app.state.windows[0].id, 7u);
  EXPECT_EQ(app.state.windows[1].id, 9u) << "kept in the list, in order";
  EXPECT_EQ(h.session().docs.size(), 1u) << "the document stays open";
}

}  // namespace
}  // namespace quorvantis::ui

namespace quorvantis::ui {
namespace {

TEST(FilterPreviewPublication, SlotTakesKeyAndResultOrNoneForAClosedDocument) {
  AppHarness h;
  h.session().add_document(small_document("A", 1, 30, 20), std::nullopt);
  h.settle();
  filter_dialog::FilterPreviewKey key;
  key.command = "filter.blur.gaussianBlur";
  key.revision = 3;
  filter_dialog::FilterPreviewResult result;
  result.document = h.session().docs.front().document();
  result.width = 30;
  result.height = 20;
  canvas::publish_filter_preview(h.app(), 0, key, result, 4.0);
  ASSERT_TRUE(h.app().filter_preview);
  EXPECT_EQ(h.app().filter_preview->key, key);
  ASSERT_TRUE(h.app().filter_preview->result);
  EXPECT_EQ(h.app().filter_preview->result->document, result.document);

  key.revision = 4;
  canvas::publish_filter_preview(h.app(), 1, key, result, 4.0);
  EXPECT_EQ(h.app().filter_preview->key, key) << "the key of the closed document's preview";
  EXPECT_FALSE(h.app().filter_preview->result);
}

}  // namespace
}  // namespace quorvantis::ui
