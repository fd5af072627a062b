#pragma once
// Colour decontamination of a cut-out's edge: the colour of semi-matted
// pixels is pulled towards the colour of the nearby fully matted interior,
// removing the halo of the old background. Works on a copy; any thread.

#include <cstdint>
#include <span>

#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::algo::matting {

// `matte` holds one value (0..255) per pixel of `rect`, rows from the top;
// pixels outside `rect` count as unmatted. The radius is rounded up and
// raised to at least 3; the amount (percent) is clamped to 0..100. Only
// colour channels of pixels whose matte lies strictly between 0.02 and
// 0.98 change; alpha never does. A matte of the wrong length changes nothing.
raster::Surface decontaminate(const raster::Surface& surface, const geom::Rect& rect,
                              std::span<const std::uint8_t> matte, float radius, float amount);

}  // namespace quorvantis::algo::matting
