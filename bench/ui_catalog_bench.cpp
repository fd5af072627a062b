// The French catalogue is parsed in one pass on the first French lookup, in
// the frame that first draws French: here that first lookup on a fresh
// language record (parse of the whole table, then one hash lookup), beside a
// plain read of the same bytes (a copy and a count of its lines), so the
// parser's cost over merely touching the bytes shows directly.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "quorvantis/ui/i18n.h"

namespace quorvantis::ui {
namespace {

std::string_view french_table() { return i18n::Lang::from_code("fr")->info().tsv; }

void BM_FrenchFirstLookup(benchmark::State& state) {
  const std::string_view tsv = french_table();
  std::size_t rows = 0;
  for (auto _ : state) {
    const i18n::LangInfo fresh{"fr", "Fran\xC3\xA7" "ais", tsv, i18n::plural_fr};
    const i18n::Lang lang(fresh);
    benchmark::DoNotOptimize(i18n::tr_id(lang, "file.open", "Open\xE2\x80\xA6").data());
    rows = lang.catalog().plain_map.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tsv.size()));
  state.counters["plain rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FrenchFirstLookup)->Unit(benchmark::kMicrosecond);

void BM_FrenchTablePlainRead(benchmark::State& state) {
  const std::string_view tsv = french_table();
  for (auto _ : state) {
    std::string copy(tsv);
    benchmark::DoNotOptimize(copy.data());
    benchmark::DoNotOptimize(std::count(copy.begin(), copy.end(), '\n'));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tsv.size()));
}
BENCHMARK(BM_FrenchTablePlainRead)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvantis::ui
