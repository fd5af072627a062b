// Thumbnails and bounds validated by tile fingerprints, the mask routing of
// commands, the system clipboard import, the progress texts, background
// opens, the rasterize prompt with its replay, and quick pick.

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "app_commands.h"
#include "app_harness.h"
#include "quorvantis/ui/app/jobs_ui.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/rasterize_prompt.h"
#include "quorvantis/ui/app/thumbnails.h"

namespace quorvantis::ui {
namespace {

using Json = nlohmann::json;
using namespace test_support;
using state::Tool;

raster::Surface painted_surface(std::int32_t w, std::int32_t h) {
  raster::Surface s = raster::Surface::create(kRgba8);
  const float red[] = {1.0f, 0.0f, 0.0f, 1.0f};
  s.fill_rect(raster::Rect{0, 0, w, h}, red);
  return s;
}

TEST(TileFingerprint, FollowsWritesNeverAddresses) {
  raster::Surface layer = painted_surface(600, 300);
  const std::uint64_t before = thumbnails::tile_fingerprint(layer);
  EXPECT_EQ(thumbnails::tile_fingerprint(layer), before) << "no change, same value";

  // Free every tile, then write new tiles of the same size: the allocator
  // may hand back the very same addresses, the serials differ.
  layer = raster::Surface::create(kRgba8);
  layer = painted_surface(600, 300);
  EXPECT_NE(thumbnails::tile_fingerprint(layer), before);

  // One pixel changes it; restoring the earlier tiles (undo) restores it.
  const raster::Surface kept = layer;
  const std::uint64_t fresh = thumbnails::tile_fingerprint(layer);
  const float blue[] = {0.0f, 0.0f, 1.0f, 1.0f};
  layer.write_pixel(5, 5, blue);
  EXPECT_NE(thumbnails::tile_fingerprint(layer), fresh);
  layer = kept;
  EXPECT_EQ(thumbnails::tile_fingerprint(layer), fresh);
  EXPECT_NE(thumbnails::tile_fingerprint(raster::Surface::create(kRgba8)), fresh);
}

TEST(Thumbnails, LetterboxedNearestPicturesAndTheirCache) {
  const raster::Surface red = painted_surface(2000, 500);
  const ColorImage wide = thumbnails::picture(&red, 2000, 500, false);
  ASSERT_EQ(wide.rgba.size(), 64u * 64u * 4u);
  auto at = [](const ColorImage& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * img.width + x) * 4;
    return std::array<std::uint8_t, 4>{img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
  };
  EXPECT_EQ(at(wide, 32, 2), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "band above";
  EXPECT_EQ(at(wide, 32, 32), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(wide, 32, 61), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "band below";
  const ColorImage none = thumbnails::picture(nullptr, 0, 0, false);
  EXPECT_TRUE(std::all_of(none.rgba.begin(), none.rgba.end(), [](std::uint8_t b) { return b == 0; }));

  // Half-transparent red premultiplies; a mask reads as opaque grey.
  raster::Surface half = raster::Surface::create(kRgba8);
  const float c[] = {1.0f, 0.0f, 0.0f, 128.0f / 255.0f};
  half.fill_rect(raster::Rect{0, 0, 4, 4}, c);
  EXPECT_EQ(at(thumbnails::picture(&half, 4, 4, false), 10, 10), (std::array<std::uint8_t, 4>{128, 0, 0, 128}));
  raster::Surface mask = raster::Surface::create(color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false});
  const float grey[] = {0.5f};
  mask.fill_rect(raster::Rect{0, 0, 4, 4}, grey);
  EXPECT_EQ(at(thumbnails::picture(&mask, 4, 4, true), 63, 0), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));

  AppHarness h(Services{}, true, test_session());
  doc::Document d = small_document("A", 1, 64, 48);
  std::get<raster::Surface>(d.layers[0].content) = painted_surface(64, 48);
  const TextureHandle first = h.app().layer_thumb(h.ctx(), d, d.layers[0]);
  EXPECT_EQ(h.app().layer_thumb(h.ctx(), d, d.layers[0]), first);
  const std::uint64_t key = h.app().layer_thumbnails.at({d.layers[0].id, 0}).revision;
  const float blue[] = {0.0f, 0.0f, 1.0f, 1.0f};
  std::get<raster::Surface>(d.layers[0].content).write_pixel(1, 1, blue);
  EXPECT_EQ(h.app().layer_thumb(h.ctx(), d, d.layers[0]), first) << "updated in place";
  EXPECT_NE(h.app().layer_thumbnails.at({d.layers[0].id, 0}).revision, key);
}

TEST(Thumbnails, TheSessionsUnchangedVersionSkipsTheWalkAnEditRedraws) {
  AppHarness h(Services{}, true, test_session());
  doc::Document d = small_document("A", 1, 64, 48);
  std::get<raster::Surface>(d.layers[0].content) = painted_surface(64, 48);
  h.session().add_document(std::move(d), std::nullopt);
  const auto v1 = h.session().docs[0].document();
  const doc::LayerId id = v1->layers[0].id;
  const TextureHandle first = h.app().layer_thumb(h.ctx(), *v1, v1->layers[0]);
  EXPECT_EQ(h.app().layer_thumbnails.at({id, 0}).version, v1.get()) << "checked against the pinned version";
  const std::uint64_t key = h.app().layer_thumbnails.at({id, 0}).revision;
  // An edit makes a new version: the picture is checked and redrawn.
  auto painted = h.session().edit("Paint", [](doc::Document& doc, std::optional<doc::LayerId>&)
                                                   -> std::expected<void, engine::EngineError> {
    const float blue[] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::get<raster::Surface>(doc.layers[0].content).write_pixel(1, 1, blue);
    return {};
  });
  ASSERT_TRUE(painted);
  const auto v2 = h.session().docs[0].document();
  ASSERT_NE(v2.get(), v1.get());
  EXPECT_EQ(h.app().layer_thumb(h.ctx(), *v2, v2->layers[0]), first) << "updated in place";
  EXPECT_NE(h.app().layer_thumbnails.at({id, 0}).revision, key);
  EXPECT_EQ(h.app().thumb_versions.at(v2->id), v2);
  // Undo brings back the first tiles and the first key.
  ASSERT_TRUE(h.session().undo());
  const auto v3 = h.session().docs[0].document();
  h.app().layer_thumb(h.ctx(), *v3, v3->layers[0]);
  EXPECT_EQ(h.app().layer_thumbnails.at({id, 0}).revision, key);
  // A document that is not the session's is never taken as checked.
  doc::Document copy = *v3;
  h.app().layer_thumb(h.ctx(), copy, copy.layers[0]);
  EXPECT_EQ(h.app().layer_thumbnails.at({id, 0}).version, nullptr);
}

TEST(Thumbnails, BoundsFollowTheFingerprintAndTheTableResets) {
  AppHarness h(Services{}, true, test_session());
  raster::Surface s = painted_surface(10, 20);
  EXPECT_EQ(h.app().cached_bounds(7, s), (raster::Rect{0, 0, 10, 20}));
  const float red[] = {1.0f, 0.0f, 0.0f, 1.0f};
  s.write_pixel(30, 40, red);
  EXPECT_EQ(h.app().cached_bounds(7, s), (raster::Rect{0, 0, 31, 41}));
  EXPECT_EQ(h.app().cached_bounds(8, raster::Surface::create(kRgba8)), std::nullopt);
  for (std::uint64_t k = 100; k < 400; ++k) h.app().cached_bounds(k, s);
  EXPECT_LE(h.app().bounds_cache.size(), 257u);
}

TEST(Thumbnails, ChannelPicturesByModeInkDarkAndCached) {
  auto at = [](const ColorImage& img, std::uint32_t x, std::uint32_t y) {
    return img.rgba[(std::size_t{y} * img.width + x) * 4];
  };
  auto alpha = [](const ColorImage& img, std::uint32_t x, std::uint32_t y) {
    return img.rgba[(std::size_t{y} * img.width + x) * 4 + 3];
  };
  // A wide CMYK document of pure cyan ink: four channels, cyan dark and
  // black light, letterboxed with a transparent band above.
  const color::PixelFormat cmyk{color::ColorMode::Cmyk, color::SampleType::U8, true};
  doc::Document d = doc::Document::create("C", 8, 4, color::ColorMode::Cmyk, color::SampleType::U8);
  d.layers.push_back(doc::Layer::raster("L", cmyk));
  raster::Surface ink = raster::Surface::create(cmyk);
  const float cyan[] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  ink.fill_rect(raster::Rect{0, 0, 8, 4}, cyan);
  std::get<raster::Surface>(d.layers[0].content) = ink;
  d.channels.push_back(doc::AlphaChannel{});
  d.channels.back().surface =
      raster::Surface::create(color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false});
  const float white[] = {1.0f};
  d.channels.back().surface.fill_rect(raster::Rect{0, 0, 4, 4}, white);
  const auto pics = thumbnails::channel_pictures(d);
  std::vector<std::string> names;
  for (const auto& p : pics) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"composite", "c0", "c1", "c2", "c3", "a0"}));
  ASSERT_EQ(pics[0].image.width, 8u);
  EXPECT_EQ(alpha(pics[0].image, 3, 0), 0) << "band above";
  EXPECT_EQ(alpha(pics[0].image, 3, 3), 255);
  EXPECT_LT(at(pics[1].image, 3, 3), 64) << "cyan ink shows dark";
  EXPECT_GT(at(pics[4].image, 3, 3), 192) << "no black ink shows light";
  EXPECT_EQ(at(pics[5].image, 1, 3), 255);
  EXPECT_EQ(at(pics[5].image, 6, 3), 0);

  doc::Document grey = doc::Document::create("G", 4, 4, color::ColorMode::Grayscale, color::SampleType::U8);
  EXPECT_EQ(thumbnails::channel_pictures(grey).size(), 1u) << "the composite is its only colour channel";

  AppHarness h(Services{}, true, test_session());
  EXPECT_TRUE(h.app().channel_thumbs(h.ctx()).empty());
  h.session().add_document(std::move(d), std::nullopt);
  const auto first = h.app().channel_thumbs(h.ctx());
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(h.app().channel_thumbs(h.ctx())[0].id(), first[0].id()) << "same version, same textures";
}

