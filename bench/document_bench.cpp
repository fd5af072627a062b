// Copying a 100-layer document and recording an undo history on it. A copy
// must cost the records and one reference per tile, never pixel bytes: the
// copy time follows the number of tiles (compare the two canvas sizes) and
// does not move with the bytes per pixel (compare U8 with F32 at one size).
// The history steps are the engine's road: copy the current document, paint
// one pixel, record the previous document, trim to a budget.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "quorvantis/doc/document.h"
#include "quorvantis/ops/history.h"

namespace {

using namespace quorvantis;

constexpr int kLayers = 100;

// Every layer covers the canvas with one colour (whole tiles share one
// solid tile, edge tiles are their own) and has one painted tile of its own.
doc::Document make_document(std::int32_t width, std::int32_t height, color::SampleType depth) {
  doc::Document d = doc::Document::create("bench", static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height), color::ColorMode::Rgb, depth);
  raster::Surface base = raster::Surface::create(d.layer_format());
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  base.fill_rect({0, 0, width, height}, grey);
  std::int32_t cols = (width + 255) / 256;
  for (int i = 0; i < kLayers; ++i) {
    raster::Surface s = base;
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    s.write_pixel((i % cols) * 256, 0, red);
    d.layers.push_back(doc::Layer::create("Layer " + std::to_string(i + 1), std::move(s)));
  }
  return d;
}

std::size_t tile_count(const doc::Document& d) {
  std::size_t n = 0;
  for (const doc::Layer& l : d.layers) n += l.surface()->tiles().size();
  return n;
}

void BM_DocumentCopy(benchmark::State& state) {
  auto depth = static_cast<color::SampleType>(state.range(2));
  doc::Document d = make_document(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)),
                                  depth);
  for (auto _ : state) {
    doc::Document copy = d;
    benchmark::DoNotOptimize(copy);
  }
  double tiles = static_cast<double>(tile_count(d));
  double pixel_bytes = static_cast<double>(state.range(0)) * static_cast<double>(state.range(1)) *
                       d.layer_format().pixel_bytes() * kLayers;
  state.counters["tiles"] = tiles;
  state.counters["time_per_tile"] = benchmark::Counter(tiles * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The pixel bytes a copy would move if it duplicated pixels.
  state.counters["pixel_GB_represented"] = pixel_bytes / 1e9;
}
BENCHMARK(BM_DocumentCopy)
    ->ArgNames({"w", "h", "depth"})
    ->Args({1920, 1080, static_cast<int>(color::SampleType::U8)})
    ->Args({7680, 4320, static_cast<int>(color::SampleType::U8)})
    ->Args({7680, 4320, static_cast<int>(color::SampleType::F32)})
    ->Unit(benchmark::kMicrosecond);

// 50 commands, each painting one pixel of one layer, recorded and trimmed
// against a 1 GiB budget (so the tile tally is kept up to date).
void BM_History50Steps(benchmark::State& state) {
  auto start = std::make_shared<const doc::Document>(make_document(
      static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)), color::SampleType::U8));
  std::uint64_t evicted = 0;
  for (auto _ : state) {
    ops::History history;
    history.memory_limit = std::uint64_t{1} << 30;
    ops::SharedDocument current = start;
    for (int step = 0; step < 50; ++step) {
      doc::Document next = *current;
      const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
      std::get<raster::Surface>(next.layers[static_cast<std::size_t>(step * 7 % kLayers)].content)
          .write_pixel(step * 3, 300, blue);
      ops::SharedDocument previous = std::exchange(current, std::make_shared<const doc::Document>(std::move(next)));
      history.record("Brush", std::move(previous), {});
      evicted += history.trim(*current);
    }
    benchmark::DoNotOptimize(history);
  }
  state.counters["steps"] = 50;
  state.counters["evicted"] = static_cast<double>(evicted);
  state.counters["time_per_step"] = benchmark::Counter(50.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_History50Steps)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({7680, 4320})
    ->Unit(benchmark::kMillisecond);

}  // namespace
