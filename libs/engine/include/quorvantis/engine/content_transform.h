#pragma once
// How a layer's content follows a transform: the outline of a shape layer,
// the placement of a smart object, and the bounds a free transform of a
// layer acts on. Everything works in place on layers the caller has copied
// for editing and records no history.

#include <cstdint>

#include "quorvantis/doc/document.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::engine::content_transform {

// Maps the shape's outline; a live shape stays live while the transform
// keeps it a shape of its kind (positive scales and moves; flips and
// quarter turns for rectangles with equal radii, ellipses and lines) and is
// dropped otherwise. The kept PSD data no longer matches and is dropped.
// The cached rendering is left for the caller to renew.
void transform_shape(doc::vector::ShapeLayer& shape, const geom::Affine& m);

// Composes `m` after the placement; coefficients within 1e-9 of an integer
// become that integer, so whole-pixel moves stay exact.
void transform_placement(doc::SmartObject& smart, const geom::Affine& m);

// Moves the placement, the cached rendering and the filter mask by whole
// pixels.
void shift_smart(doc::SmartObject& smart, std::int32_t dx, std::int32_t dy);

// What a free transform of the layer acts on: the union over a group's
// children, else the bounds of its pixels, rendering or outline, else of its
// layer mask; may be empty.
geom::Rect transform_bounds(const doc::Document& document, const doc::Layer& layer);

}  // namespace quorvantis::engine::content_transform