TEST(MaskTarget, AddedOnlyForRoutedCommandsOnALayerWithAMask) {
  AppHarness h(Services{}, true, test_session());
  doc::Document d = small_document("A");
  d.layers[0].mask = doc::LayerMask{};
  h.session().active = h.session().add_document(std::move(d), std::nullopt);
  const std::string routed = "edit.fill";
  EXPECT_EQ(h.app().with_mask_target(routed, Json::object()), Json::object()) << "mask not targeted";
  h.app().state.layer_mask_target = true;
  EXPECT_EQ(h.app().with_mask_target(routed, Json::object()), (Json{{"target", "mask"}}));
  EXPECT_EQ(h.app().with_mask_target(routed, Json()), (Json{{"target", "mask"}}));
  EXPECT_EQ(h.app().with_mask_target(routed, Json{{"target", "pixels"}}), (Json{{"target", "pixels"}}));
  EXPECT_EQ(h.app().with_mask_target("layer.new.layer", Json::object()), Json::object());
  h.session().docs[0].channel_view.target = engine::ChannelTarget{engine::ChannelTargetKind::Color, 1};
  EXPECT_EQ(h.app().with_mask_target(routed, Json::object()), Json::object());
}

TEST(ClipboardImport, ForeignImagesOnceOwnCopiesNeverBadSizesIgnored) {
  auto board = std::make_shared<std::optional<ClipboardImage>>();
  Services s;
  s.clipboard_get_image = [board] { return *board; };
  s.clipboard_set_image = [board](std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) -> TextResult {
    *board = ClipboardImage{w, h, Bytes(rgba.begin(), rgba.end())};
    return {};
  };
  AppHarness h(s, true, test_session());
  auto& clip = h.session().clipboard;

  *board = ClipboardImage{0, 0, {}};
  h.app().import_os_clipboard();
  EXPECT_FALSE(clip.has_value());
  *board = ClipboardImage{2, 2, Bytes(15, 7)};
  h.app().import_os_clipboard();
  EXPECT_FALSE(clip.has_value()) << "byte count not width x height x 4";

  Bytes px(640 * 480 * 4, 0);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 3] = 255;
  *board = ClipboardImage{640, 480, px};
  const Json fields = h.app().new_document_fields();
  EXPECT_EQ(fields["width"], 640);
  EXPECT_EQ(fields["height"], 480);
  ASSERT_TRUE(clip.has_value());
  EXPECT_TRUE(h.app().clipboard_imported);
  std::array<float, 4> got{};
  clip->read_pixel(639, 479, got);
  EXPECT_EQ(got, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));

  // New without parameters opens the New document dialog on that size.
  ASSERT_TRUE(menus::invoke(h.app(), h.ctx(), "file.new", Json::object()));
  ASSERT_EQ(h.app().state.dialogs.size(), 1u);
  EXPECT_EQ(h.app().state.dialogs[0].kind, state::DialogKind::NewDocument);
  EXPECT_EQ(h.app().state.dialogs[0].params.get()["width"], 640);

  // The same image again leaves the internal clipboard alone.
  clip->write_pixel(0, 0, std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f});
  const raster::Surface edited = *clip;
  h.app().import_os_clipboard();
  EXPECT_TRUE(*clip == edited);

  // A copy made here goes to the system clipboard and is not re-imported.
  command_probe().clipboard = painted_surface(3, 3);
  ASSERT_TRUE(h.app().run("edit.copy", Json::object()));
  EXPECT_FALSE(h.app().clipboard_imported);
  ASSERT_TRUE(board->has_value());
  EXPECT_EQ((*board)->width, 3u);
  h.app().import_os_clipboard();
  EXPECT_FALSE(h.app().clipboard_imported);
  EXPECT_TRUE(*clip == *command_probe().clipboard);

  AppHarness bare(Services{}, true, test_session());
  const Json plain = bare.app().new_document_fields();
  EXPECT_EQ(plain["width"], 1920);
  EXPECT_EQ(plain["height"], 1080);
  EXPECT_EQ(plain["name"], "Untitled-1");
}

