#pragma once
// Walking a rectangle tile by tile and sizing buffers for it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <stdexcept>
#include <vector>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/pages.h"
#include "quorvantis/base/par.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::raster::detail {

// Byte offset of pixel (x, y) inside its tile.
inline std::size_t tile_offset(std::int32_t x, std::int32_t y, std::size_t pixel_bytes) noexcept {
  return (static_cast<std::size_t>(y & 255) * 256 + static_cast<std::size_t>(x & 255)) * pixel_bytes;
}

// Calls fn(tile, part) for every tile position `rect` touches, row by row from
// the top, each row from the left; part is the tile's share of `rect`.
template <class Fn>
void for_each_span(const geom::Rect& rect, Fn&& fn) {
  for (geom::TileCoord c : rect.tiles()) fn(c, geom::Rect::of_tile(c).intersect(rect));
}

// Row-major walk for transfers between tiles and a flat buffer. For each row
// of tiles, lookup(c) runs once per position, left to right; then each pixel
// row of that band is handled across all its tiles, span(handle, y, x0, x1),
// so the flat buffer is streamed in address order instead of jumping a whole
// buffer row ahead at every tile row (which defeats the hardware prefetch).
template <class Lookup, class Span>
void for_each_row_span(const geom::Rect& rect, Lookup&& lookup, Span&& span) {
  using Handle = decltype(lookup(geom::TileCoord{}));
  struct Column {
    Handle handle;
    std::int32_t x0, x1;
  };
  const geom::TileRange range = rect.tiles();
  if (range.empty()) return;
  std::vector<Column> columns;
  columns.reserve(static_cast<std::size_t>(std::int64_t{range.tx1} - range.tx0 + 1));
  for (std::int64_t ty = range.ty0; ty <= range.ty1; ++ty) {
    columns.clear();
    geom::Rect band;
    for (std::int64_t tx = range.tx0; tx <= range.tx1; ++tx) {
      geom::TileCoord c{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)};
      band = geom::Rect::of_tile(c).intersect(rect);
      columns.push_back(Column{lookup(c), band.x0, band.x1});
    }
    for (std::int32_t y = band.y0; y < band.y1; ++y)
      for (const Column& col : columns) span(col.handle, y, col.x0, col.x1);
  }
}

// Index of tile position `c` among those `rect` touches, row by row.
inline std::size_t tile_index(const geom::Rect& rect, geom::TileCoord c) noexcept {
  const geom::TileRange r = rect.tiles();
  return static_cast<std::size_t>((std::int64_t{c.ty} - r.ty0) * (std::int64_t{r.tx1} - r.tx0 + 1) +
                                  (std::int64_t{c.tx} - r.tx0));
}

// Regions of at least this many pixels are split over the pool.
inline constexpr std::uint64_t kParallelPixels = std::uint64_t{1} << 20;

// for_each_row_span over strips of 64 rows (aligned, so no strip crosses a
// tile row) run on the pool when `rect` is large; each span is visited once.
// lookup and span must be safe to call from several threads at once.
template <class Lookup, class Span>
void for_each_row_span_par(const geom::Rect& rect, Lookup&& lookup, Span&& span) {
  if (rect.area() < kParallelPixels) {
    for_each_row_span(rect, lookup, span);
    return;
  }
  constexpr std::int64_t kStrip = 64;
  const std::int64_t first = std::int64_t{rect.y0} >> 6;
  const std::int64_t last = (std::int64_t{rect.y1} - 1) >> 6;
  base::par::for_each_index(static_cast<std::size_t>(last - first + 1), [&](std::size_t i) {
    const std::int64_t s = (first + static_cast<std::int64_t>(i)) * kStrip;
    const geom::Rect strip{rect.x0, static_cast<std::int32_t>(std::max<std::int64_t>(s, rect.y0)), rect.x1,
                           static_cast<std::int32_t>(std::min<std::int64_t>(s + kStrip, rect.y1))};
    for_each_row_span(strip, lookup, span);
  });
}

// Makes room for n elements, refusing a request larger than the memory
// available instead of letting the allocation end the process. `v` is left
// as it was when refused.
template <class T>
std::expected<void, base::MemoryShortage> reserve_checked(std::vector<T>& v, std::uint64_t n) {
  if (n <= v.capacity()) return {};
  const std::uint64_t bytes = base::mul_sat(n, sizeof(T));
  if (auto ok = base::check_allocation(bytes); !ok) return std::unexpected(ok.error());
  try {
    if (n > v.max_size()) throw std::length_error("region too large");
    v.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return std::unexpected(base::MemoryShortage{bytes, base::available_memory()});
  } catch (const std::length_error&) {
    return std::unexpected(base::MemoryShortage{bytes, base::available_memory()});
  }
  // The caller sizes the vector and writes it next: ready its pages first.
  base::prepare_fresh_pages(v.data(), static_cast<std::size_t>(bytes));
  return {};
}

}  // namespace quorvantis::raster::detail
