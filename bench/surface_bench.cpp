// Surface transfers on a 7680 x 4320 RGBA8 surface (510 tiles, 132.7 MB),
// on one thread and on the whole pool (the argument; 0 for every thread).
// Every benchmark reports the surface's stored bytes per second, so the
// rates compare directly with a plain memcpy of those bytes (BM_Memcpy/1),
// and beside it the memcpy of the bytes it writes (memcpy_ms) and its time
// over that (vs_memcpy).
// Region transfers also report the float buffer they fill or drain
// (buffer_bytes_per_second, four times the stored bytes for RGBA8), beside
// a memcpy of as many bytes (BM_Memcpy/4): a read writes the floats, a
// write the stored bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "quorvantis/base/par.h"
#include "quorvantis/raster/surface.h"

namespace {

using quorvantis::color::ColorMode;
using quorvantis::color::PixelFormat;
using quorvantis::color::SampleType;
using quorvantis::raster::Rect;
using quorvantis::raster::Surface;

constexpr std::int32_t kSurfaceWidth = 7680, kSurfaceHeight = 4320;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr std::int64_t kSurfaceBytes = std::int64_t{kSurfaceWidth} * kSurfaceHeight * 4;
constexpr Rect kWhole{0, 0, kSurfaceWidth, kSurfaceHeight};

// Limits the pool to the benchmark's argument while it lives.
struct SurfaceBenchThreads {
  explicit SurfaceBenchThreads(const benchmark::State& state)
      : limit(state.range(0) == 0 ? quorvantis::base::par::thread_count() : static_cast<std::size_t>(state.range(0))) {
  }
  quorvantis::base::par::ThreadLimit limit;
};

// One memcpy of `bytes` on one thread between two buffers already paged
// in: the median of five, measured once per size.
double surface_bench_memcpy_seconds(std::size_t bytes) {
  static std::map<std::size_t, double> known;
  if (auto it = known.find(bytes); it != known.end()) return it->second;
  std::vector<std::uint8_t> src(bytes, 1), dst(bytes, 0);
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return known[bytes] = times[2];
}

// Set up just before the timed loop: when the loop ends, reports the
// memcpy of the bytes the operation writes ("memcpy_ms") and the time of
// one iteration over it ("vs_memcpy"; the aim is at most 1.5).
class VsMemcpy {
 public:
  VsMemcpy(benchmark::State& state, std::int64_t bytes_written)
      : state_(state), bytes_(static_cast<std::size_t>(bytes_written)) {}
  VsMemcpy(const VsMemcpy&) = delete;
  VsMemcpy& operator=(const VsMemcpy&) = delete;
  ~VsMemcpy() {
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() /
                        static_cast<double>(std::max<benchmark::IterationCount>(state_.iterations(), 1));
    const double reference = surface_bench_memcpy_seconds(bytes_);
    state_.counters["memcpy_ms"] = reference * 1e3;
    state_.counters["vs_memcpy"] = ours / reference;
  }

