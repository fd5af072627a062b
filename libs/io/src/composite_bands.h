#pragma once
// The compositing path of flattening: the document rendered band by band
// (about 8 Mi pixels, whole 256-row tile rows) with one rendering context,
// each band handed on before the next is rendered.

#include <expected>

#include "quorvantis/base/par.h"
#include "quorvantis/compose/buffer.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/io/error.h"

namespace quorvantis::io::flat {

// Fails with "image too large" for sides past the 32-bit coordinates, with
// the memory text or Cancelled when a render does; nothing for an empty
// canvas.
std::expected<void, IoError> composite_bands(const doc::Document& document, const InterruptHooks& hooks,
                                             base::par::FunctionRef<void(const compose::Buffer&)> band);

}  // namespace quorvantis::io::flat
