#pragma once
// Blending options that act around a layer in Grayscale, Rgb and Duotone
// documents: channels left out of the layer's effect, and the blend-if
// sliders that fade the layer by its own values and by those below it.
// Multichannel documents composite over their spot inks.

#include <array>
#include <optional>

#include "quorvantis/color/format.h"
#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/context.h"
#include "quorvantis/doc/blending.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::compose {

// Red, green, blue weights of 0 or 1; none when no channel is left out.
std::optional<std::array<float, 3>> channel_weights(const doc::Layer& layer, color::ColorMode mode);

// Some range pair differs from black 0/0, white 255/255 on either side, in
// a mode where blend-if applies.
bool blend_if_active(const doc::Layer& layer, color::ColorMode mode);

// The fade of one slider side at a value on the 0..255 scale.
float range_factor(float v, const doc::blend_if::BlendRange& range);

// `before` is the destination before the layer was composited, `buffer` the
// destination after; each pixel becomes the premultiplied mix of the two at
// the blend-if weight.
void apply_blend_if(const doc::Layer& layer, const Buffer& before, Buffer& buffer, const Ctx& ctx);

namespace multichannel {
// Opaque white paper with every spot channel printed over it in document
// order: the backdrop of a multichannel document.
Buffer inks(const doc::Document& document, const Rect& rect);
}  // namespace multichannel

}  // namespace quorvantis::compose
