// Destructive adjustments through the command entry:
//   Curves on a 7680 x 4320 RGBA 8-bit layer inside a feathered selection,
//   at one thread and at every thread (bench/peers/vips_maplut.sh runs
//   `vips maplut` with the same table for comparison);
//   Shadows/Highlights radius 30 on a 6000 x 4000 RGBA 8-bit layer.
// Each iteration adjusts the same pristine document (the copy-on-write
// document is cloned per command, so the input never changes). The counter
// MPx/s is megapixels adjusted per second.
//
// Threads: every thread of the pool, or QV_BENCH_THREADS when set.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "quorvantis/base/par.h"
#include "quorvantis/engine/session.h"

// Named: the benchmarks build as one unity source.
namespace adjust_bench {

using namespace quorvantis;
using json = nlohmann::json;

// The curve both sides apply; bench/peers/vips_maplut.sh reads its table
// from quorvantis_adjust_peer, which prints the same points.
inline const json kCurve = json::parse(R"([[0, 0], [64, 40], [128, 140], [192, 225], [255, 255]])");

// Grain of 0..31 levels, from a spatial hash.
float grain_at(std::int32_t x, std::int32_t y) {
  const std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(y) * 19349663u);
  return static_cast<float>((h >> 7) & 31u) / 255.0f;
}

// A session holding one opaque layer of smooth colour with grain.
engine::Session session_with(std::int32_t width, std::int32_t height) {
  doc::Document d = doc::Document::create("bench", static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height), color::ColorMode::Rgb,
                                          color::SampleType::U8);
  doc::Layer layer = doc::Layer::raster("Picture", d.layer_format());
  auto& surface = std::get<raster::Surface>(layer.content);
  std::vector<float> row(static_cast<std::size_t>(width) * 4);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const float grain = grain_at(x, y);
      float* p = row.data() + static_cast<std::size_t>(x) * 4;
      p[0] = static_cast<float>(x) / static_cast<float>(width) * 0.9f + grain;
      p[1] = static_cast<float>(y) / static_cast<float>(height) * 0.9f + grain;
      p[2] = 0.5f + grain;
      p[3] = 1.0f;
    }
    surface.write_region(geom::Rect{0, y, width, y + 1}, row);
  }
  d.layers.push_back(std::move(layer));
  engine::Session s;
  s.add_document(std::move(d), std::nullopt);
  (void)s.select_layer(s.active_state()->document()->layers[0].id);
  return s;
}

std::size_t bench_threads() {
  if (const char* t = std::getenv("QV_BENCH_THREADS")) return static_cast<std::size_t>(std::atoi(t));
  return base::par::thread_count();
}

void BM_AdjustCurves(benchmark::State& state) {
  constexpr std::int32_t kW = 7680, kH = 4320;
  const std::size_t threads = state.range(0) == 1 ? 1 : bench_threads();
  base::par::ThreadLimit limit(threads);
  engine::Session s = session_with(kW, kH);
  // An elliptical selection inset by a tenth, feathered by 40 pixels.
  if (!s.execute("select.rect", json{{"x", kW / 10}, {"y", kH / 10}, {"width", kW * 8 / 10}, {"height", kH * 8 / 10},
                                    {"ellipse", true}, {"feather", 40}})) {
    state.SkipWithError("selection refused");
    return;
  }
  const json params{{"points", kCurve}, {"coalesce", "bench"}};
  for (auto _ : state) {
    auto r = s.execute("image.adjustments.curves", params);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    state.PauseTiming();
    (void)s.undo();  // back to the pristine pixels, outside the timing
    state.ResumeTiming();
  }
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["MPx/s"] =
      benchmark::Counter(static_cast<double>(kW) * kH * 1e-6 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdjustCurves)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShadowsHighlights(benchmark::State& state) {
  constexpr std::int32_t kW = 6000, kH = 4000;
  base::par::ThreadLimit limit(bench_threads());
  engine::Session s = session_with(kW, kH);
  const json params{{"shadowAmount", 50}, {"shadowRadius", 30}, {"highlightAmount", 20}, {"highlightRadius", 30}};
  for (auto _ : state) {
    auto r = s.execute("image.adjustments.shadowsHighlights", params);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    state.PauseTiming();
    (void)s.undo();
    state.ResumeTiming();
  }
  state.counters["MPx/s"] =
      benchmark::Counter(static_cast<double>(kW) * kH * 1e-6 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShadowsHighlights)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace adjust_bench
