// Layer menu work on large layers:
// - the distance transform of Defringe on a 4096 x 4096 cut-out (a disc with
//   a ragged edge), beside ImageMagick's `convert -morphology Distance
//   Euclidean` on the same mask as a PGM file (a whole process: start, read,
//   transform, write; skipped without ImageMagick);
// - Apply Layer Mask on a 7680 x 4320 RGBA 8-bit layer as the command runs
//   it (clone, read, multiply, write, prune, record), beside a memcpy of the
//   same 132 MB of pixels.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/layer_menu.h"
#include "quorvantis/engine/selection.h"
#include "quorvantis/engine/session.h"

namespace layer_menu_bench {

using namespace quorvantis;

constexpr std::size_t kCut = 4096;
constexpr std::int32_t kW = 7680, kH = 4320;

// Transparent outside a disc whose radius wobbles with the angle.
const std::vector<std::uint8_t>& cutout() {
  static const std::vector<std::uint8_t> mask = [] {
    std::vector<std::uint8_t> m(kCut * kCut);
    const double c = kCut / 2.0;
    for (std::size_t y = 0; y < kCut; ++y)
      for (std::size_t x = 0; x < kCut; ++x) {
        const double dx = double(x) - c, dy = double(y) - c;
        const double r = 1500 + 120 * std::sin(7 * std::atan2(dy, dx));
        m[y * kCut + x] = dx * dx + dy * dy > r * r ? 1 : 0;  // set: transparent
      }
    return m;
  }();
  return mask;
}

void BM_DefringeDistance(benchmark::State& state) {
  const auto& mask = cutout();
  for (auto _ : state) benchmark::DoNotOptimize(engine::selection::edt(mask, kCut, kCut));
  state.counters["MPx/s"] = benchmark::Counter(double(kCut * kCut) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DefringeDistance)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DefringeDistanceImageMagick(benchmark::State& state) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick is not installed");
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / "qv-bench-distance";
  std::filesystem::create_directories(dir);
  const auto in = dir / "in.pgm", out = dir / "out.pgm";
  {
    // The opaque part white: the distance grows inwards from the transparent pixels.
    std::ofstream f(in, std::ios::binary);
    f << "P5\n" << kCut << " " << kCut << "\n255\n";
    for (std::uint8_t set : cutout()) f.put(set ? 0 : static_cast<char>(255));
  }
  const std::string cmd =
      "convert '" + in.string() + "' -morphology Distance Euclidean '" + out.string() + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed");
  state.counters["MPx/s"] = benchmark::Counter(double(kCut * kCut) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DefringeDistanceImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ApplyLayerMask(benchmark::State& state) {
  doc::Document d = doc::Document::create("bench", kW, kH, color::ColorMode::Rgb, color::SampleType::U8);
  doc::Layer l = doc::Layer::raster("layer", d.layer_format());
  std::get<raster::Surface>(l.content).fill_rect({0, 0, kW, kH}, std::array<float, 4>{0.3f, 0.5f, 0.7f, 1.0f});
  l.mask = doc::LayerMask::reveal_all();
  l.mask->surface.fill_rect({0, 0, kW / 2, kH}, std::array<float, 1>{0.5f});
  const doc::LayerId id = l.id;
  d.layers.push_back(std::move(l));
  engine::Session s;
  s.add_document(std::move(d), std::nullopt);
  (void)s.select_layer(id);
  for (auto _ : state) {
    auto r = engine::layer_menu_cmds::apply_mask(s, nlohmann::json::object());
    if (!r) state.SkipWithError(r.error().message().c_str());
    state.PauseTiming();
    s.undo();
    state.ResumeTiming();
  }
  state.counters["MPx/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ApplyLayerMask)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyLayerMaskMemcpy(benchmark::State& state) {
  const std::size_t bytes = std::size_t{kW} * kH * 4;
  std::vector<std::uint8_t> a(bytes, 7), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.counters["MPx/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ApplyLayerMaskMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace layer_menu_bench
