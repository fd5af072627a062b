#pragma once
// The shape every pixel operation of this library has:
//
//   op_with(dst, src, params, region, hooks) -> std::expected<void, OpError>
//
// dst over `region` becomes the result; dst outside it keeps its pixels.
// Pixels of src outside the region take no part (they read as 0 where the
// operation looks beyond the region). Operations read from many pool threads
// at once and write dst from the calling thread only; they build the result
// on a copy of dst, which shares its tiles, so dst and src may be the same
// surface and a stopped operation leaves dst as it was. Afterwards dst holds
// no tile that is all default pixels.
//
// Each polls hooks.cancelled once per row or band of rows and reports
// growing progress from the calling thread (interrupt.h).

#include <variant>

#include "quorvantis/base/memory.h"
#include "quorvantis/raster/interrupt.h"

namespace quorvantis::raster {

// Why an operation stopped: its check asked it to, or its buffers would not
// fit in the memory available.
using OpError = std::variant<interrupt::Cancelled, base::MemoryShortage>;

}  // namespace quorvantis::raster
