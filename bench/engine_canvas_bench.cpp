// Whole-canvas work of the engine: remapping a full 4096 x 4096 RGBA layer
// for a flip and a quarter turn (pixels move one by one through normalised
// samples), and snapping a moving rectangle against the lines of a document
// with many layers (one scan per edge and axis).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "quorvantis/engine/pixels.h"
#include "quorvantis/engine/snap.h"

namespace {

using namespace quorvantis;

raster::Surface filled(std::int32_t side) {
  raster::Surface s = raster::Surface::create({color::ColorMode::Rgb, color::SampleType::U8, true});
  const float px[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  s.fill_rect(geom::Rect{0, 0, side, side}, px);
  s.write_pixel(7, 9, std::array<float, 4>{1, 0, 0, 1});
  return s;
}

void BM_RemapSurface(benchmark::State& state) {
  const std::int32_t side = 4096;
  const raster::Surface s = filled(side);
  const auto turn = static_cast<engine::pixels::Turn>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(engine::pixels::remap_surface(s, {turn, side, side}));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
BENCHMARK(BM_RemapSurface)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SnapRect(benchmark::State& state) {
  engine::snap::SnapTargets t;
  t.bounds = {0, 0, 8000, 8000};
  t.grid = 16.0;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const double x = double((i * 37) % 7900), y = double((i * 53) % 7900);
    t.add_rect({x, y, x + 64, y + 48}, engine::snap::SnapKind::LayerEdge, engine::snap::SnapKind::LayerCentre);
  }
  double x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.snap_rect({x, 100, x + 200, 300}, 4.0));
    x = x > 7000 ? 0 : x + 13.7;
  }
}
BENCHMARK(BM_SnapRect)->Arg(100)->Arg(2000);

}  // namespace
