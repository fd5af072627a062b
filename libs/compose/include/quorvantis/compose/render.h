#pragma once
// Rendering a document, or a rectangle of it, on the CPU: the rectangle is
// cut into square tiles composited independently on the shared pool and
// copied into one Buffer. The result does not depend on the tile side, the
// thread count or the order in which tiles run.
//
// A render needs width x height x 16 bytes for its result; a rectangle
// that does not fit in memory is refused before anything is allocated, and
// callers that want a whole large document use flatten_to_surface, which
// renders in bands. Every render polls its cancel check once per tile and
// reports progress by tiles done.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "quorvantis/base/memory.h"
#include "quorvantis/color/format.h"
#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/context.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/raster/interrupt.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::compose {

namespace interrupt = raster::interrupt;

// Why a render returned no pixels: the result would not fit in memory, or
// the caller cancelled it.
struct Error {
  std::variant<base::MemoryShortage, interrupt::Cancelled> cause;

  std::string message() const;
};

// The tile side every internal caller uses.
inline constexpr std::int32_t kTileSide = 256;

// Composites `rect` of the document with tiles of `side` pixels (below 1
// counts as 1). Pixels are transparent where no layer paints.
std::expected<Buffer, Error> render_tiled(const doc::Document& document, const Rect& rect, std::int32_t side,
                                          const interrupt::Hooks& hooks = interrupt::default_hooks());

// The same with a context the caller made for this document (several
// rectangles of one render share it).
std::expected<Buffer, Error> render_tiled_with(const doc::Document& document, const Rect& rect, std::int32_t side,
                                               const Ctx& ctx,
                                               const interrupt::Hooks& hooks = interrupt::default_hooks());

// The whole canvas with 256-pixel tiles.
std::expected<Buffer, Error> flatten(const doc::Document& document,
                                     const interrupt::Hooks& hooks = interrupt::default_hooks());

// The whole document stored as a Surface of `format`, rendered in bands of
// about 8 Mi pixels so the document is never held as floats, made opaque
// over `background` when given. A CMYK document converts through its own
// profile's space throughout.
std::expected<raster::Surface, Error> flatten_to_surface(
    const doc::Document& document, const color::PixelFormat& format,
    const std::optional<std::array<float, 3>>& background,
    const interrupt::Hooks& hooks = interrupt::default_hooks());

// One layer composited on its own over transparency, with no document,
// blending and converting with `modes` (those of the document the layer
// comes from, or none).
std::expected<Buffer, Error> render_layer(const doc::Layer& layer, const Rect& rect, const RenderModes& modes = {},
                                          const interrupt::Hooks& hooks = interrupt::default_hooks());

// The band height flatten_to_surface uses for a document `width` pixels
// wide.
std::int32_t band_height(std::int64_t width);

}  // namespace quorvantis::compose
