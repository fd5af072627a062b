#pragma once
// Distance-based operations on coverage masks: the exact Euclidean distance
// transform and what is built on it (growing and shrinking a mask), and the
// conversion of a coverage buffer into a selection surface. Buffers are row
// major, width x height; pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine::selection {

// For every pixel the distance between pixel centres to the nearest pixel
// whose `set` byte is non-zero; 0 at set pixels, +infinity everywhere when
// none is set. `set` holds width x height bytes (a shorter buffer gives an
// empty result).
std::vector<float> edt(std::span<const std::uint8_t> set, std::size_t width, std::size_t height);

// Grows the mask by `radius` pixels: every pixel within that distance of a
// pixel covered at least half becomes fully covered; others keep their value.
std::vector<float> expand(std::span<const float> values, std::size_t width, std::size_t height, float radius);
// Shrinks the mask by `radius`: expand of the inverted mask, inverted back.
std::vector<float> contract(std::span<const float> values, std::size_t width, std::size_t height, float radius);

// The coverage of a selection (or any surface's first channel) over `rect`,
// one value per pixel; empty when `rect` is empty or does not fit in memory.
std::vector<float> mask_from_surface(const raster::Surface& surface, const geom::Rect& rect);
// An 8-bit Grayscale surface without alpha holding the coverage over `rect`
// (values clamped to 0..1), transparent-black elsewhere, pruned.
raster::Surface mask_to_surface(std::span<const float> values, const geom::Rect& rect);

}  // namespace quorvantis::engine::selection
