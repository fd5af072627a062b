// Camera RAW: decoding and developing a 24 MP synthetic DNG (14-bit, packed
// uncompressed strips or lossless JPEG tiles), stage by stage, on 1 thread,
// 4 threads and every hardware thread. The comparison with LibRaw's
// dcraw_emu and unprocessed_raw on the same files is bench/peers/raw_peer.sh.

#include <benchmark/benchmark.h>

#include <thread>

#include "peers/raw_scene.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raw/develop.h"
#include "quorvantis/raw/dng.h"

namespace {

namespace qr = quorvantis::raw;
namespace par = quorvantis::base::par;
using raw_scene::Storage;

const rawtest::Bytes& file(Storage s) {
  static const rawtest::Bytes uncompressed = raw_scene::dng(Storage::Uncompressed);
  static const rawtest::Bytes lj92 = raw_scene::dng(Storage::Lj92Tiles);
  return s == Storage::Uncompressed ? uncompressed : lj92;
}

const qr::sensor::Sensor& sensor_record() {
  static const qr::sensor::Sensor s = *qr::dng::decode(rawtest::view(file(Storage::Lj92Tiles)), {});
  return s;
}

qr::develop::DevelopOptions ahd() { return qr::develop::DevelopOptions{}; }

const qr::develop::Plan& plan() {
  static const qr::develop::Plan p = *qr::develop::plan(sensor_record(), ahd());
  return p;
}

void threads_args(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(4);
  if (unsigned n = std::thread::hardware_concurrency(); n > 4) b->Arg(n);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_RawDecode(benchmark::State& state, Storage storage) {
  const rawtest::Bytes& bytes = file(storage);
  par::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto s = qr::dng::decode(rawtest::view(bytes), {});
    benchmark::DoNotOptimize(s->data.data());
  }
  state.SetLabel(raw_scene::name(storage));
}
BENCHMARK_CAPTURE(BM_RawDecode, uncompressed, Storage::Uncompressed)->Apply(threads_args);
BENCHMARK_CAPTURE(BM_RawDecode, lj92, Storage::Lj92Tiles)->Apply(threads_args);

void BM_RawFill(benchmark::State& state) {
  const auto& p = plan();
  par::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto padded = qr::develop::fill_mosaic(sensor_record(), p);
    benchmark::DoNotOptimize(padded.data.data());
  }
}
BENCHMARK(BM_RawFill)->Apply(threads_args);

void BM_RawDemosaic(benchmark::State& state, qr::demosaic::DemosaicMethod method) {
  static const qr::demosaic::Padded padded = qr::develop::fill_mosaic(sensor_record(), plan());
  const auto phase = sensor_record().cfa->phase(0, 0);
  par::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto rgb = qr::demosaic::demosaic(padded, phase, method, plan().camera);
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK_CAPTURE(BM_RawDemosaic, ahd, qr::demosaic::DemosaicMethod::Ahd)->Apply(threads_args);
BENCHMARK_CAPTURE(BM_RawDemosaic, mhc, qr::demosaic::DemosaicMethod::Mhc)->Apply(threads_args);
BENCHMARK_CAPTURE(BM_RawDemosaic, bilinear, qr::demosaic::DemosaicMethod::Bilinear)->Apply(threads_args);

void BM_RawOutput(benchmark::State& state) {
  static const std::vector<float> working = [] {
    auto padded = qr::develop::fill_mosaic(sensor_record(), plan());
    return qr::demosaic::demosaic(padded, sensor_record().cfa->phase(0, 0), qr::demosaic::DemosaicMethod::Bilinear, plan().camera);
  }();
  const qr::develop::GammaLut lut = qr::develop::GammaLut::with_curve({});
  par::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto px = qr::develop::output(working, raw_scene::kWidth, plan(), lut);
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_RawOutput)->Apply(threads_args);

// Everything the import does after reading the file: decode and develop with AHD.
void BM_RawDecodeDevelopAhd(benchmark::State& state) {
  const rawtest::Bytes& bytes = file(Storage::Lj92Tiles);
  par::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto s = qr::dng::decode(rawtest::view(bytes), {});
    auto d = qr::develop::develop_sensor(*s, ahd());
    benchmark::DoNotOptimize(d->pixels.data());
  }
}
BENCHMARK(BM_RawDecodeDevelopAhd)->Apply(threads_args);

}  // namespace
