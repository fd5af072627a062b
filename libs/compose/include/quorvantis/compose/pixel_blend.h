#pragma once
// Putting one pixel over another: source-over with the 28 blend modes, the
// gamma-corrected variant text layers use, Lab mixing of Lab documents, the
// unclipped modes of 32-bit documents, Dissolve and the premultiplied mix
// with which masks, blend-if and knockout interpolate.
//
// Pixels are straight RGBA floats; b is the backdrop (already in the
// destination), s the source put over it. Nothing here allocates.
//
// The render's modes change the arithmetic: hdr (a 32-bit document: the
// modes that clip at 1 keep values above it) and lab_mix (a Lab document:
// Normal mixes in Lab). Callers pass the modes of the render they work for,
// RenderModes{} outside a document render.

#include <atomic>
#include <span>

#include "quorvantis/color/blend.h"
#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/render_modes.h"

namespace quorvantis::compose::pixel_blend {

using color::BlendMode;
using Rgb = color::blend::Rgb;

// The gamma text layers blend with, written by the colour settings; 1.45 at
// start. Read without a lock from any thread.
inline std::atomic<float> TEXT_GAMMA_SETTING{1.45f};

// Stores a "blendTextGamma" setting: not finite gives 1.45, anything else is
// clamped to 1.0..2.2.
void set_text_gamma(float gamma);
float text_gamma();

// The blend function B(b, s) of a mode, without alpha: the colour
// library's formulas, with the separable modes unclipped above 1 in HDR.
Rgb blend_rgb(BlendMode mode, const Rgb& b, const Rgb& s, const RenderModes& modes);

// Source-over at `opacity` with the mode's blend function. Opacity 0 or a
// transparent source gives the backdrop bit for bit.
Px composite(BlendMode mode, const Px& b, const Px& s, float opacity, const RenderModes& modes);

// The same with the three terms mixed in linear light raised to 1 / gamma;
// exactly composite() when gamma is 1.
Px composite_gamma(BlendMode mode, const Px& b, const Px& s, float opacity, float gamma, const RenderModes& modes);

// Composites `src` (one pixel per pixel of `buffer`, in its row order) into
// the buffer. Dissolve thresholds each pixel by its document position, so
// the speckle is the same however the document is tiled.
void blend_into_g(Buffer& buffer, std::span<const Px> src, BlendMode mode, float opacity, float gamma,
                  const RenderModes& modes);

// The premultiplied mix of a and b at t: alpha a.a + (b.a - a.a) x t, colour
// mixed premultiplied and clamped to 0..1, alpha at most 1; transparent zero
// when the alpha is 0 or less.
Px mix(const Px& a, const Px& b, float t);

// The Dissolve threshold of a document position, in [0, 1).
float dissolve_threshold(std::int32_t x, std::int32_t y);

}  // namespace quorvantis::compose::pixel_blend
