#pragma once
// A layer's pixel mask: white reveals the layer, black hides it. The
// surface's default pixel stands for the whole unbounded area outside its
// tiles, so a new mask costs no tiles.

#include <cstdint>
#include <expected>
#include <tuple>
#include <vector>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/record.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::doc {

struct LayerMask {
  raster::Surface surface;  // 8-bit Grayscale without alpha when made here
  bool enabled = true;      // false: every pixel reads 1.0
  bool linked = true;       // moves with the layer's pixels
  float density = 1.0f;    // a mask value v takes effect as 1 - (1 - v) x density
  float feather = 0.0f;    // edge softening, applied by the compositor only

  // No tiles; default pixel 255 (reveal) or 0 (hide); enabled, linked,
  // density 1, feather 0.
  static LayerMask reveal_all();
  static LayerMask hide_all();

  // Coverage of pixel (x, y).
  float value(std::int32_t x, std::int32_t y) const;
  // `out` becomes one coverage per pixel of `rect`, rows from the top; empty
  // for an empty rectangle. Values are not clamped. Refused (with `out`
  // untouched) when the region would not fit in memory.
  std::expected<void, base::MemoryShortage> values_into(const geom::Rect& rect, std::vector<float>& out) const;

  static constexpr auto fields() {
    return std::tuple{base::field("surface", &LayerMask::surface),
                      base::field("enabled", &LayerMask::enabled),
                      base::field("linked", &LayerMask::linked),
                      base::field("density", &LayerMask::density),
                      base::field("feather", &LayerMask::feather)};
  }
};

}  // namespace quorvantis::doc
