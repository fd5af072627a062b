#pragma once
// Damaged bundles: every load of a truncated or bit-flipped bundle must
// come back, as a document or (almost always) an error. Shared by the unit
// test, the stress test and the AddressSanitizer run of the fuzz tree.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quorvantis/format/bundle.h"
#include "quorvantis/format/zip.h"

namespace qv_store {

struct DamageReport {
  std::size_t loads = 0;
  std::size_t refused = 0;
};

// Loads `truncations` prefixes of the bundle spread over its length (placed
// differently for each seed), every one of the last 64 bytes (where the end
// record lies), then `flips` copies with one bit flipped at pseudo-random
// places.
inline DamageReport damage_loop(const std::vector<std::uint8_t>& bundle, std::size_t truncations, std::size_t flips,
                                std::uint32_t seed) {
  using namespace quorvantis;
  DamageReport report;
  auto load = [&](std::span<const std::uint8_t> bytes) {
    auto d = format::load_from_bytes_with(bytes, format::LoadOptions{});
    ++report.loads;
    if (!d) ++report.refused;
  };
  const std::size_t n = bundle.size();
  const std::size_t phase = seed % n;
  for (std::size_t i = 0; i < truncations; ++i) load(std::span(bundle).first((n * i + phase) / truncations));
  for (std::size_t cut = n > 64 ? n - 64 : 0; cut < n; ++cut) load(std::span(bundle).first(cut));
  std::vector<std::uint8_t> copy = bundle;
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < flips; ++i) {
    state = state * 1664525u + 1013904223u;
    const std::size_t at = (std::size_t{state} * 2654435761u) % n;
    const auto bit = static_cast<std::uint8_t>(1u << (state >> 29));
    copy[at] ^= bit;
    load(copy);
    copy[at] ^= bit;
  }
  return report;
}

// Flips one bit inside the content of one entry (every other time the
// manifest, else an object) and packs the entries again with correct CRCs,
// so that the damage reaches the JSON reader, the zstd decoder and the
// content checks: `flips` times.
inline DamageReport damage_entries(const std::vector<std::uint8_t>& bundle, std::size_t flips, std::uint32_t seed) {
  using namespace quorvantis;
  DamageReport report;
  auto reader = format::zip::ZipReader::open(bundle);
  if (!reader) return report;
  std::vector<std::pair<std::string, format::Bytes>> entries;
  for (const auto& e : reader->entries()) entries.emplace_back(e.name, *reader->read(e, UINT64_MAX));
  std::uint32_t state = seed;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (std::size_t i = 0; i < flips; ++i) {
    auto& [name, data] = entries[i % 2 == 0 ? 0 : next() % entries.size()];
    if (data.empty()) continue;
    const std::size_t at = next() % data.size();
    const auto bit = static_cast<std::uint8_t>(1u << (next() >> 29));
    data[at] ^= bit;
    format::zip::ZipWriter w;
    w.reserve(entries.size(), bundle.size());
    for (const auto& [n, d] : entries) (void)w.add(n, d);
    data[at] ^= bit;
    auto packed = std::move(w).finish();
    auto d = format::load_from_bytes_with(*packed, format::LoadOptions{});
    ++report.loads;
    if (!d) ++report.refused;
  }
  return report;
}

}  // namespace qv_store
