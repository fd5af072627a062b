#pragma once
// Colour changes applied straight to pixel surfaces: filling with a colour,
// clearing, adjusting in place, computing adjusted samples, and moving every
// pixel of a surface for the lossless canvas turns.
//
// A coverage surface, when given, weighs each pixel by the first channel of
// its own pixel at the same place (its default pixel where it has no tile);
// without one every pixel is fully covered. These routines never fail and
// touch only the surface they are given, from any thread.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "quorvantis/color/format.h"
#include "quorvantis/doc/adjust.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine::pixels {

using Rgba = std::array<float, 4>;

// Paints `color` over the rectangle, weighted by coverage; with
// `keep_alpha` every pixel keeps its alpha (only its colour moves towards
// the paint).
void fill_surface(raster::Surface& surface, const geom::Rect& rect, const Rgba& color,
                  const raster::Surface* coverage, bool keep_alpha);

// Scales alpha by (1 - coverage); a pixel left without alpha loses its
// colour too. A surface without alpha is left alone. Prunes afterwards.
void clear_surface(raster::Surface& surface, const geom::Rect& rect, const raster::Surface* coverage);

// The rectangle's samples with the adjustment applied, blended towards the
// originals by coverage, in the surface's own layout.
std::vector<float> adjusted(const raster::Surface& surface, const geom::Rect& rect,
                            const doc::adjust::Adjustment& adjustment, const raster::Surface* coverage,
                            color::ColorMode mode);

// Adjusts the stored content in place; the default pixel and absent tiles
// stay as they are.
void adjust_surface(raster::Surface& surface, const doc::adjust::Adjustment& adjustment,
                    const raster::Surface* coverage, color::ColorMode mode);

// The five lossless canvas turns of a width x height canvas.
enum class Turn : std::uint8_t { FlipHorizontal, FlipVertical, Rotate180, Rotate90Cw, Rotate90Ccw };

// Where each pixel of the old canvas goes: flips and half turns keep the
// canvas, quarter turns swap its sides. Applies to pixels outside the
// canvas too (x = -10 flips to width + 9).
struct PixelMap {
  Turn turn = Turn::FlipHorizontal;
  std::int32_t width = 0;
  std::int32_t height = 0;

  std::pair<std::int64_t, std::int64_t> apply(std::int64_t x, std::int64_t y) const;
  // The image of a non-empty rectangle of pixels.
  geom::Rect apply(const geom::Rect& rect) const;
};

// A new surface of the same format and default pixel holding every pixel of
// the content bounds at its mapped place; tiles outside the mapped content
// stay absent.
raster::Surface remap_surface(const raster::Surface& surface, const PixelMap& map);

}  // namespace quorvantis::engine::pixels
