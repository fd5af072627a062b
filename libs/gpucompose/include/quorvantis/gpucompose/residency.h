#pragma once
// Layer pages resident on the GPU: the part of one layer surface inside one
// chunk cell, kept as one texture per (layer, role, cell). This is the
// bookkeeping half: which pages exist, which surface tiles each holds (by
// tile identity), and the texel bytes to create or patch. The device half
// turns a SyncResult into a texture creation, a staging copy and queue
// writes, and keeps the texture in the page's `texture` handle.
//
// Single-threaded: the thread that owns the compositor calls everything here.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "quorvantis/color/convert.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/gpucompose/plan.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::gpu {

using geom::Rect;
using geom::TileCoord;

// The cells of the step x step grid (aligned to multiples of step, floor
// division) that meet `rect`, clipped to it; rows top to bottom, each left
// to right. A step of 0 counts as 1.
std::vector<Rect> grid_rects(const Rect& rect, std::int32_t step);

// The aligned step x step cell containing (x, y), edges saturating.
Rect cell_rect(std::int32_t x, std::int32_t y, std::int32_t step);

enum class TexelLayout : std::uint8_t { Rgba8Direct, Rgba8, Rgba16F, R8Direct, R32F };

TexelLayout layout_for(plan::Role role, const color::PixelFormat& format);
std::uint32_t bytes_per_texel(TexelLayout layout);

// Texel bytes of one 256 x 256 tile, or of the default fill without a tile,
// rows top to bottom. CMYK pixels convert through `cmyk` (none: the default
// transforms).
std::vector<std::uint8_t> convert_tile(const raster::Surface& surface, const raster::Tile* tile, TexelLayout layout,
                                       std::int32_t tx, std::int32_t ty,
                                       const color::convert::CmykSpace* cmyk = nullptr);
// The same texels of the tile's `part` (tile-local) written straight into
// rows of `row_bytes` bytes starting at `out`.
void convert_tile_into(const raster::Surface& surface, const raster::Tile* tile, TexelLayout layout, std::int32_t tx,
                       std::int32_t ty, const color::convert::CmykSpace* cmyk, const Rect& part, std::uint8_t* out,
                       std::size_t row_bytes);

// The eleven counters of one encode.
struct Stats {
  std::uint64_t passes = 0;
  std::uint64_t chunk_tiles = 0;
  std::uint64_t tiles_uploaded = 0;
  std::uint64_t bytes_uploaded = 0;
  std::uint64_t fx_shapes = 0;
  std::uint64_t fx_maps = 0;
  std::uint64_t fx_pixels = 0;
  std::uint64_t chunks = 0;
  std::uint64_t evicted = 0;
  std::uint64_t flushes = 0;
  std::uint64_t accumulators = 0;

  bool operator==(const Stats&) const = default;
};

struct PageKey {
  doc::LayerId layer;
  plan::Role role = plan::Role::Pixels;
  std::int32_t col = 0;
  std::int32_t row = 0;

  auto operator<=>(const PageKey&) const = default;
};

// (frame, chunk_seq) at the last use.
using Stamp = std::pair<std::uint64_t, std::uint64_t>;

// A surface tile held by a page: kept alive, compared by its serial (a tile
// handed out for writing gets a new one).
struct HeldTile {
  std::shared_ptr<const raster::Tile> tile;
  std::uint64_t serial = 0;
};

struct Resident {
  Rect rect;
  std::map<TileCoord, HeldTile> tiles;
  doc::DocId doc;
  Stamp stamp{0, 0};
  std::uint64_t cmyk_id = 0;
  std::shared_ptr<void> texture;  // the device half's texture, opaque here
  TexelLayout layout = TexelLayout::Rgba8;
  color::PixelFormat format;
  bool fill_nonzero = false;

  std::uint64_t bytes() const;
};

struct PageRef {
  PageKey key;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};

// A queue write of one tile-sized block into a page texture.
struct TileWrite {
  std::int32_t x = 0;  // texel offset inside the page
  std::int32_t y = 0;
  std::vector<std::uint8_t> bytes;  // 256 x 256 texels of the page's layout
};

struct SyncResult {
  PageRef page;
  // A page built afresh: its whole texel data, width x height texels of the
  // layout, to copy into a new texture (the previous texture is released).
  std::optional<std::vector<std::uint8_t>> staging;
  std::vector<TileWrite> writes;
};

// The counters a sync advances.
struct UploadCounters {
  std::uint64_t frame = 0;
  std::uint64_t chunk_seq = 0;
  std::uint64_t uploaded = 0;  // bytes written to page textures this encode
  std::uint64_t cmyk_id = 0;   // identity of the active CMYK space, 0 when none
};

class PageCache {
 public:
  // Makes the page current: builds it when absent or when its rectangle,
  // layout, surface format or CMYK identity changed, then patches the tiles
  // whose identity changed and refills deleted ones. None for an empty page.
  std::optional<SyncResult> sync(doc::DocId doc, const PageKey& key, const raster::Surface& surface, const Rect& page,
                                 UploadCounters& counters, Stats& stats,
                                 const color::convert::CmykSpace* cmyk = nullptr);

  std::map<PageKey, Resident>& entries() { return entries_; }
  const std::map<PageKey, Resident>& entries() const { return entries_; }
  const Resident* find(const PageKey& key) const;

  std::uint64_t bytes() const;
  // Drops every page of the document.
  void forget_doc(doc::DocId doc);
  // After an encode: pages of `doc` not used in `frame` go unless their layer
  // is still in the document.
  void sweep(doc::DocId doc, std::uint64_t frame, const std::vector<doc::LayerId>& live_layers);
  void clear() { entries_.clear(); }
  // Hands a page's staging bytes back once copied, so the next page built
  // reuses the memory instead of faulting in a fresh buffer.
  void recycle(std::vector<std::uint8_t> staging);

 private:
  std::map<PageKey, Resident> entries_;
  std::vector<std::uint8_t> spare_;
};

// Every layer id of a document's tree.
std::vector<doc::LayerId> layer_ids(const doc::Document& document);

// Bytes of page textures an encode of `rect` would need (0 when the planner
// declines the document).
std::uint64_t working_set(const doc::Document& document, const Rect& rect, std::uint32_t chunk);

}  // namespace quorvantis::gpu
