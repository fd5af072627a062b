#pragma once
// Layer fingerprints: everything about a layer that shapes its effect maps,
// fed into a running 64-bit hash, without reading a pixel. Surfaces are
// fingerprinted by their tiles' identities: a written tile always has a new
// identity, and a tile shared by copies and undo states keeps its own.
// Fingerprints mean something only inside the running process.

#include <cstdint>

#include "quorvantis/base/hash.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::compose::layer_identity {

// Feeds the layer (its identifier, fill opacity, content, masks and style,
// not its own opacity) into `h`.
void layer_identity(const doc::Layer& layer, base::SipHasher13& h);

// Format, default pixel and the set of tiles (order-independent).
std::uint64_t surface_fp(const raster::Surface& surface);

}  // namespace quorvantis::compose::layer_identity
