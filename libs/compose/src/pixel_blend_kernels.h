#pragma once
// Row kernels of the blend math: the mode and the render's modes are
// dispatched once per run of pixels, and each pixel gives exactly what
// pixel_blend::composite_gamma gives.

#include <cstddef>
#include <cstdint>

#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose::pixel_blend::detail {

// Composites n source pixels into n destination pixels at `opacity`, as
// blend_into_g does for one run; (x0, y) is the document position of the
// first pixel (only Dissolve reads it).
void blend_span(Px* dst, const Px* src, std::size_t n, BlendMode mode, float opacity, float gamma, std::int32_t x0,
                std::int32_t y, const RenderModes& modes);

// A clipped layer's pixels onto its base: every destination pixel with
// alpha above 0 takes the colour of composite_gamma over its colour made
// opaque, and keeps its alpha.
void atop_span(Px* dst, const Px* src, std::size_t n, BlendMode mode, float opacity, float gamma,
               const RenderModes& modes);

// An adjusted copy mixed back over the destination: t = factor x mask[i]
// (factor alone without a mask), destination RGB += t x (B - RGB) with B the
// mode's blend of the destination and the adjusted pixel; alpha untouched.
// With `skip_clear`, pixels whose t is 0 or less are passed over.
void adjust_span(Px* dst, const Px* adjusted, const float* mask, std::size_t n, BlendMode mode, float factor,
                 bool skip_clear, const RenderModes& modes);

}  // namespace quorvantis::compose::pixel_blend::detail
