#pragma once
// A layer's mask values over a rectangle (its pixel mask times its vector
// mask), and the combined masks of feathered masks: computed once for a
// whole region as a one-channel float surface and kept in a process-wide
// cache (at most 64 entries and 512 MiB), so render tiles read them
// instead of blurring again.
//
// The cache lock is held only for lookups, pending-fill bookkeeping and
// stores; a fill runs on the thread of the first caller that misses, while
// concurrent callers of the same key wait for it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorvantis/compose/context.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::compose {

// One coverage per pixel of `rect` (1 shown, 0 hidden), rows from the top;
// nothing when the layer has neither mask. Feathered masks come from the
// combined-mask cache over the render's canvas.
std::optional<std::vector<float>> mask_vals(const doc::Layer& layer, const Rect& rect, const Ctx& ctx,
                                            Keying keying = Keying::Identity);

namespace masks {

inline constexpr std::size_t kMaxEntries = 64;
inline constexpr std::uint64_t kMaxBytes = 536'870'912;

// The layer's combined mask over `region` (Grayscale F32 without alpha,
// tiles only where it can differ from its default pixel); nothing unless
// the vector mask is enabled or the pixel mask is enabled and feathered,
// or when the region is too large for the memory available.
std::optional<raster::Surface> combined_mask(const doc::Layer& layer, const Rect& region);

// Three box passes along every row, then along every column, approximating
// a Gaussian of standard deviation `sigma` in place; edge samples repeat.
// Values are unchanged below a radius of 1 (sigma below about 0.866).
void gaussian(std::span<float> values, std::uint32_t width, std::uint32_t height, float sigma);

std::uint64_t cache_bytes();
// Empties the cache and returns the bytes it held; fills in progress are
// delivered to their callers but not stored.
std::uint64_t purge_cache();

namespace testing {
// Combined masks computed since the process started.
std::uint64_t fills();
std::size_t entries();
// Lowers the limits (for tests of eviction); reset_limits restores them.
void set_limits(std::size_t max_entries, std::uint64_t max_bytes);
void reset_limits();
}  // namespace testing

}  // namespace masks
}  // namespace quorvantis::compose
