// The render's table of layer-style maps and the process-wide effect cache.
//
// An entry is stored, uncounted, when first asked for and filled outside
// the cache's lock. The thread that filled it then counts its size, but
// only while the cache still holds that very entry: an entry evicted
// between being filled and being counted adds nothing, so the total is
// always the sum of what the cache holds.

#include "quorvantis/compose/fx_cache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "quorvantis/base/hash.h"
#include "quorvantis/base/lru.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/layer_identity.h"
#include "test_hook.h"

namespace quorvantis::compose {

namespace fx_cache {
namespace {

struct FxEntry {
  std::once_flag once;
  std::optional<doc::Layer> layer;  // what the maps were built from; keeps its tiles' identities alive
  std::shared_ptr<const effects::FxMaps> maps;
  std::uint64_t size = 0;
};

// Entries in the order they were first asked for (a hit does not move
// them); the budget is applied after every request.
struct Cache {
  std::mutex mutex;
  base::Lru<std::uint64_t, std::shared_ptr<FxEntry>> entries;
};

// Never destroyed, so a worker still running at exit finds it intact.
Cache& cache() {
  static Cache& c = *new Cache;
  return c;
}

std::atomic<std::uint64_t> g_builds{0};
std::atomic<std::uint64_t> g_keys{0};

detail::TestHook& after_fill() {
  static detail::TestHook& h = *new detail::TestHook;
  return h;
}

bool caching_off() { return std::getenv("QUORVANTIS_FX_NOCACHE") != nullptr; }

std::shared_ptr<const effects::FxMaps> build(const doc::Layer& layer, const Ctx& ctx, Keying keying) {
  g_builds.fetch_add(1, std::memory_order_relaxed);
  return std::make_shared<const effects::FxMaps>(build_effect_maps(layer, ctx, keying));
}

}  // namespace

void set_budget_mb(std::uint64_t megabytes) {
  constexpr std::uint64_t kMiB = 1'048'576;
  const std::uint64_t bytes = megabytes > UINT64_MAX / kMiB ? UINT64_MAX : megabytes * kMiB;
  FX_CACHE_BUDGET.store(std::max(bytes, kMiB), std::memory_order_relaxed);
}

std::uint64_t cache_key(const doc::Layer& layer, const Ctx& ctx) {
  g_keys.fetch_add(1, std::memory_order_relaxed);
  base::SipHasher13 h;
  layer_identity::layer_identity(layer, h);
  const Rect r = effect_rect(layer, ctx);
  h.write_i32(r.x0);
  h.write_i32(r.y0);
  h.write_i32(r.x1);
  h.write_i32(r.y1);
  h.write_u32(std::bit_cast<std::uint32_t>(ctx.global_light[0]));
  h.write_u32(std::bit_cast<std::uint32_t>(ctx.global_light[1]));
  // Maps can draw the document's patterns (bevel textures, pattern fills in
  // the shape), so the same layer with other patterns, or without any in a
  // lone-layer render, must not share them.
  const auto patterns = ctx.patterns ? ctx.patterns->patterns() : std::span<const doc::pattern::Pattern>{};
  if (!patterns.empty()) {
    h.write_u64(patterns.size());
    for (const doc::pattern::Pattern& p : patterns) {
      h.write_str(p.id);
      h.write_str(p.name);
      h.write_u32(p.width);
      h.write_u32(p.height);
      h.write_u64(layer_identity::surface_fp(p.surface));
    }
  }
  return h.finish();
}

void prepare_effects(std::span<const StyledLayer> layers, const Ctx& ctx) {
  if (layers.empty()) return;
  auto one = [&](const StyledLayer& s) { (void)effect_maps(s.source.get(), ctx, s.layer); };
  if (layers.size() == 1) {
    one(layers.front());
    return;
  }
  base::par::for_each_index(layers.size(), [&](std::size_t i) { one(layers[i]); });
}

std::uint64_t effect_cache_bytes() {
  std::lock_guard lock(cache().mutex);
  return cache().entries.bytes();
}

std::uint64_t purge_effect_cache() {
  Cache& c = cache();
  std::vector<std::shared_ptr<FxEntry>> dropped;  // released after the lock
  std::lock_guard lock(c.mutex);
  const std::uint64_t before = c.entries.bytes();
  dropped = c.entries.clear();
  return before;
}

namespace testing {
std::uint64_t builds() { return g_builds.load(); }
std::uint64_t keys() { return g_keys.load(); }
std::size_t entries() {
  std::lock_guard lock(cache().mutex);
  return cache().entries.size();
}
void set_after_fill(std::function<void()> fn) { after_fill().set(std::move(fn)); }
}  // namespace testing

}  // namespace fx_cache

std::shared_ptr<const effects::FxMaps> effect_maps(const doc::Layer& layer, const Ctx& ctx, const doc::Layer* memo) {
  // A source that is not the memo layer itself is a copy made for this call.
  const Keying keying = memo && memo != &layer ? Keying::Content : Keying::Identity;
  if (fx_cache::caching_off()) return fx_cache::build(layer, ctx, keying);

  std::uint64_t key = 0;
  if (const auto known = memo ? ctx.fx_maps.key_of(*memo) : std::nullopt) {
    key = *known;
  } else {
    key = fx_cache::cache_key(layer, ctx);
    if (memo) ctx.fx_maps.remember(*memo, key);
  }
  if (auto found = ctx.fx_maps.find(key)) return found;

  fx_cache::Cache& c = fx_cache::cache();
  std::shared_ptr<fx_cache::FxEntry> entry;
  {
    std::lock_guard lock(c.mutex);
    if (const auto* slot = c.entries.peek(key)) {
      entry = *slot;
    } else {
      entry = std::make_shared<fx_cache::FxEntry>();
      (void)c.entries.insert(key, entry, 0);  // the cache has no limits of its own: nothing leaves here
    }
  }
  bool filled_here = false;
  std::call_once(entry->once, [&] {
    auto maps = fx_cache::build(layer, ctx, keying);
    entry->size = maps->byte_size();
    entry->layer.emplace(layer);
    entry->maps = std::move(maps);
    filled_here = true;
  });
  if (filled_here) fx_cache::after_fill().run();
  {
    std::vector<std::shared_ptr<fx_cache::FxEntry>> evicted;  // released after the lock
    std::lock_guard lock(c.mutex);
    if (filled_here) {
      const auto* slot = c.entries.peek(key);
      if (slot && *slot == entry) c.entries.set_bytes(key, entry->size);
    }
    // Oldest first until the total fits, never the key being requested and
    // never the last entry.
    evicted = c.entries.trim(fx_cache::FX_CACHE_BUDGET.load(std::memory_order_relaxed), key);
  }
  return ctx.fx_maps.insert(key, entry->maps);
}

}  // namespace quorvantis::compose
