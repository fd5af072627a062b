// Content naming while saving: BLAKE3 of a 64 KiB blob, of one 8-bit RGBA
// tile (256 KiB, the unit the bundle writer hashes most) and of a 64 MiB
// block, through each compression kernel the processor has (0 portable,
// 1 SSE4.1, 2 AVX2, 3 AVX2 with the AVX-512VL rotates). Rates are input bytes per second.
//
// BM_Blake3VsB3sum/threads/kernel hashes 256 MiB on 1 and on 8 threads,
// through the portable kernel (0) and the one blake3 picks (9), beside the
// reference tool `b3sum --no-mmap --num-threads N` on a file of the same bytes
// (read from the page cache); "vs_b3sum" is our time over its time, the
// median of three runs of the tool. Skipped when b3sum is not installed.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorvantis/base/par.h"
#include "quorvantis/format/blake3.h"

namespace {

using quorvantis::format::Blake3Kernel;

std::vector<std::uint8_t> blake3_bench_bytes(std::size_t n) {
  std::vector<std::uint8_t> data(n);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  return data;
}

void BM_Blake3(benchmark::State& state) {
  const auto kernel = static_cast<Blake3Kernel>(state.range(0));
  if (!quorvantis::format::blake3_kernel_available(kernel)) {
    state.SkipWithError("kernel not supported by this processor");
    return;
  }
  const auto data = blake3_bench_bytes(static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(quorvantis::format::blake3_with(data, kernel));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_Blake3)->ArgsProduct({{0, 1, 2, 3}, {64 << 10, 256 << 10, 64 << 20}})->UseRealTime();

void BM_Blake3VsB3sum(benchmark::State& state) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) {
    state.SkipWithError("b3sum is not installed");
    return;
  }
  const auto threads = static_cast<std::size_t>(state.range(0));
  const auto kernel = state.range(1) == 9 ? quorvantis::format::blake3_best_kernel()
                                          : static_cast<Blake3Kernel>(state.range(1));
  const auto data = blake3_bench_bytes(std::size_t{256} << 20);
  const auto file = std::filesystem::temp_directory_path() / ("qv_blake3_bench_" + std::to_string(::getpid()));
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  const std::string command =
      "b3sum --no-mmap --num-threads " + std::to_string(threads) + " '" + file.string() + "' >/dev/null";
  std::vector<double> tool;
  for (int run = 0; run < 4; ++run) {  // the first run only warms the page cache
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::filesystem::remove(file);
      state.SkipWithError("b3sum failed");
      return;
    }
    if (run > 0) tool.push_back(std::chrono::duration<double>(end - start).count());
  }
  std::filesystem::remove(file);
  std::sort(tool.begin(), tool.end());

  quorvantis::base::par::ThreadLimit limit(threads);
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(quorvantis::format::blake3_with(data, kernel));
    const auto end = std::chrono::steady_clock::now();
    const double t = std::chrono::duration<double>(end - start).count();
    ours += t;
    state.SetIterationTime(t);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["b3sum_ms"] = tool[1] * 1e3;
  state.counters["vs_b3sum"] = ours / static_cast<double>(state.iterations()) / tool[1];
}
BENCHMARK(BM_Blake3VsB3sum)->ArgsProduct({{1, 8}, {0, 9}})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
