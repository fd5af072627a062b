// The filter engine on a 6000 x 4000 RGBA 8-bit picture: Gaussian Blur at
// sigma 2 (the sampled kernel), 10 and 50 (box passes), Median radius 10,
// and Motion Blur over 1000 pixels by its transform route and by the direct
// kernel. The counter MPx/s is megapixels filtered per second.
// bench/peers/vips_filters.sh runs the same sizes with libvips.
//
// Threads: every thread of the pool, or QV_BENCH_THREADS when set.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "quorvantis/algo/apply.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raster/surface.h"

// Named: the benchmarks build as one unity source.
namespace filter_bench {

using namespace quorvantis;
namespace f = algo::filters;

constexpr std::int32_t kWidth = 6000, kHeight = 4000;
// The transform route only takes rectangles within 16384 of the origin; the
// same picture placed beyond it runs the direct kernel on the same tiles.
constexpr std::int32_t kFar = 20000;

std::uint32_t hash(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  return v ^ (v >> 16);
}

// Soft shapes with grain, opaque, 8-bit.
raster::Surface picture(std::int32_t x0) {
  const color::PixelFormat format{color::ColorMode::Rgb, color::SampleType::U8, true};
  raster::Surface s = raster::Surface::create(format);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 4);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const std::uint32_t h = hash(static_cast<std::uint32_t>(y * kWidth + x));
      const std::uint32_t base = ((x / 300 + y / 200) % 3) * 60 + 40;
      for (std::uint32_t c = 0; c < 3; ++c) row[std::size_t(x) * 4 + c] = std::uint8_t(base + ((h >> (8 * c)) & 31));
      row[std::size_t(x) * 4 + 3] = 255;
    }
    s.write_interleaved(geom::Rect{x0, y, x0 + kWidth, y + 1}, row);
  }
  return s;
}

const raster::Surface& near_picture() {
  static const raster::Surface s = picture(0);
  return s;
}
const raster::Surface& far_picture() {
  static const raster::Surface s = picture(kFar);
  return s;
}

std::optional<base::par::ThreadLimit> thread_limit() {
  if (const char* t = std::getenv("QV_BENCH_THREADS"); t && std::atoi(t) > 0)
    return std::optional<base::par::ThreadLimit>(std::in_place, static_cast<std::size_t>(std::atoi(t)));
  return std::nullopt;
}

void run(benchmark::State& state, const raster::Surface& src, const algo::FilterParams& params, std::int32_t x0) {
  const auto limit = thread_limit();
  const geom::Rect rect{x0, 0, x0 + kWidth, kHeight};
  for (auto _ : state) {
    auto r = algo::apply(src, params, rect, rect, nullptr);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["MPx/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(base::par::thread_count());
}

void BM_GaussianBlur(benchmark::State& state) {
  run(state, near_picture(), f::GaussianBlur{static_cast<float>(state.range(0))}, 0);
}
BENCHMARK(BM_GaussianBlur)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Median(benchmark::State& state) { run(state, near_picture(), f::Median{10}, 0); }
BENCHMARK(BM_Median)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_MotionBlurTransform(benchmark::State& state) { run(state, near_picture(), f::MotionBlur{20, 1000}, 0); }
BENCHMARK(BM_MotionBlurTransform)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_MotionBlurDirect(benchmark::State& state) { run(state, far_picture(), f::MotionBlur{20, 1000}, kFar); }
BENCHMARK(BM_MotionBlurDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace filter_bench
