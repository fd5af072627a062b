// Content naming while saving: BLAKE3 of one 8-bit RGBA tile (256 KiB, the
// unit the bundle writer hashes most), of a 64 KiB blob and of a 64 MiB
// block, which is hashed as parallel subtrees. Rates are input bytes per
// second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "quorvantis/format/blake3.h"

namespace {

void BM_Blake3(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  for (auto _ : state) benchmark::DoNotOptimize(quorvantis::format::blake3(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Blake3)->Arg(64 << 10)->Arg(256 << 10)->Arg(64 << 20)->UseRealTime();

}  // namespace
