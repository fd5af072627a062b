#pragma once
// Compositing a layer that carries a layer style: every enabled effect is
// painted around and over the layer's content in a fixed order, the content
// is composited with the layer's blend mode, and the result is mixed into
// the destination by the layer's opacity.
//
// Below the content (into an accumulator that starts as the destination):
// drop shadows, outer glows, outer stroke parts, bevels placed below. Inside
// the shape (the interior, the content with its fill opacity): pattern,
// gradient and colour overlays, satin, inner glows, inner shadows, inner
// stroke parts, interior bevels. Above the content: bevels placed above.
// Among several effects of one kind the first in the list ends on top.

#include <optional>
#include <span>

#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/fx_build.h"
#include "quorvantis/compose/pattern.h"
#include "quorvantis/compose/render_modes.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::compose::effects {

// The stroke of a split shape layer: pixels over the content's rectangle
// and the layer's mask values (absent or short: 1).
struct StrokePart {
  const Buffer* stroke = nullptr;
  std::span<const float> mask;
  bool has_mask = false;
};

// Composites `layer`'s `content` (its rectangle R) and effects into
// `destination` over the destination's whole rectangle. `bounds` is the
// frame of effect gradients and the fallback origin of linked patterns.
// Everything blends and converts with the render's `modes`.
void composite_with_effects_prepared(const doc::Layer& layer, const Buffer& content, Buffer& destination,
                                     const FxMaps& maps, const Rect& bounds, const pattern::PreparedPatterns& patterns,
                                     const std::optional<StrokePart>& stroke_part, const RenderModes& modes);

}  // namespace quorvantis::compose::effects
