#pragma once
// The one road by which a FilterParams value runs over a Surface: the
// affected rectangle is cut into square tiles, each read with the filter's
// reach around it (or the whole source read once), computed by the kernel
// dispatch in parallel batches on the shared pool, mixed with an optional
// selection and written into a copy-on-write copy of the source.
//
// Three filters take a route of their own: Gaussian Blur above sigma 4 and
// Box Blur from radius 5 run as box passes over vertical bands of the whole
// target; long Motion Blurs run by fast convolution over blocks when that
// pays (falling back to tiles otherwise); Shape Blur prepares its shape once
// and shares it with every tile.
//
// Memory: a batch holds as many tiles as fit in 256 MiB by what a tile
// really holds (its halo image, the kernel's tables, its result), at most
// one per pool thread and at least one; bands and transform blocks are sized
// by the same budget. Results never depend on the batch size or the thread
// count.
//
// Outcomes: the new surface; Cancelled only when `cancelled` answered true
// at one of its checks (no partial result is left); a failure with a message
// when the run could not be computed (a tile of the wrong length, a filter
// whose kernel computes nothing, a read refused for lack of memory). The
// source is never modified; unchanged tiles stay shared with it. Progress
// rises to 0.98 while working and reaches 1 when the result is complete.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "quorvantis/algo/error.h"
#include "quorvantis/algo/image.h"
#include "quorvantis/algo/params.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::algo {

using FilterResult = std::expected<raster::Surface, FilterError>;

// Bytes one batch of tiles, one band of the box route, may hold.
inline constexpr std::uint64_t kBatchBudget = 268'435'456;

// How a run was computed.
enum class Route : std::uint8_t { General, Box, Fft };

// What a run reports of itself, for tests and diagnostics: the route that
// produced the result and, before each batch of the general route, its
// tiles and the bytes they hold together.
struct BatchInfo {
  std::size_t tiles = 0;
  std::uint64_t bytes = 0;
};
struct RunTrace {
  std::function<void(Route)> route;
  std::function<void(const BatchInfo&)> batch;
};

// The whole region, no clip, never cancelled.
FilterResult apply(const raster::Surface& src, const FilterParams& params, const Rect& region, const Rect& bounds,
                   const raster::Surface* selection);
// area ∩ clip (the zero rectangle when they do not meet), the source ending
// at the clip's border.
FilterResult apply_in(const raster::Surface& src, const FilterParams& params, const Rect& area, const Rect& bounds,
                      const raster::Surface* selection, const Rect& clip);
FilterResult apply_in_with(const raster::Surface& src, const FilterParams& params, const Rect& area, const Rect& bounds,
                           const raster::Surface* selection, const Rect& clip, const FilterHooks& hooks);
// With the caller's tile edge; an unchanged copy of src should a
// cancellation ever be reported.
FilterResult apply_tiled(const raster::Surface& src, const FilterParams& params, const Rect& region, const Rect& bounds,
                         const raster::Surface* selection, std::int32_t tile_edge, const std::optional<Rect>& clip);
// The driver.
FilterResult apply_tiled_with(const raster::Surface& src, const FilterParams& params, const Rect& region,
                              const Rect& bounds, const raster::Surface* selection, std::int32_t tile_edge,
                              const std::optional<Rect>& clip, const FilterHooks& hooks,
                              const RunTrace* trace = nullptr);

// The rectangle a run over `area` may change: bounds for whole-source
// filters, else the area grown by the reach; cut by the clip.
Rect output_area(const FilterParams& params, const Rect& area, const Rect& bounds, const std::optional<Rect>& clip);

// Blends computed samples of `rect` in place by the selection's first
// channel (clamped to 0..1) with the unfiltered pixels of `unfiltered`
// (positions outside it count as 0).
void mix_selection(std::span<float> samples, const Rect& rect, const raster::Surface& selection,
                   const image::Image& unfiltered);

// The reach of a run: FilterParams::halo, with Relight's taken from the
// size of `bounds`.
Reach run_reach(const FilterParams& params, const Rect& bounds);
// The tile edge the entry points use for a reach: 256 for whole-source
// filters, else 2 x halo rounded up to a multiple of 64, within 256..2048.
std::int32_t tile_edge_for(const Reach& reach);
// The route a run tries first (the transform route may fall back to tiles).
Route first_route(const FilterParams& params);

// The square tiles of side `edge` covering `region`, row by row.
std::vector<Rect> tiles_of(const Rect& region, std::int32_t edge);

}  // namespace quorvantis::algo
