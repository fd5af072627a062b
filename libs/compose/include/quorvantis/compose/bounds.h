#pragma once
// Where a layer can change pixels, so that work outside that area is
// skipped: the rectangle its content covers, the rectangle it can change
// when composited, whether it leaves a rectangle alone, whether it hides
// everything below it, and whether a change to it reaches pixels outside its
// own bounds. All of them are pure and total; the empty rectangle is
// (0, 0, 0, 0).

#include <functional>
#include <optional>

#include "quorvantis/color/format.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::compose {

using geom::Rect;

// The rectangle the layer's content covers, before effects; `clip` stands
// for a content that covers everything (fill layers, and layers that act
// over their whole area).
Rect layer_bounds(const doc::Layer& layer, const Rect& clip);
// Every pixel outside the stored content is transparent.
bool transparent_outside(const doc::Layer& layer);
// What the layer can change when composited, effects included, within the
// canvas; none means anywhere.
std::optional<Rect> composite_bounds(const doc::Layer& layer, const Rect& canvas);
// The layer leaves `rect` unchanged.
bool empty_in(const doc::Layer& layer, const Rect& rect);
// The layer hides everything below it in a document of `mode`.
bool occludes_below(const doc::Layer& layer, color::ColorMode mode);

namespace change_bounds {
// A change to the layer can change pixels outside its own bounds (an
// unclipped adjustment, or a pass-through group holding one).
bool reaches_below(const doc::Layer& layer);
}  // namespace change_bounds

namespace bounds {
// Surface::content_bounds with the per-tile boxes kept in a process-wide
// cache, so an unchanged tile is scanned once. Tiles are scanned outside
// the cache's lock: concurrent callers wait for each other's look-ups only.
Rect content_bounds(const raster::Surface& surface);

namespace testing {
std::size_t cache_entries();
// Tiles scanned since the process started.
std::uint64_t scans();
// Called before every tile scan, outside the cache's lock; empty: none.
void set_before_scan(std::function<void()> hook);
}  // namespace testing
}  // namespace bounds

}  // namespace quorvantis::compose
