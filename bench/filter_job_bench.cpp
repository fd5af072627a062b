// The filter command against the filter engine alone: Gaussian Blur radius 10
// on a transparency-locked 6000 x 4000 RGBA 8-bit layer, run as a background
// job through the session (snapshot, worker, alpha kept, history step) beside
// apply_in_with on the same surface. A second benchmark measures how long a
// cancelled job takes to end once cancel_job is called.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "quorvantis/algo/apply.h"
#include "quorvantis/engine/filters.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/raster/surface.h"

// Named: the benchmarks build as one unity source.
namespace filter_job_bench {

using namespace quorvantis;
using json = nlohmann::json;

constexpr std::int32_t kWidth = 6000, kHeight = 4000;

std::uint32_t mix(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  return v;
}

doc::Document locked_document() {
  const color::PixelFormat format{color::ColorMode::Rgb, color::SampleType::U8, true};
  doc::Document d = doc::Document::create("bench", kWidth, kHeight, color::ColorMode::Rgb, color::SampleType::U8);
  doc::Layer layer = doc::Layer::raster("Layer", format);
  auto& s = std::get<raster::Surface>(layer.content);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 4);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const std::uint32_t h = mix(static_cast<std::uint32_t>(y * kWidth + x));
      for (std::uint32_t c = 0; c < 3; ++c) row[std::size_t(x) * 4 + c] = std::uint8_t(((x / 300 + y / 200) % 3) * 60 + (h >> (8 * c) & 31));
      row[std::size_t(x) * 4 + 3] = std::uint8_t(128 + (h & 127));
    }
    s.write_interleaved(geom::Rect{0, y, kWidth, y + 1}, row);
  }
  layer.locks.transparency = true;
  d.layers.push_back(std::move(layer));
  return d;
}

const doc::Document& document() {
  static const doc::Document d = locked_document();
  return d;
}

void BM_GaussianBlurEngineAlone(benchmark::State& state) {
  const raster::Surface& src = std::get<raster::Surface>(document().layers[0].content);
  const algo::FilterParams p = algo::filters::GaussianBlur{10.0f};
  const geom::Rect canvas{0, 0, kWidth, kHeight};
  const geom::Rect area = algo::output_area(p, src.content_bounds(), canvas, std::nullopt);
  for (auto _ : state) {
    auto r = algo::apply_in_with(src, p, area, canvas, nullptr, canvas, raster::interrupt::default_hooks());
    benchmark::DoNotOptimize(r);
  }
  state.counters["MPx/s"] =
      benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GaussianBlurEngineAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussianBlurAsJob(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.add_document(document(), std::nullopt);
    state.ResumeTiming();
    auto d = s.dispatch("filter.blur.gaussianBlur", json{{"radius", 10}}, true);
    if (!d || !d->job()) state.SkipWithError("no job started");
    auto r = s.wait_job(*d->job());
    if (!r) state.SkipWithError("the job failed");
    state.PauseTiming();
    s = engine::Session();  // documents and history freed outside the timing
    state.ResumeTiming();
  }
  state.counters["MPx/s"] =
      benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GaussianBlurAsJob)->Unit(benchmark::kMillisecond)->UseRealTime();

// From cancel_job to the worker's end: the session is dropped right after
// the cancel, which joins the worker (and frees the document, a few
// milliseconds at most); the job first runs for 50 ms.
void BM_CancelToEnd(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<engine::Session>();
    s->add_document(document(), std::nullopt);
    auto d = s->dispatch("filter.blur.gaussianBlur", json{{"radius", 200}}, true);
    if (!d || !d->job()) state.SkipWithError("no job started");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state.ResumeTiming();
    s->cancel_job(*d->job());
    s.reset();
  }
}
BENCHMARK(BM_CancelToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same drop of a session without a job: what BM_CancelToEnd spends on
// freeing rather than on stopping the worker.
void BM_DropSessionAlone(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<engine::Session>();
    s->add_document(document(), std::nullopt);
    state.ResumeTiming();
    s.reset();
  }
}
BENCHMARK(BM_DropSessionAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace filter_job_bench
