// The GPU compositor on llvmpipe (an EGL surfaceless OpenGL 3.3 context)
// beside the CPU compositor, on compose_bench's scene: eight 7680 x 4320 RGB
// 8-bit layers. llvmpipe rasterises on the processor, so both roads are
// bound by the same cores.
//   gpu-full / full: the whole canvas (GPU: encode, submit, wait);
//   gpu-rect / rect: one 512 x 512 rectangle after a one-pixel edit;
//   page-upload / memcpy: making one layer's pages resident (converted,
//   staged and copied into textures), beside a plain copy of the same bytes;
//   cpu_ms: processor time of all threads per iteration (fairer than wall
//   time on a shared machine).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "compose_scene.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/gpu/gl.h"
#include "quorvantis/gpucompose/compositor.h"

namespace gpu_compose_bench {

using namespace quorvantis;

const geom::Rect kFull{0, 0, bench_scene::kWidth, bench_scene::kHeight};
const geom::Rect kRect{3584, 2048, 3584 + 512, 2048 + 512};

doc::Document& scene() {
  static doc::Document d = bench_scene::document();
  return d;
}

struct Gpu {
  std::unique_ptr<gpu::gl::EglContext> context;
  std::shared_ptr<gpu::gl::GlDevice> device;
  std::unique_ptr<gpu::Compositor> compositor;
  std::string error;
};

Gpu& gpu_road() {
  static Gpu g = [] {
    Gpu out;
    auto ctx = gpu::gl::EglContext::create();
    if (!ctx) {
      out.error = ctx.error();
      return out;
    }
    out.context = std::move(*ctx);
    auto device = gpu::gl::create_device();
    if (!device) {
      out.error = device.error();
      return out;
    }
    out.device = *device;
    auto built = gpu::Compositor::try_new_with_format(*out.device, gpu::Compositor::preferred_acc_format(*out.device));
    if (!built) {
      out.error = built.error();
      return out;
    }
    out.compositor = std::make_unique<gpu::Compositor>(std::move(*built));
    return out;
  }();
  return g;
}

gpu::Stats encode(Gpu& g, const doc::Document& d, const geom::Rect& rect) {
  gpu::CommandEncoder encoder("qv_compose");
  auto stats = g.compositor->encode_inner(*g.device, encoder, d, rect, {}, true);
  g.device->queue().submit({encoder.finish()});
  (void)g.device->poll(true);
  return stats ? *stats : gpu::Stats{};
}

// Processor seconds of the whole process (every thread, the rasteriser's
// too): on a shared machine the fairer measure of work than wall time.
double process_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void count_cpu(benchmark::State& state, double since) {
  state.counters["cpu_ms"] = benchmark::Counter((process_seconds() - since) * 1e3, benchmark::Counter::kAvgIterations);
}

void edit(doc::Document& d, int i) {
  auto& surface = std::get<raster::Surface>(d.layers.back().content);
  const std::vector<float> px{static_cast<float>(i & 255) / 255.0f, 0.5f, 0.25f, 1.0f};
  surface.write_pixel(kRect.x0 + 7, kRect.y0 + 9, px);
}

void BM_GpuFull(benchmark::State& state) {
  Gpu& g = gpu_road();
  if (!g.compositor) {
    state.SkipWithError(g.error.c_str());
    return;
  }
  const doc::Document& d = scene();
  encode(g, d, kFull);  // pages resident before timing
  gpu::Stats last;
  const double cpu = process_seconds();
  for (auto _ : state) last = encode(g, d, kFull);
  count_cpu(state, cpu);
  state.counters["uploads"] = static_cast<double>(last.tiles_uploaded);
  state.counters["MPxLayers/s"] = benchmark::Counter(static_cast<double>(kFull.area()) * bench_scene::kLayers / 1e6,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GpuFull)->Name("gpu-full")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CpuFull(benchmark::State& state) {
  const doc::Document& d = scene();
  const double cpu = process_seconds();
  for (auto _ : state) {
    auto buffer = compose::render_tiled(d, kFull, compose::kTileSide);
    benchmark::DoNotOptimize(buffer);
  }
  count_cpu(state, cpu);
  state.counters["MPxLayers/s"] = benchmark::Counter(static_cast<double>(kFull.area()) * bench_scene::kLayers / 1e6,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CpuFull)->Name("full")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_GpuRect(benchmark::State& state) {
  Gpu& g = gpu_road();
  if (!g.compositor) {
    state.SkipWithError(g.error.c_str());
    return;
  }
  doc::Document& d = scene();
  encode(g, d, kFull);
  int i = 0;
  gpu::Stats last;
  const double cpu = process_seconds();
  for (auto _ : state) {
    edit(d, ++i);
    last = encode(g, d, kRect);
  }
  count_cpu(state, cpu);
  state.counters["uploads"] = static_cast<double>(last.tiles_uploaded);
}
BENCHMARK(BM_GpuRect)->Name("gpu-rect")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_CpuRect(benchmark::State& state) {
  doc::Document& d = scene();
  int i = 0;
  const double cpu = process_seconds();
  for (auto _ : state) {
    edit(d, ++i);
    auto buffer = compose::render_tiled(d, kRect, compose::kTileSide);
    benchmark::DoNotOptimize(buffer);
  }
  count_cpu(state, cpu);
}
BENCHMARK(BM_CpuRect)->Name("rect")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// One layer's pages made resident afresh, counted in bytes of texel data:
// one single-pixel encode per chunk cell, timed once with every page to
// build (converted, staged and copied into its texture) and once more with
// the pages resident; the difference is the pages' cost.
void BM_PageUpload(benchmark::State& state) {
  Gpu& g = gpu_road();
  if (!g.compositor) {
    state.SkipWithError(g.error.c_str());
    return;
  }
  doc::Document one = scene();
  one.layers.resize(1);
  one.layers[0].blend = color::BlendMode::Normal;
  const auto step = static_cast<std::int32_t>(g.compositor->state.chunk);
  const auto pass = [&] {
    std::uint64_t bytes = 0;
    for (std::int32_t y = 0; y < kFull.y1; y += step)
      for (std::int32_t x = 0; x < kFull.x1; x += step) bytes += encode(g, one, geom::Rect{x, y, x + 1, y + 1}).bytes_uploaded;
    return bytes;
  };
  using Clock = std::chrono::steady_clock;
  g.compositor->forget_doc(one.id);
  (void)pass();  // programs built and pages made once before timing
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    g.compositor->forget_doc(one.id);
    const auto t0 = Clock::now();
    bytes += pass();
    const auto t1 = Clock::now();
    (void)pass();
    const auto t2 = Clock::now();
    state.SetIterationTime(std::max(std::chrono::duration<double>((t1 - t0) - (t2 - t1)).count(), 1e-6));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PageUpload)->Name("page-upload")->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

void BM_Memcpy(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(kFull.area()) * 4;
  std::vector<std::uint8_t> from(size, 7), to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Memcpy)->Name("memcpy")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace gpu_compose_bench
