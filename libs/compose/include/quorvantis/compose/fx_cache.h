#pragma once
// Where built layer-style maps are kept: the render context's table, so
// every tile of a render shares one set of maps per styled layer, and the
// process-wide effect cache, which outlives renders within a byte budget
// and is evicted oldest first (by insertion; a hit does not move a key).
//
// A cache key hashes the layer's fingerprint, the maps' rectangle, the
// document's global light and, when it has any, its patterns' fingerprints;
// no pixel is read. The context keeps the key of
// each document layer it has seen, so a render computes it once per layer,
// not once per tile.
//
// Set QUORVANTIS_FX_NOCACHE (to any value) to build maps afresh for every
// request without keeping them anywhere.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "quorvantis/compose/context.h"
#include "quorvantis/compose/fx_build.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::compose {

// The maps of `layer`, an effects source (advanced::effects_source). The
// key is remembered for the render under `memo`, a layer of the rendered
// document the source was made from; without it the key is computed anew.
std::shared_ptr<const effects::FxMaps> effect_maps(const doc::Layer& layer, const Ctx& ctx,
                                                   const doc::Layer* memo = nullptr);

namespace fx_cache {

// 768 MiB at start; written by the session from its preferences, read by
// eviction without a lock.
inline std::atomic<std::uint64_t> FX_CACHE_BUDGET{805'306'368};

// The budget of the preference `performance.effectCacheMb`: at least 1 MiB.
void set_budget_mb(std::uint64_t megabytes);

// Builds the maps of every styled layer of a render before its tiles run,
// in parallel when there are several; every job works with the context's
// modes.
void prepare_effects(std::span<const StyledLayer> layers, const Ctx& ctx);

// The bytes of the maps the cache holds (filled entries only).
std::uint64_t effect_cache_bytes();
// Empties the cache and returns the bytes it held.
std::uint64_t purge_effect_cache();

// The key under which `layer`'s maps are kept for this context.
std::uint64_t cache_key(const doc::Layer& layer, const Ctx& ctx);

namespace testing {
// Maps built since the process started (cached or not).
std::uint64_t builds();
// Cache keys computed since the process started.
std::uint64_t keys();
std::size_t entries();
// Called after this thread filled an entry and before its size is counted.
void set_after_fill(std::function<void()> hook);
}  // namespace testing

}  // namespace fx_cache
}  // namespace quorvantis::compose
