#pragma once
// Carrying a document's geometry through whole-canvas changes (flips,
// quarter and free turns, image size, canvas size and crop): the document's
// own marks (paths, notes, count marks, the ruler, slices, guides), what
// layers hold as geometry rather than pixels (vector masks, style reference
// points, gradient angles, artboards, text, shape and smart-object
// placements), the exact pixel moves of the lossless turns, and renewing
// cached renderings afterwards.
//
// Continuous geometry is mapped by an Affine; pixels of the lossless turns
// by a pixels::PixelMap, so that each lands exactly on a pixel. Everything
// here works in place on a document the caller has copied for editing and
// records no history. Angles in degrees point along (cos a, -sin a): counter-
// clockwise as seen on screen.

#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/engine/pixels.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::engine::canvas_geom {

// The matrix of a lossless turn of a width x height canvas: a flip
// horizontally is (-1, 0, 0, 1, W, 0), a clockwise quarter turn
// (0, 1, -1, 0, H, 0).
geom::Affine turn_matrix(pixels::Turn turn, double width, double height);

// Moves paths and the work path, notes, count marks, the ruler, slices and
// guides. Guides survive moves, scales and quarter turns (swapping their
// lists); any other matrix removes them.
void transform_doc_marks(doc::Document& document, const geom::Affine& m);

// Moves one layer's geometry and, for a group, that of every layer inside.
// `content`: the layer's own content follows the canvas (false when the
// caller already moved it, as a free rotation does); `resolution` is the
// document's, for text layout.
void transform_layer_geometry(doc::Layer& layer, const geom::Affine& m, bool content, float resolution);

// The integer bounds of the mapped rectangle, edges rounded half away from
// zero and clamped to +-2^30; an empty rectangle comes back unchanged.
geom::Rect map_rect(const geom::Affine& m, const geom::Rect& rect);

// A gradient angle under the matrix, in (-180, 180]; unchanged when the
// direction collapses. Near-whole results snap to the whole degree.
float map_angle(const geom::Affine& m, float degrees);

// Remaps every pixel surface of the layers and of all nested groups: masks,
// fill caches, pixels, cached renderings and smart-filter masks.
void remap_pixels(std::vector<doc::Layer>& layers, const pixels::PixelMap& map);

// Re-renders cached renderings after a change of canvas size or scale:
// shapes always; with `full` also text and smart objects, which keep their
// rendering when it cannot be renewed.
void refresh(doc::Document& document, bool full);

}  // namespace quorvantis::engine::canvas_geom
