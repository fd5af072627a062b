#pragma once
// Compositing a layer stack into a Buffer, bottom to top: runs of a base
// layer with the layers clipped to it, hidden runs skipped, knockout
// targets built for the layers that need them, adjustment layers
// re-quantised to the document's depth, artboards inside their rectangle,
// and everything one layer contributes: its content, masks, opacity and
// fill opacity, blend mode, pass-through and isolated groups, adjustments,
// clipped layers, channel exclusion and blend-if.
//
// Everything works in document coordinates over the destination's
// rectangle, so a tile composites exactly what the same pixels of a larger
// render get. Nothing here is parallel; the tiled renderer runs many tiles
// at once, each on its own buffer.

#include <optional>
#include <span>
#include <vector>

#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/context.h"
#include "quorvantis/doc/artboard.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::compose {

// Composites the stack into `buffer`. `root` marks the document's top-level
// stack (or a lone layer's); `isolated` a group's content rendered on its
// own, where deep knockout reveals transparency.
void composite_stack_at(std::span<const doc::Layer> layers, Buffer& buffer, const Ctx& ctx, bool root,
                        bool isolated);

// An artboard group and its clipped layers, inside the artboard's rectangle
// and over its background; nothing outside it changes.
void composite_artboard(const doc::Layer& layer, const doc::comps::Artboard& artboard,
                        std::span<const doc::Layer> clipped, Buffer& buffer, const Ctx& ctx, bool isolated);

// One base layer with the layers clipped to it (`clipped`, bottom to top;
// hidden ones are passed over). `target` is the knockout target when the
// layer knocks out.
void composite_layer(const doc::Layer& layer, std::span<const doc::Layer> clipped, Buffer& buffer, const Ctx& ctx,
                     const Buffer* target, bool isolated);

// The layer's own contribution, without channel exclusion, blend-if and
// knockout.
void composite_layer_plain(const doc::Layer& layer, std::span<const doc::Layer> clipped, Buffer& buffer,
                           const Ctx& ctx, bool isolated);

// The layer's content over `rect` with its masks applied; nothing for an
// adjustment layer. Text, shape and smart-object layers show their stored
// rendering (transparent without one).
std::optional<Buffer> render_content(const doc::Layer& layer, const Rect& rect, const Ctx& ctx,
                                     Keying keying = Keying::Identity);

// A shape layer's fill and stroke over a rectangle, and the layer's mask
// values (not applied to either).
struct SplitParts {
  Buffer fill;
  Buffer stroke;
  std::optional<std::vector<float>> mask;
};

// The split of a shape layer that has a stroke (the shape split cache over
// the render's canvas); nothing for any other layer.
std::optional<SplitParts> split_parts(const doc::Layer& layer, const Rect& rect, const Ctx& ctx,
                                      Keying keying = Keying::Identity);

// A clipped layer onto the buffer that holds its base: blends as if the
// base were opaque and never changes the base's coverage.
void composite_atop(const doc::Layer& layer, Buffer& buffer, const Ctx& ctx);

}  // namespace quorvantis::compose
