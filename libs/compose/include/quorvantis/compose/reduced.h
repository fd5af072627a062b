#pragma once
// Small images of large documents. render_reduced_in_bands composites a
// region at full resolution band by band (about 8 Mi pixels at a time) and
// shrinks every band with an alpha-weighted box filter, so memory stays
// bounded however large the document is: zoomed-out canvas views and
// thumbnails use it. A proxy document is a copy with every pixel surface
// point-sampled down by an integer factor: much cheaper to composite, and
// faithful to the original unless layer styles or vector masks (measured in
// document pixels) are in force.

#include <cstdint>
#include <expected>
#include <optional>

#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::compose {

// `region` of the document shrunk to at most out_width x out_height (an
// output size of 0 counts as 1; never larger than the region). The result's
// rectangle is in output pixels: (0, 0, width, height), or the part of that
// grid that `window` (document coordinates) covers; empty when the window
// misses the region. Colour is the alpha-weighted mean of each cell, alpha
// its plain mean.
std::expected<Buffer, Error> render_reduced_in_bands(const doc::Document& document, const Rect& region,
                                                     std::uint32_t out_width, std::uint32_t out_height,
                                                     const std::optional<Rect>& window,
                                                     const interrupt::Hooks& hooks = interrupt::default_hooks());

// The whole document with its longer side at most `max_side` (never
// enlarged), rectangle (0, 0, width, height). Documents above 16 Mi pixels
// go through a proxy when one is faithful.
std::expected<Buffer, Error> thumbnail_buffer(const doc::Document& document, std::uint32_t max_side,
                                              const interrupt::Hooks& hooks = interrupt::default_hooks());

// The thumbnail's size and the proxy factor thumbnail_buffer uses.
struct ThumbnailPlan {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t factor = 0;
};
ThumbnailPlan thumbnail_plan(const doc::Document& document, std::uint32_t max_side);

namespace proxy {

// No layer anywhere in the tree (hidden ones included) has an enabled
// effect or an enabled vector mask.
bool proxy_faithful(const doc::Document& document);

// A copy whose size is divided by `factor` (rounded up) and whose layer,
// mask, fill-cache, extra-channel and selection surfaces are point-sampled
// down; a factor below 2 gives a plain copy. Vector and text data are not
// scaled; artboards are.
doc::Document proxy_document(const doc::Document& document, std::uint32_t factor);

// Shrinks the layer's surfaces in place, recursing into groups.
void shrink_layer(doc::Layer& layer, std::uint32_t factor);

// Pixel (X, Y) of the result is pixel (X x K, Y x K) of the source, K =
// min(factor, 2^20), samples copied byte for byte; same format and default
// pixel. A factor below 2 gives a copy sharing the tiles.
raster::Surface downsample(const raster::Surface& surface, std::uint32_t factor);

}  // namespace proxy
}  // namespace quorvantis::compose
