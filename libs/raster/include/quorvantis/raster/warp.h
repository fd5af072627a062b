#pragma once
// Resampling a surface through a 3 x 3 affine matrix, by inverse mapping
// per target pixel. Only the target tiles that the mapped source region can
// reach are computed, so a thin strip turned by 45 degrees costs its own
// area, not that of its bounding box. Tiles are computed on the worker pool
// and written on the calling thread; the source is only read.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quorvantis/raster/surface.h"

namespace quorvantis::raster {

enum class Interp : std::uint8_t { Nearest = 0, Bilinear = 1, Bicubic = 2 };

// "nearest" and "nearestNeighbor" give nearest, "bilinear" bilinear, any
// other text bicubic.
Interp interp_from_text(std::string_view text);

// Row-major, acting on column vectors (x, y, 1).
using Matrix3 = std::array<double, 9>;

// `region` of `source` moved through `forward` (source to target positions)
// into a new surface of the same format and default pixel. Colour is
// interpolated premultiplied by alpha; samples outside `region` read the
// default pixel. A matrix that cannot be inverted gives an empty surface.
Surface warp_surface(const Surface& source, const Rect& region, const Matrix3& forward, Interp interp);

}  // namespace quorvantis::raster