TEST(ProgressTexts, PercentElapsedAndStripLabel) {
  EXPECT_EQ(jobs_ui::percent_text(0.0f, true), "");
  EXPECT_EQ(jobs_ui::percent_text(0.004f, true), "0%");
  EXPECT_EQ(jobs_ui::percent_text(0.456f, true), "46%");
  struct Case {
    double ms;
    const char* text;
  };
  for (const Case& c : {Case{-5.0, "0.0 s"}, Case{1234.0, "1.2 s"}, Case{59960.0, "60.0 s"}, Case{60000.0, "1:00"},
                        Case{125500.0, "2:05"}, Case{3600000.0, "60:00"}})
    EXPECT_EQ(jobs_ui::elapsed_text(c.ms), c.text) << c.ms;
  EXPECT_EQ(jobs_ui::strip_label("Blur", 0), "Blur");
  EXPECT_EQ(jobs_ui::strip_label("Blur", 2), "Blur (+2)");
}

TEST(BackgroundOpen, APlaceholderUntilTheJobEndsThenTheDocument) {
  TempDir dir;
  const std::string path = dir.write("big.png", png_bytes(300, 200, 10, 20, 30));
  AppHarness h(importing_services(), true);
  ASSERT_TRUE(h.app().open_path(path).has_value());
  ASSERT_EQ(h.app().opening.size(), 1u) << "the open runs in the background";
  EXPECT_EQ(h.app().opening[0].name, "big.png");
  EXPECT_EQ(h.app().focus, h.app().opening[0].job);
  EXPECT_EQ(h.app().state.status, "Opening big.png…");
  EXPECT_EQ(jobs_ui::open_tabs(h.app()).size(), 1u);
  for (int i = 0; i < 5000 && !h.app().opening.empty(); ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(h.app().opening.empty());
  ASSERT_EQ(h.session().docs.size(), 1u);
  EXPECT_EQ(h.session().docs[0].path, path);
  EXPECT_EQ(h.app().state.status, "Opened big.png");
}

// A document whose active layer is text, optionally locked.
engine::DocState& text_doc(AppHarness& h, doc::Locks locks = {}) {
  doc::Document d = small_document("T", 0);
  d.layers.push_back(doc::Layer::create("t", doc::TextLayer{}));
  d.layers.back().locks = locks;
  const std::size_t i = h.session().add_document(std::move(d), std::nullopt);
  h.session().active = i;
  return h.session().docs[i];
}

TEST(RasterizePrompt, WhenItOpensAndWhatItHolds) {
  struct Case {
    const char* name;
    Tool tool;
    bool classic;
    doc::Locks locks;
    bool mask_target;
    bool opens;
  };
  doc::Locks pixels;
  pixels.pixels = true;
  doc::Locks all;
  all.all = true;
  const Case cases[] = {
      {"brush", Tool::Brush, false, {}, false, true},
      {"move", Tool::Move, false, {}, false, false},
      {"pixels locked", Tool::Brush, false, pixels, false, false},
      {"all locked", Tool::Eraser, false, all, false, false},
      {"mask targeted", Tool::Brush, false, {}, true, false},
      {"gradient", Tool::Gradient, false, {}, false, false},
      {"classic gradient", Tool::Gradient, true, {}, false, true},
  };
  for (const Case& c : cases) {
    AppHarness h(Services{}, true, test_session());
    text_doc(h, c.locks);
    h.app().state.tool_options.gradient_classic = c.classic;
    h.app().state.layer_mask_target = c.mask_target;
    EXPECT_EQ(rasterize_prompt::intercept(h.app(), c.tool, 3.0, 4.0, 0.5f), c.opens) << c.name;
    EXPECT_EQ(h.app().state.dialogs.size(), c.opens ? 1u : 0u) << c.name;
  }
  AppHarness h(Services{}, true, test_session());
  const engine::DocState& st = text_doc(h);
  ASSERT_TRUE(rasterize_prompt::intercept(h.app(), Tool::Brush, 3.0, 4.0, 0.5f));
  EXPECT_TRUE(rasterize_prompt::intercept(h.app(), Tool::Brush, 5.0, 6.0, 1.0f)) << "swallowed";
  ASSERT_EQ(h.app().state.dialogs.size(), 1u);
  const Json& fields = h.app().state.dialogs[0].params.get();
  EXPECT_EQ(fields["__rasterize"], "type");
  EXPECT_EQ(fields["__command"], "layer.rasterize.type");
  EXPECT_EQ(fields["__label"], "Ambrelune");
  EXPECT_EQ(fields["layer"], st.active->value);
  EXPECT_EQ(fields["tool"], "Brush");
  EXPECT_EQ(fields["at"], (Json{3.0, 4.0, 0.5}));
}

// The canvas's routing: a painting press on a type layer asks first, and
// Control+Option+Command with a press picks a layer and swallows the gesture.
TEST(RasterizePrompt, CanvasPressesReachThePromptAndQuickPick) {
  AppHarness h(Services{}, true, test_session());
  text_doc(h);
  h.app().state.tool = Tool::Brush;
  canvas::tool_event(h.app(), canvas::ToolEvent{canvas::ToolEventKind::Press, 0.5f, {3.0, 4.0}}, Modifiers{});
  ASSERT_EQ(h.app().state.dialogs.size(), 1u);
  EXPECT_EQ(h.app().state.dialogs[0].params.get()["at"], (Json{3.0, 4.0, 0.5}));
  EXPECT_FALSE(h.app().gesture.has_value()) << "the press began no stroke";

  AppHarness q(Services{}, true, test_session());
  q.session().active = q.session().add_document(small_document("A"), std::nullopt);
  q.app().state.tool = Tool::RectMarquee;
  const Modifiers three{true, true, false, true, false};
  canvas::tool_event(q.app(), canvas::ToolEvent{canvas::ToolEventKind::Press, 1.0f, {1.0, 2.0}}, three);
  canvas::tool_event(q.app(), canvas::ToolEvent{canvas::ToolEventKind::Drag, 1.0f, {9.0, 9.0}}, Modifiers{});
  canvas::tool_event(q.app(), canvas::ToolEvent{canvas::ToolEventKind::Release, 1.0f, {9.0, 9.0}}, Modifiers{});
  ASSERT_EQ(command_probe().recorded.size(), 1u) << "only the pick, no marquee";
  EXPECT_EQ(command_probe().recorded[0].second["x"], 1.0);
}

TEST(RasterizePrompt, ConfirmRasterizesAndReplaysThePress) {
  AppHarness h(Services{}, true, test_session());
  const engine::DocState& st = text_doc(h);
  const std::uint64_t layer = st.active->value;
  std::vector<canvas::ToolEvent> routed;
  h.app().tool_router = [&](QuorvantisApp& app, const canvas::ToolEvent& e) {
    routed.push_back(e);
    if (e.kind == canvas::ToolEventKind::Release) (void)app.run_command("layer.new.layer", Json::object());  // a stroke leaves a step
  };
  h.app().state.tool = Tool::Move;
  auto r = rasterize_prompt::confirm(
      h.app(), Json{{"__rasterize", "type"}, {"layer", layer}, {"tool", "Brush"}, {"at", Json{7.0, 8.0}}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->get()["painted"], true);
  EXPECT_EQ(h.app().state.tool, Tool::Brush);
  ASSERT_EQ(routed.size(), 2u);
  EXPECT_EQ(routed[0].kind, canvas::ToolEventKind::Press);
  EXPECT_EQ(routed[1].kind, canvas::ToolEventKind::Release);
  EXPECT_EQ(routed[0].pressure, 1.0f) << "two numbers: full pressure";
  ASSERT_EQ(command_probe().recorded.size(), 1u);
  EXPECT_EQ(command_probe().recorded[0].second, (Json{{"layer", layer}}));

  // The replayed stroke left its new layer active: rasterized, not painted.
  routed.clear();
  auto other = rasterize_prompt::confirm(h.app(), Json{{"__rasterize", "type"}, {"layer", layer}, {"tool", "Brush"},
                                                       {"at", Json{7.0, 8.0, 2.0}}});
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->get()["painted"], false);
  EXPECT_TRUE(routed.empty());

  EXPECT_EQ(rasterize_prompt::confirm(h.app(), Json{{"__rasterize", "bitmap"}, {"layer", 1}}),
            std::unexpected(std::string("not a rasterize prompt")));
  EXPECT_EQ(rasterize_prompt::confirm(h.app(), Json{{"__rasterize", "type"}, {"layer", -1}}),
            std::unexpected(std::string("the prompt has no layer")));
}

TEST(QuickPick, ControlOptionCommandPicksAndSwallowsTheGesture) {
  AppHarness h(Services{}, true, test_session());
  const Modifiers three{true, true, false, true, false};
  const Modifiers two{true, true, false, false, false};
  EXPECT_FALSE(quick_pick::pointer(h.app(), canvas::ToolEvent{canvas::ToolEventKind::Press, 1.0f, {1.0, 2.0}}, three)) << "no document";
  h.session().active = h.session().add_document(small_document("A"), std::nullopt);
  EXPECT_FALSE(quick_pick::pointer(h.app(), canvas::ToolEvent{canvas::ToolEventKind::Press, 1.0f, {1.0, 2.0}}, two));
  EXPECT_TRUE(command_probe().recorded.empty());
  EXPECT_TRUE(quick_pick::pointer(h.app(), canvas::ToolEvent{canvas::ToolEventKind::Press, 1.0f, {1.0, 2.0}}, three));
  ASSERT_EQ(command_probe().recorded.size(), 1u);
  EXPECT_EQ(command_probe().recorded[0].second,
            (Json{{"x", 1.0}, {"y", 2.0}, {"target", "layer"}, {"mode", "replace"}}));
  EXPECT_TRUE(quick_pick::pointer(h.app(), canvas::ToolEvent{canvas::ToolEventKind::Drag, 1.0f, {5.0, 5.0}}, Modifiers{})) << "the drag is swallowed";
  EXPECT_TRUE(quick_pick::pointer(h.app(), canvas::ToolEvent{canvas::ToolEventKind::Release, 1.0f, {5.0, 5.0}}, Modifiers{}));
  EXPECT_FALSE(quick_pick::pointer(h.app(), canvas::ToolEvent{canvas::ToolEventKind::Drag, 1.0f, {5.0, 5.0}}, Modifiers{}));
  EXPECT_TRUE(quick_pick::pointer(h.app(), canvas::ToolEvent{canvas::ToolEventKind::Press, 1.0f, {std::nan(""), 2.0}}, three));
  EXPECT_TRUE(command_probe().recorded[1].second["x"].is_null());
}

}  // namespace
}  // namespace quorvantis::ui
