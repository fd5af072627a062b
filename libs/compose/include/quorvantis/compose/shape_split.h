#pragma once
// A shape layer's fill and stroke as two separate images, for compositing
// steps that treat them apart (clipped layers clip to the fill only; layer
// styles see the stroke as part of the shape). The pairs are kept in a
// small process-wide cache (at most 32 entries, least recently used out
// first) since every tile and every frame asks for the same shape.
//
// When the shape carries a stored rendering, the stroke part is corrected
// so that stroke over fill reproduces that rendering wherever the fill is
// not opaque.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "quorvantis/color/convert.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/shape.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::compose::shape_split {

inline constexpr std::size_t kMaxEntries = 32;

// (fill part, stroke part) over `rect`, both {Rgb, `sample`, alpha}; none
// when the shape has no stroke. CMYK paint colours and a CMYK stored
// rendering convert through `cmyk`, whose profile is part of the key.
std::optional<std::pair<raster::Surface, raster::Surface>> split(const doc::vector::ShapeLayer& shape,
                                                                 const geom::Rect& rect, color::SampleType sample,
                                                                 const color::convert::CmykSpace* cmyk = nullptr);

namespace testing {
std::size_t entries();
// Splits rendered (cache misses) since the process started.
std::uint64_t renders();
}  // namespace testing

}  // namespace quorvantis::compose::shape_split
