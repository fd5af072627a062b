#pragma once
// Transforming layers and one-channel surfaces by a 3 x 3 matrix, for
// whole-canvas changes such as a free rotation of the canvas. Works in place
// on a document the caller has copied for editing; records no history.

#include <expected>
#include <optional>

#include "quorvantis/doc/layer.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"
#include "quorvantis/raster/warp.h"

namespace quorvantis::engine::transform_cmds {

// A mask, extra channel, quick mask or selection warped and pruned.
raster::Surface warp_gray(const raster::Surface& surface, const raster::Matrix3& matrix, raster::Interp interp);

// Composites `piece` over `target` (same format) tile by tile within the
// piece's content bounds.
void composite_over(raster::Surface& target, const raster::Surface& piece);

// Moves one layer by the matrix according to its content: pixels and
// renderings resampled, masks warped, outlines, text and placements mapped
// by `affine`; a group's layers one by one. A Background layer becomes
// "Layer 0" first; a layer with its position or all lock on is refused.
std::expected<void, EngineError> transform_layer(doc::Layer& layer, const raster::Matrix3& matrix,
                                                 const geom::Affine& affine, raster::Interp interp);

}  // namespace quorvantis::engine::transform_cmds
