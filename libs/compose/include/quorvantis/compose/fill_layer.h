#pragma once
// Fill layers: a solid colour, a gradient or a pattern covering the whole
// canvas, limited by the layer's masks when it is composited (masks are
// applied by the caller, not here). Gradients and linked patterns are laid
// out in a frame: the canvas, narrowed to the layer's masks when they hide
// everything outside themselves.

#include <optional>
#include <span>

#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/pattern.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/effects.h"
#include "quorvantis/doc/fill.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::compose {

// The frame of the layer's fill within `canvas`. A gradient fill that is
// not aligned with the layer spans the canvas; otherwise the canvas is
// narrowed to the content of an enabled pixel mask that hides by default
// and to the box of an enabled, non-inverted vector mask (a narrowing that
// would leave nothing is skipped). Computed from bounds, never from mask
// pixels.
Rect fill_frame(const doc::Layer& layer, const Rect& canvas);

// The fill's pixels over `rect`: a solid colour with its own alpha, a
// gradient laid out in `frame`, or the pattern `patterns` finds (placed at
// its phase, plus the frame's corner when linked); transparent when the
// pattern is missing. CMYK colours convert through `cmyk`.
PixelVector render_fill(const doc::Fill& fill, const Rect& rect, const Rect& frame,
                        const pattern::PreparedPatterns& patterns, const color::convert::CmykSpace* cmyk = nullptr);

// A fill rendered outside a document render (layered exports): the frame
// with `rect` as canvas, patterns prepared afresh from `patterns`.
Buffer render_fill_content(const doc::Layer& layer, const doc::Fill& fill, const Rect& rect,
                           std::span<const doc::pattern::Pattern> patterns);

// The frame in which a gradient stroke effect of `layer` is laid out, for
// the GPU planner: the frame the effect maps record for the stroke's reach;
// none for other paints, unstyled layers or no recorded frame.
std::optional<Rect> stroke_frame(const doc::Document& document, const doc::Layer& layer,
                                 const doc::effects::StrokeFx& stroke);

}  // namespace quorvantis::compose
