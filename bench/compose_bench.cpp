// The CPU compositor on the canvas and export road: eight full-canvas
// 7680 x 4320 RGB 8-bit layers (Normal at 50 %, Multiply, Screen, Overlay,
// Difference, cycling), flattened whole and rendered through a 1920 x 1080
// window, at one thread and at every thread of the pool. The counter
// MPxLayers/s is megapixels times layers composited per second.
// bench/peers/vips_composite.sh runs the same composite with libvips.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "compose_scene.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/render.h"

namespace {

using namespace quorvantis;

const doc::Document& scene() {
  static const doc::Document d = bench_scene::document();
  return d;
}

std::size_t threads_of(const benchmark::State& state) {
  return state.range(0) == 0 ? base::par::thread_count() : static_cast<std::size_t>(state.range(0));
}

void report(benchmark::State& state, const geom::Rect& r, std::size_t threads) {
  const double px_layers = static_cast<double>(r.area()) * bench_scene::kLayers;
  state.counters["MPxLayers/s"] =
      benchmark::Counter(px_layers / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(threads);
}

void BM_Flatten(benchmark::State& state) {
  const doc::Document& d = scene();
  const std::size_t threads = threads_of(state);
  base::par::ThreadLimit limit(threads);
  for (auto _ : state) {
    auto buffer = compose::flatten(d);
    benchmark::DoNotOptimize(buffer);
  }
  report(state, geom::Rect{0, 0, bench_scene::kWidth, bench_scene::kHeight}, threads);
}
// 0 stands for every thread of the pool.
BENCHMARK(BM_Flatten)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_RenderWindow(benchmark::State& state) {
  const doc::Document& d = scene();
  const std::size_t threads = threads_of(state);
  base::par::ThreadLimit limit(threads);
  const geom::Rect window{2880, 1620, 2880 + 1920, 1620 + 1080};
  for (auto _ : state) {
    auto buffer = compose::render_tiled(d, window, compose::kTileSide);
    benchmark::DoNotOptimize(buffer);
  }
  report(state, window, threads);
}
BENCHMARK(BM_RenderWindow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
