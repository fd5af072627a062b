// The canvas frame's GPU branch in the null shell, over a recording device:
// what it refreshes frame by frame, what it reports, the mirrored view on
// the CPU branch, a failed render and the fall-back after a fault.

#include "quorvantis/ui/app/canvas_gpu.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app_harness.h"
#include "quorvantis/base/log.h"
#include "quorvantis/gpu/recording.h"
#include "quorvantis/ui/app/canvas.h"
#include "quorvantis/ui/app/gpu_canvas.h"

namespace quorvantis::ui {
namespace {

using namespace test_support;

struct GpuDoc {
  AppHarness h;
  std::shared_ptr<gpu::recording::RecordingDevice> device = gpu::recording::create();
  explicit GpuDoc(std::uint32_t w = 300, std::uint32_t ht = 200, const char* ram_mb = nullptr) {
    if (ram_mb) ::setenv("QUORVANTIS_RAM_MB", ram_mb, 1);
    h.app().gpu_canvas = gpu_canvas::GpuCanvas::with_tile(gpu_canvas::RenderState{device}, 128);
    h.app().perf.gpu.canvas = "gpu";
    h.session().add_document(small_document("A", 1, w, ht), std::nullopt);
    h.settle();
    ::unsetenv("QUORVANTIS_RAM_MB");
  }
  doc::DocId id() { return h.session().docs.front().document()->id; }
  canvas::CanvasCache& entry() { return h.app().canvas_caches.at({id(), canvas::kGpuViewKey}); }
  std::size_t writes() { return device->lines("write_texture qv_canvas_tile").size(); }
};

TEST(CanvasGpu, AFilterPreviewGoesWholeIntoItsOwnTexturesUntilTheDocumentCloses) {
  GpuDoc d;
  filter_dialog::FilterPreviewKey key;
  key.document = d.id();
  key.command = "filter.blur.gaussianBlur";
  filter_dialog::FilterPreviewResult result;
  result.document = d.h.session().docs.front().document();
  auto pixels = std::make_shared<compose::Buffer>(compose::Buffer::transparent({100, 100, 160, 140}));
  pixels->pixels.assign(pixels->pixels.size(), compose::Px{1.0f, 0.5f, 0.0f, 1.0f});
  result.pixels = pixels;
  result.width = 60;
  result.height = 40;
  d.device->clear_log();
  canvas::publish_filter_preview(d.h.app(), 0, key, result, 4.0);
  const doc::DocId preview = canvas::filter_preview_key(d.id());
  EXPECT_EQ(preview.value, d.id().value ^ 0x2000000000000000ull);
  EXPECT_TRUE(d.h.app().gpu_canvas->has(preview, {60, 40}));
  EXPECT_TRUE(d.h.app().gpu_canvas->has(d.id(), {300, 200})) << "the document's own textures stay";
  EXPECT_EQ(d.device->lines("write_texture qv_canvas_tile"),
            std::vector<std::string>{"write_texture qv_canvas_tile level 0 at 0,0 size 60x40 offset 0 row 240"})
      << "written whole at the origin, not at the buffer's own place";
  const gpu_canvas::Perf& perf = d.h.app().perf;
  EXPECT_EQ(perf.last_refresh, "filter-preview");
  EXPECT_EQ(perf.last_refresh_px, 2400.0);
  EXPECT_EQ(perf.composite_ms, 4.0);
  ASSERT_TRUE(d.h.app().filter_preview && d.h.app().filter_preview->result);
  // The preview textures live as long as their document.
  d.h.frame();
  EXPECT_TRUE(d.h.app().gpu_canvas->has(preview, {60, 40}));
  d.h.session().docs.clear();
  d.h.app().sync_views();
  EXPECT_FALSE(d.h.app().gpu_canvas->has(preview, {60, 40}));
}

TEST(CanvasGpu, RefreshesOnlyWhatChangedAndReportsTheRoad) {
  GpuDoc d;
  EXPECT_TRUE(d.entry().on_gpu);
  EXPECT_TRUE(d.h.app().gpu_canvas->has(d.id(), {300, 200}));
  EXPECT_EQ(d.h.app().perf.last_refresh, "gpu-full");
  EXPECT_EQ(d.h.app().perf.gpu_fallback, "");
  EXPECT_GE(d.h.app().perf.gpu_budget_mb, 512.0);
  EXPECT_FALSE(d.device->lines("    pipeline qv_canvas_tile").empty()) << "the paint callback drew the tiles";
  EXPECT_FALSE(d.h.app().canvas_caches.count({d.id(), 0})) << "no CPU texture was made";
  d.device->clear_log();
  d.h.frame();
  EXPECT_EQ(d.writes(), 0u) << "an unchanged document uploads nothing";
  EXPECT_TRUE(d.device->lines("write_buffer qv_canvas_view").empty()) << "an unchanged view writes no uniform";
  engine::DocState& state = d.h.session().docs.front();
  state.revision += 1;
  state.damage = engine::Damage::area({10, 20, 40, 50});
  d.h.frame();
  EXPECT_EQ(d.h.app().perf.last_refresh, "gpu-rect");
  EXPECT_EQ(d.h.app().perf.last_refresh_px, 900.0);
  EXPECT_EQ(d.h.app().perf.gpu_uploads, 0.0) << "the document's pixels did not change";
  state.revision += 2;
  d.h.frame();
  EXPECT_EQ(d.h.app().perf.last_refresh, "gpu-full") << "two changes between frames";
}

TEST(CanvasGpu, ReasonsAreLoggedOnceAndAMirroredViewUsesTheCpu) {
  std::vector<std::string> infos;
  auto old = base::log::set_sink([&](const base::log::Record& r) {
    if (r.target == "quorvantis_ui::canvas") infos.emplace_back(r.message);
  });
  {
    GpuDoc d;
    engine::DocState& state = d.h.session().docs.front();
    state.revision += 1;
    state.damage = engine::Damage::area({0, 0, 5, 5});
    d.h.frame();
    d.h.app().state.view_options.flip_horizontal = true;
    d.h.frame();
    EXPECT_TRUE(d.h.app().canvas_caches.count({d.id(), 0})) << "the CPU branch made its texture";
  }
  base::log::set_sink(old);
  EXPECT_TRUE(infos.empty()) << "the compositor took the document: no reason to log";
}

TEST(CanvasGpu, AFailedRenderIsNotDrawnAndIsToldOnce) {
  // 16 MiB cannot hold one band of a 4096 x 4096 refresh on the CPU road.
  ::setenv("QUORVANTIS_CPU_COMPOSE", "", 1);
  GpuDoc d(4096, 4096, "16");
  ::unsetenv("QUORVANTIS_CPU_COMPOSE");
  EXPECT_FALSE(d.entry().on_gpu);
  EXPECT_FALSE(d.h.app().gpu_canvas->has(d.id(), {4096, 4096}));
  ASSERT_EQ(d.h.app().state.notices.size(), 1u) << "one notice for several failed frames";
  EXPECT_TRUE(d.h.app().state.notices.back().error);
  d.h.frame();
  EXPECT_TRUE(d.entry().on_gpu) << "with memory back the next frame draws it";
}

TEST(CanvasGpu, AFaultFallsBackToTheCpuCanvas) {
  const struct {
    const char* what;
    bool device_loss;
    std::string lost;
  } cases[] = {{"a simulated loss", false, "GPU device lost: simulated"},
               {"the device's own loss, seen at the frame's poll", true, "GPU device lost: lost by the driver"}};
  for (const auto& c : cases) {
    GpuDoc d;
    if (c.device_loss) d.device->lose(gpu::DeviceLostReason::Unknown, "");
    else d.h.app().gpu_canvas->health->mark({gpu_canvas::Fault::Kind::Lost, "simulated"});
    d.h.frame();
    EXPECT_FALSE(d.h.app().gpu_canvas) << c.what;
    EXPECT_EQ(d.h.app().perf.gpu.canvas, "cpu") << c.what;
    EXPECT_EQ(d.h.app().perf.gpu.lost, c.lost) << c.what;
    d.h.frame();
    EXPECT_TRUE(d.h.app().canvas_caches.count({d.id(), 0})) << c.what << ": drawn on the CPU branch";
  }
}

TEST(CanvasGpu, TheStyleFollowsTheTransparencyPreferences) {
  GpuDoc d;
  auto& prefs = d.h.session().prefs.transparency_and_gamut;
  const struct {
    engine::prefs::CheckerSize size;
    float points;
  } sizes[] = {{engine::prefs::CheckerSize::None, 0}, {engine::prefs::CheckerSize::Small, 4},
               {engine::prefs::CheckerSize::Medium, 8}, {engine::prefs::CheckerSize::Large, 16}};
  for (const auto& c : sizes) {
    prefs.grid_size = c.size;
    EXPECT_EQ(canvas::canvas_style(prefs).checker_size, c.points);
  }
  prefs.grid_colors = engine::prefs::CheckerColors::Dark;
  prefs.gamut_warning_color = "#ff0000";
  prefs.gamut_warning_opacity = 250;
  const gpu_canvas::CanvasStyle s = canvas::canvas_style(prefs);
  EXPECT_EQ(s.checker_light, (std::array<float, 3>{0.4f, 0.4f, 0.4f}));
  EXPECT_EQ(s.gamut_color, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(s.gamut_opacity, 1.0f);
  d.h.frame();
  EXPECT_EQ(d.h.app().gpu_canvas->render_state().renderer->resources->style, s);
}

}  // namespace
}  // namespace quorvantis::ui
