// Layer-style map primitives on a whole 4096 x 4096 layer of text-like
// coverage (lines of anti-aliased glyph strokes): the tent blur of a 40 px
// drop shadow and a 20 px glow, at one thread and on the whole pool, and
// the distance fields the glows, strokes and bevels start from.
// The counter MPx/s is map megapixels per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quorvantis/base/par.h"
#include "quorvantis/compose/fx_maps.h"

namespace {

using namespace quorvantis;
using compose::effects::FieldKind;
using compose::effects::Map;

constexpr std::size_t kSide = 4096;

// Glyph cells of 40 x 64 pixels on lines 96 pixels apart; every cell holds
// a few strokes 4 px wide (stems, bars, a bowl) chosen by a hash of the
// cell, with one-pixel anti-aliased edges.
float glyph(std::size_t x, std::size_t y) {
  const std::size_t line = y / 96, cy = y % 96;
  const std::size_t cell = x / 40, cx = x % 40;
  if (cy < 16 || cy >= 80 || cx < 4 || cx >= 36) return 0.0f;
  const std::uint32_t h = static_cast<std::uint32_t>(line * 7919u + cell * 104729u) * 2654435761u;
  if ((h >> 28) == 0) return 0.0f;  // a space
  const float px = float(cx) + 0.5f, py = float(cy) + 0.5f;
  float d = 1e9f;
  if (h & 1u) d = std::min(d, std::fabs(px - 8.0f));                                  // left stem
  if (h & 2u) d = std::min(d, std::fabs(px - 32.0f));                                 // right stem
  if (h & 4u) d = std::min(d, std::fabs(py - 48.0f));                                 // bar
  if (h & 8u) d = std::min(d, std::fabs(std::hypot(px - 20.0f, py - 56.0f) - 11.0f));  // bowl
  if (h & 16u) d = std::min(d, std::fabs(py - 18.0f));                                // top
  return std::clamp(2.5f - d, 0.0f, 1.0f);
}

const Map& text_mask() {
  static const Map m = [] {
    Map out = Map::filled(kSide, kSide, 0.0f);
    for (std::size_t y = 0; y < kSide; ++y)
      for (std::size_t x = 0; x < kSide; ++x) out.values[y * kSide + x] = glyph(x, y);
    return out;
  }();
  return m;
}

void report(benchmark::State& state, std::size_t threads) {
  state.counters["MPx/s"] = benchmark::Counter(double(kSide * kSide) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(threads);
}

// Args: blur size, threads (0: the whole pool).
void BM_FxTent(benchmark::State& state) {
  const Map& mask = text_mask();
  const auto size = static_cast<float>(state.range(0));
  const std::size_t threads = state.range(1) == 0 ? base::par::thread_count() : static_cast<std::size_t>(state.range(1));
  base::par::ThreadLimit limit(threads);
  for (auto _ : state) {
    state.PauseTiming();
    Map m = mask;
    state.ResumeTiming();
    compose::effects::tent(m, size);
    benchmark::DoNotOptimize(m.values.data());
  }
  report(state, threads);
}
BENCHMARK(BM_FxTent)->Args({40, 1})->Args({40, 0})->Args({20, 1})->Args({20, 0})->Unit(benchmark::kMillisecond);

// Arg: FieldKind value.
void BM_FxDistanceField(benchmark::State& state) {
  const Map& mask = text_mask();
  const auto kind = static_cast<FieldKind>(state.range(0));
  state.SetLabel(std::string(compose::effects::kFieldKindNames[static_cast<std::size_t>(kind)]));
  for (auto _ : state) {
    auto d = compose::effects::distance_field(kind, mask.values, kSide, kSide);
    benchmark::DoNotOptimize(d.data());
  }
  report(state, 1);
}
BENCHMARK(BM_FxDistanceField)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The spread part of a 40 px shadow at 50 %: dilation by 20.
void BM_FxDilate(benchmark::State& state) {
  const Map& mask = text_mask();
  for (auto _ : state) {
    Map d = compose::effects::dilate(mask, 20.0f);
    benchmark::DoNotOptimize(d.values.data());
  }
  report(state, 1);
}
BENCHMARK(BM_FxDilate)->Unit(benchmark::kMillisecond);

}  // namespace
