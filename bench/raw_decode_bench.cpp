// Camera RAW decoding alone (no development) of 24 MP synthetic vendor
// files: CR2, compressed NEF, Sony compressed ARW and RW2, on 1 thread and
// on every hardware thread. The Nikon decoder is sequential by nature; the
// RW2 and Sony decoders work in bands and should scale. The comparison with
// LibRaw's unprocessed_raw on the same files is bench/peers/raw_decode_peer.sh.

#include <benchmark/benchmark.h>

#include <map>
#include <thread>

#include "peers/raw_scene.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raw/identify.h"

namespace {

namespace qr = quorvantis::raw;
namespace par = quorvantis::base::par;
using raw_scene::Vendor;

const rawtest::Bytes& cached_file(Vendor v) {
  static std::map<Vendor, rawtest::Bytes> files;
  auto it = files.find(v);
  if (it == files.end()) it = files.emplace(v, raw_scene::vendor_file(v)).first;
  return it->second;
}

void thread_args(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (unsigned n = std::thread::hardware_concurrency(); n > 1) b->Arg(n);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_RawVendorDecode(benchmark::State& state, Vendor vendor) {
  const rawtest::Bytes& bytes = cached_file(vendor);
  par::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    auto s = qr::decode(bytes, {});
    if (!s) {
      state.SkipWithError(s.error().text().c_str());
      return;
    }
    pixels = s->width * s->height;
    benchmark::DoNotOptimize(s->data.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
  state.SetLabel(raw_scene::name(vendor));
}
BENCHMARK_CAPTURE(BM_RawVendorDecode, cr2, Vendor::Cr2)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_RawVendorDecode, nef, Vendor::Nef)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_RawVendorDecode, arw, Vendor::Arw)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_RawVendorDecode, rw2, Vendor::Rw2)->Apply(thread_args);

}  // namespace
