// The GPU canvas on llvmpipe (an EGL surfaceless context, 1440 x 900
// offscreen target): a 7680 x 4320 RGB document of 8 layers drawn unchanged
// at several zooms and turned (frame with glFinish, no upload), a 512 x 512
// change refreshed through the CPU road beside the CPU canvas's damaged
// upload of the same rectangle, and the CPU road's full refresh beside
// flatten alone. The refreshes take the CPU roads as QUORVANTIS_CPU_COMPOSE
// asks on a software rasteriser; the GPU compositor has its own benchmark.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "quorvantis/compose/reduced.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/gpu/gl.h"
#include "quorvantis/ui/app/gpu_canvas.h"

namespace gpu_canvas_bench {

using namespace quorvantis;
namespace gc = quorvantis::ui::gpu_canvas;

constexpr std::uint32_t kDocW = 7680, kDocH = 4320, kScreenW = 1440, kScreenH = 900;

doc::Document eight_layer_document() {
  doc::Document d = doc::Document::create("bench", kDocW, kDocH, color::ColorMode::Rgb, color::SampleType::U8);
  const color::PixelFormat f = d.layer_format();
  for (int i = 0; i < 8; ++i) {
    doc::Layer layer = doc::Layer::raster("L" + std::to_string(i), f);
    const float px[4] = {0.1f * static_cast<float>(i), 0.5f, 1.0f - 0.1f * static_cast<float>(i), i == 0 ? 1.0f : 0.4f};
    const std::int32_t inset = i * 200;
    std::get<raster::Surface>(layer.content)
        .fill_rect({inset, inset / 2, static_cast<std::int32_t>(kDocW) - inset, static_cast<std::int32_t>(kDocH) - inset / 2},
                   px);
    d.layers.push_back(std::move(layer));
  }
  return d;
}

// The CPU roads of a refresh, for as long as it lives.
struct CpuRoads {
  CpuRoads() { ::setenv("QUORVANTIS_CPU_COMPOSE", "1", 1); }
  ~CpuRoads() { ::unsetenv("QUORVANTIS_CPU_COMPOSE"); }
  CpuRoads(const CpuRoads&) = delete;
  CpuRoads& operator=(const CpuRoads&) = delete;
};

// CPU milliseconds of the whole process (llvmpipe's threads included).
double process_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
          static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

// One GL context, canvas and document for the whole run.
struct CanvasScene {
  std::unique_ptr<gpu::gl::EglContext> context;
  std::shared_ptr<gpu::gl::GlDevice> device;
  std::optional<gc::GpuCanvas> canvas;
  doc::Document document = eight_layer_document();
  static CanvasScene* get() {
    static CanvasScene* scene = [] {
      auto* s = new CanvasScene;
      auto ctx = gpu::gl::EglContext::create();
      if (!ctx) return s;
      s->context = std::move(*ctx);
      s->device = *gpu::gl::create_device();
      s->canvas.emplace(gc::GpuCanvas::with_tile(gc::RenderState{s->device}, std::nullopt));
      s->device->set_surface(s->device->create_texture(
          {"surface", {kScreenW, kScreenH, 1}, 1, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8Unorm,
           gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc}));
      const CpuRoads cpu;
      (void)s->canvas->refresh(s->document.id, s->document, std::nullopt, std::nullopt);
      return s;
    }();
    return scene;
  }
};

// Arg: zoom as 1/16 .. 32 (index), or 5 for 1 turned by 30 degrees.
void BM_GpuCanvasFrame(benchmark::State& state) {
  CanvasScene* s = CanvasScene::get();
  if (!s->canvas) {
    state.SkipWithError("no EGL surfaceless context");
    return;
  }
  static constexpr float kZooms[] = {1.0f / 16, 0.25f, 1.0f, 8.0f, 32.0f, 1.0f};
  gc::CanvasCallback cb;
  cb.rect = ui::Rect::from_min_max({0, 0}, {static_cast<float>(kScreenW), static_cast<float>(kScreenH)});
  cb.key = s->document.id;
  cb.doc_size = {kDocW, kDocH};
  cb.center = {kDocW / 2.0f, kDocH / 2.0f};
  cb.zoom = kZooms[state.range(0)];
  cb.angle = state.range(0) == 5 ? 30.0f * 0.017453292f : 0.0f;
  cb.shadow = true;
  cb.view_key = 1;
  const ui::PaintInfo info{cb.rect, 1.0f, kScreenW, kScreenH};
  s->canvas->draw(cb, info);
  (void)s->device->poll(true);
  // The rasteriser's work in every thread: steadier than the wall clock
  // on a shared machine.
  const double cpu0 = process_cpu_ms();
  for (auto _ : state) {
    s->canvas->draw(cb, info);
    (void)s->device->poll(true);
  }
  state.counters["all_threads_cpu_ms"] = (process_cpu_ms() - cpu0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GpuCanvasFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Refreshes of `damage` on the GPU canvas's CPU roads, each of which must
// take the road named `road`.
void refresh_on_cpu_road(benchmark::State& state, std::optional<geom::Rect> damage, std::string_view road) {
  CanvasScene* s = CanvasScene::get();
  if (!s->canvas) {
    state.SkipWithError("no EGL surfaceless context");
    return;
  }
  const CpuRoads cpu;
  for (auto _ : state) {
    auto stats = s->canvas->refresh(s->document.id, s->document, damage, std::nullopt);
    (void)s->device->poll(true);
    if (stats.label != road) {
      state.SkipWithError("the refresh took another road");
      break;
    }
    benchmark::DoNotOptimize(stats);
  }
}

// A 512 x 512 change: the GPU canvas's CPU road ("rect").
void BM_GpuCanvasRect(benchmark::State& state) {
  refresh_on_cpu_road(state, geom::Rect{3000, 2000, 3512, 2512}, "rect");
}
BENCHMARK(BM_GpuCanvasRect)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU canvas's damaged upload of the same rectangle (its texture is the
// document reduced to 4,096 texels: a factor of 2 here).
void BM_CpuCanvasRect(benchmark::State& state) {
  CanvasScene* s = CanvasScene::get();
  const geom::Rect whole{0, 0, static_cast<std::int32_t>(kDocW), static_cast<std::int32_t>(kDocH)};
  for (auto _ : state) {
    auto r = compose::render_reduced_in_bands(s->document, whole, kDocW / 2, kDocH / 2, geom::Rect{3000, 2000, 3512, 2512});
    benchmark::DoNotOptimize(r->to_rgba8());
  }
}
BENCHMARK(BM_CpuCanvasRect)->Unit(benchmark::kMillisecond)->UseRealTime();

// The full refresh ("full") beside flatten alone.
void BM_GpuCanvasFull(benchmark::State& state) { refresh_on_cpu_road(state, std::nullopt, "full"); }
BENCHMARK(BM_GpuCanvasFull)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlattenAlone(benchmark::State& state) {
  CanvasScene* s = CanvasScene::get();
  for (auto _ : state) benchmark::DoNotOptimize(compose::flatten(s->document));
}
BENCHMARK(BM_FlattenAlone)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace gpu_canvas_bench
