#pragma once
// Rendered pixmaps into layer surfaces: the pixels of a premultiplied
// 32-bit ARGB pixmap (one native-endian word per pixel, alpha in the top
// byte, as cairo and poppler hand them out) straightened by the caller's
// rule into whole tiles of an 8-bit RGBA surface, built on the pool. Tiles
// that end up all zero (the default pixel) are not kept.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::io::pixmap {

struct Argb {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;  // bytes per row
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The tile bytes one surface of 8-bit RGBA keeps for a pixmap of w x h
// pixels placed anywhere: a conservative count of whole tiles.
inline std::uint64_t tile_bytes(std::uint64_t w, std::uint64_t h) {
  return base::mul_sat(base::mul_sat((w + 256) / 256, (h + 256) / 256), std::uint64_t{raster::kTilePixels} * 4);
}

inline std::int32_t tile_of(std::int32_t v) { return v >= 0 ? v / 256 : -((255 - v) / 256); }

// straight(a, r, g, b) -> std::array<std::uint8_t, 4> of straight R, G, B, A.
// The pixmap's top-left pixel lands on (x0, y0) of `surface`, whose format
// is 8-bit RGB with alpha and which has no tiles there yet.
template <class Straight>
void fill(raster::Surface& surface, const Argb& px, std::int32_t x0, std::int32_t y0, Straight&& straight) {
  if (px.width == 0 || px.height == 0) return;
  const geom::Rect rect{x0, y0, base::sat_add(x0, static_cast<std::int32_t>(px.width)),
                        base::sat_add(y0, static_cast<std::int32_t>(px.height))};
  const std::int32_t tx0 = tile_of(rect.x0), ty0 = tile_of(rect.y0);
  const std::int32_t tx1 = tile_of(rect.x1 - 1) + 1, ty1 = tile_of(rect.y1 - 1) + 1;
  const std::size_t across = static_cast<std::size_t>(tx1 - tx0);
  const std::size_t count = across * static_cast<std::size_t>(ty1 - ty0);
  std::vector<std::shared_ptr<raster::Tile>> made(count);
  base::par::for_each_index(count, [&](std::size_t k) {
    const std::int32_t tx = tx0 + static_cast<std::int32_t>(k % across);
    const std::int32_t ty = ty0 + static_cast<std::int32_t>(k / across);
    const std::int32_t cx0 = std::max(rect.x0, tx * 256), cx1 = std::min(rect.x1, tx * 256 + 256);
    const std::int32_t cy0 = std::max(rect.y0, ty * 256), cy1 = std::min(rect.y1, ty * 256 + 256);
    std::shared_ptr<raster::Tile> tile = raster::Tile::zeroed(4);
    const std::span<std::uint8_t> bytes = raster::make_writable(tile);
    bool any = false;
    for (std::int32_t y = cy0; y < cy1; ++y) {
      const std::uint8_t* row = px.data + static_cast<std::size_t>(y - rect.y0) * px.stride;
      std::uint8_t* dst = bytes.data() + (static_cast<std::size_t>(y - ty * 256) * 256 + (cx0 - tx * 256)) * 4;
      for (std::int32_t x = cx0; x < cx1; ++x, dst += 4) {
        std::uint32_t v;
        std::memcpy(&v, row + static_cast<std::size_t>(x - rect.x0) * 4, 4);
        if (v == 0) continue;
        const std::array<std::uint8_t, 4> s =
            straight(std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
        std::memcpy(dst, s.data(), 4);
        any = any || (s[0] | s[1] | s[2] | s[3]) != 0;
      }
    }
    if (any) made[k] = std::move(tile);
  });
  for (std::size_t k = 0; k < count; ++k)
    if (made[k])
      surface.insert_tile(geom::TileCoord{tx0 + static_cast<std::int32_t>(k % across),
                                          ty0 + static_cast<std::int32_t>(k / across)},
                          std::move(made[k]));
}

}  // namespace quorvantis::io::pixmap
