// Layer commands on large documents: the undo damage of two 100-layer
// 7680 x 4320 states that differ in one tile (a structural walk that must
// not read pixels), and Merge Layers of 8 full-canvas layers beside
// flatten_to_surface of the same layers, which is the work it must do.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "quorvantis/compose/render.h"
#include "quorvantis/engine/layer_damage.h"
#include "quorvantis/engine/session.h"

namespace {

using namespace quorvantis;

constexpr color::PixelFormat kLayerRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};

doc::Document full_layers(std::uint32_t w, std::uint32_t h, int n) {
  doc::Document d = doc::Document::create("bench", w, h, color::ColorMode::Rgb, color::SampleType::U8);
  for (int i = 0; i < n; ++i) {
    doc::Layer l = doc::Layer::raster("L" + std::to_string(i), kLayerRgba8);
    const float v = float(i % 7) / 7.0f;
    const float px[4] = {v, 1.0f - v, 0.5f, i == 0 ? 1.0f : 0.6f};
    std::get<raster::Surface>(l.content).fill_rect(geom::Rect{0, 0, std::int32_t(w), std::int32_t(h)}, px);
    d.layers.push_back(std::move(l));
  }
  return d;
}

void BM_StepDamageOneTile(benchmark::State& state) {
  const doc::Document before = full_layers(7680, 4320, 100);
  doc::Document after = before;
  const float px[4] = {1, 0, 0, 1};
  std::get<raster::Surface>(after.layers[57].content).write_pixel(3000, 2000, px);
  for (auto _ : state) benchmark::DoNotOptimize(engine::layer_multi_cmds::step_damage(before, after));
}
BENCHMARK(BM_StepDamageOneTile)->Unit(benchmark::kMicrosecond);

constexpr std::uint32_t kMergeSide = 2048;

void BM_MergeLayers8(benchmark::State& state) {
  const doc::Document d = full_layers(kMergeSide, kMergeSide, 8);
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.add_document(d, std::nullopt);
    (void)s.execute("select.allLayers", nlohmann::json::object());
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.execute("layer.mergeLayers", nlohmann::json::object()));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kMergeSide * kMergeSide);
}
BENCHMARK(BM_MergeLayers8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlattenToSurface8(benchmark::State& state) {
  const doc::Document d = full_layers(kMergeSide, kMergeSide, 8);
  for (auto _ : state) {
    auto s = compose::flatten_to_surface(d, d.layer_format(), std::nullopt);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kMergeSide * kMergeSide);
}
BENCHMARK(BM_FlattenToSurface8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
