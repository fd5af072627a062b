// The canvas table of each proof preset and of the 32-bit preview
// (display_lut_with at n = 33, 35,937 entries) for an sRGB document shown
// on the sRGB monitor. Reported per kind; there is no peer.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/proof_sim.h"
#include "quorvantis/engine/session.h"

// A named namespace: the benchmarks are built as one unity file.
namespace proof_sim_bench {

using namespace quorvantis;
using namespace quorvantis::engine;

void BM_DisplayLutWith(benchmark::State& state, std::optional<proof_sim::ProofKind> kind) {
  Session s;
  s.add_document(doc::Document::create("bench", 64, 64, color::ColorMode::Rgb, kind ? color::SampleType::U8
                                                                                      : color::SampleType::F32),
                 std::nullopt);
  const doc::Document& d = *s.active_state()->document();
  if (kind) {
    (void)proof_sim::set_kind(s, nlohmann::json::object(), *kind);
  } else {
    (void)proof_sim::preview_32(s, nlohmann::json{{"exposure", 1.0}, {"gamma", 1.2}});
  }
  for (auto _ : state) {
    auto lut = proof_sim::display_lut_with(s.color, d, 33, true, std::nullopt);
    benchmark::DoNotOptimize(lut);
  }
  state.counters["entries/s"] = benchmark::Counter(33.0 * 33 * 33, benchmark::Counter::kIsIterationInvariantRate);
}

using V = proof_sim::ProofVariant;
BENCHMARK_CAPTURE(BM_DisplayLutWith, working_black_plate, proof_sim::ProofKind{V::WorkingPlate, 3})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DisplayLutWith, working_cmy_plate, proof_sim::ProofKind{V::WorkingCmyPlate, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DisplayLutWith, legacy_macintosh_rgb, proof_sim::ProofKind{V::LegacyMacintoshRgb, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DisplayLutWith, protanopia, proof_sim::ProofKind{V::ColorBlindnessProtanopia, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DisplayLutWith, deuteranopia, proof_sim::ProofKind{V::ColorBlindnessDeuteranopia, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DisplayLutWith, preview_32, std::nullopt)->Unit(benchmark::kMillisecond);

}  // namespace proof_sim_bench