 private:
  benchmark::State& state_;
  std::size_t bytes_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void report_region_rates(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kSurfaceBytes);
  // One float per stored byte of an 8-bit surface.
  state.counters["buffer_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(kSurfaceBytes) * sizeof(float),
                         benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

// A surface whose tiles nobody else holds, filled with a varied pattern.
Surface make_surface() {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kSurfaceBytes));
  std::uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return Surface::from_interleaved(kRgba8, kWhole, bytes);
}

const Surface& shared_surface() {
  static const Surface s = make_surface();
  return s;
}

// Tile-aligned bands of 256 rows, the way the compositor and filters walk a
// surface; one band buffer is reused for all bands.
void BM_RegionReadBands(benchmark::State& state) {
  const SurfaceBenchThreads threads(state);
  const Surface& s = shared_surface();
  std::vector<float> band;
  const VsMemcpy vs(state, kSurfaceBytes * 4);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < kSurfaceHeight; y += 256) {
      (void)s.read_region_into(Rect{0, y, kSurfaceWidth, std::min(y + 256, kSurfaceHeight)}, band);
      benchmark::DoNotOptimize(band.data());
    }
  }
  report_region_rates(state);
}
BENCHMARK(BM_RegionReadBands)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The whole surface into one reused 530 MB float buffer.
void BM_RegionReadWhole(benchmark::State& state) {
  const SurfaceBenchThreads threads(state);
  const Surface& s = shared_surface();
  std::vector<float> all;
  (void)s.read_region_into(kWhole, all);  // page the buffer in outside the timing
  const VsMemcpy vs(state, kSurfaceBytes * 4);
  for (auto _ : state) {
    (void)s.read_region_into(kWhole, all);
    benchmark::DoNotOptimize(all.data());
  }
  report_region_rates(state);
}
BENCHMARK(BM_RegionReadWhole)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RegionWriteBands(benchmark::State& state) {
  const SurfaceBenchThreads threads(state);
  Surface s = make_surface();
  std::vector<float> band;
  (void)s.read_region_into(Rect{0, 256, kSurfaceWidth, 512}, band);
  const VsMemcpy vs(state, kSurfaceBytes);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < kSurfaceHeight; y += 256) {
      const std::int32_t y1 = std::min(y + 256, kSurfaceHeight);
      const std::size_t n = static_cast<std::size_t>(kSurfaceWidth) * static_cast<std::size_t>(y1 - y) * 4;
      s.write_region(Rect{0, y, kSurfaceWidth, y1}, std::span<const float>(band.data(), n));
    }
    benchmark::ClobberMemory();
  }
  report_region_rates(state);
}
BENCHMARK(BM_RegionWriteBands)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RegionWriteWhole(benchmark::State& state) {
  const SurfaceBenchThreads threads(state);
  Surface s = make_surface();
  std::vector<float> all = s.read_region(kWhole).value();
  const VsMemcpy vs(state, kSurfaceBytes);
  for (auto _ : state) {
    s.write_region(kWhole, all);
    benchmark::ClobberMemory();
  }
  report_region_rates(state);
}
BENCHMARK(BM_RegionWriteWhole)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Results are new memory: the first rounds pay the kernel for fresh pages
// (very dear in some VMs), later ones reuse what the allocator kept, as a
// running editor does. A longer run reports the steady state.
constexpr double kSteadyTime = 3.0;

void BM_ConvertRgba8ToRgba16(benchmark::State& state) {
  const SurfaceBenchThreads threads(state);
  const Surface& s = shared_surface();
  const PixelFormat target{ColorMode::Rgb, SampleType::U16, true};
  const VsMemcpy vs(state, kSurfaceBytes * 2);
  for (auto _ : state) {
    Surface out = s.convert(target);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * kSurfaceBytes);
}
BENCHMARK(BM_ConvertRgba8ToRgba16)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(kSteadyTime);

void BM_ConvertRgba8ToGray8(benchmark::State& state) {
  const SurfaceBenchThreads threads(state);
  const Surface& s = shared_surface();
  const PixelFormat target{ColorMode::Grayscale, SampleType::U8, false};
  const VsMemcpy vs(state, kSurfaceBytes / 4);
  for (auto _ : state) {
    Surface out = s.convert(target);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * kSurfaceBytes);
}
BENCHMARK(BM_ConvertRgba8ToGray8)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(kSteadyTime);

void BM_Clone(benchmark::State& state) {
  const Surface& s = shared_surface();
  for (auto _ : state) {
    Surface copy = s;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * kSurfaceBytes);
}
BENCHMARK(BM_Clone)->Unit(benchmark::kMicrosecond);

void BM_ToInterleavedWhole(benchmark::State& state) {
  const SurfaceBenchThreads threads(state);
  const Surface& s = shared_surface();
  const VsMemcpy vs(state, kSurfaceBytes);
  for (auto _ : state) {
    auto bytes = s.to_interleaved(kWhole);
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(state.iterations() * kSurfaceBytes);
}
BENCHMARK(BM_ToInterleavedWhole)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(kSteadyTime);

// The yardstick: the surface's bytes times the argument copied on one
// thread between two buffers that are already paged in.
void BM_Memcpy(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(kSurfaceBytes * state.range(0));
  std::vector<std::uint8_t> src(bytes, 1), dst(src.size(), 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
