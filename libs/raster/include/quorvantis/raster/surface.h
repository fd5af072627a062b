#pragma once
// The editor's one container of pixels: an unbounded, sparse plane of
// 256 x 256 tiles keyed by tile coordinate, plus a default pixel standing for
// every pixel of every absent tile.
//
// Tiles are shared between copies by atomic reference count and copied only
// when a holder writes to them, so copying a surface costs one map copy and
// one count per tile, and a snapshot never changes under its holder.
// Read-only operations may run on many threads at once on one surface;
// anything that changes it needs the only reference to it.
//
// Bulk writes never remove tiles: a caller that may have written
// default-valued pixels runs prune() afterwards so surfaces stay sparse.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"
#include "quorvantis/color/format.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::raster {

using geom::Rect;
using geom::TileCoord;

inline constexpr std::int32_t kTileSize = geom::kTileSize;
inline constexpr std::size_t kTilePixels = 256 * 256;
// The widest pixel: 32-bit CMYK with alpha.
inline constexpr std::size_t kMaxPixelBytes = 20;
inline constexpr std::size_t kMaxChannels = 5;

// 65,536 pixels, 256 rows of 256, rows top to bottom. The serial is unique in
// the process and renewed whenever the tile is handed out for writing, so
// caches key tiles by serial, never by address.
class Tile {
  struct Private {};

 public:
  // A tile whose every byte is zero, from a zero-filled allocation.
  static std::shared_ptr<Tile> zeroed(std::size_t pixel_bytes);
  // Every pixel a copy of `pixel`; no fill pass when `pixel` is all zeros.
  static std::shared_ptr<Tile> filled(std::span<const std::uint8_t> pixel);
  // A tile whose bytes are not set: for a writer that sets every byte
  // before the tile is read, so no fill pass precedes it.
  static std::shared_ptr<Tile> unset(std::size_t pixel_bytes);

  std::span<const std::uint8_t> data() const noexcept { return {bytes_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }
  std::uint64_t serial() const noexcept { return serial_; }

  // Construction goes through the factories above.
  Tile(Private, std::size_t size, bool zero);
  Tile(const Tile&) = delete;
  Tile& operator=(const Tile&) = delete;

 private:
  friend class Surface;
  friend std::span<std::uint8_t> make_writable(std::shared_ptr<Tile>& handle);
  struct Free {
    std::size_t size = 0;
    void operator()(std::uint8_t* p) const noexcept;
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
  std::size_t size_;
  std::uint64_t serial_;
};

// The blocks of freed tiles are kept (up to 512 MiB in all) for new tiles
// of the same size, which then cost no fresh page faults. Frees them all.
void release_spare_tiles();
// Bytes held in kept blocks.
std::size_t spare_tile_bytes();

// A box within one tile: x0, y0, x1, y1, half-open, 0 to 256.
using TileBox = std::array<std::uint16_t, 4>;

// The box of the pixels of `tile` whose bytes differ from `pixel` (the bytes
// of one pixel of the tile's format); none when every pixel matches. Each
// row is compared from both ends and stops at the first differing pixel.
std::optional<TileBox> tile_content_box(const Tile& tile, std::span<const std::uint8_t> pixel);

// Writable bytes of the tile behind `handle`: when anyone else holds the tile
// it is copied first and `handle` re-pointed at the copy (the other holders
// keep the old bytes). Either way the tile gets a new serial.
std::span<std::uint8_t> make_writable(std::shared_ptr<Tile>& handle);

class Surface {
 public:
  using TileMap = std::map<TileCoord, std::shared_ptr<Tile>>;
  using TileList = std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>>;

  // ---- store ----

  // No tiles, default pixel all zero bytes.
  static Surface create(const PixelFormat& format);
  // No tiles, default pixel the encoding of `values` (missing samples zero).
  static Surface with_default(const PixelFormat& format, std::span<const float> values);

  // An empty 8-bit RGB surface, so that records holding a surface can be
  // default-constructed.
  Surface() = default;
  // Copies share every tile.
  Surface(const Surface&) = default;
  Surface(Surface&&) noexcept = default;
  Surface& operator=(const Surface&) = default;
  Surface& operator=(Surface&&) noexcept = default;

  // Same format, default bytes and tile coordinates, and each pair of tiles
  // the same shared tile or equal byte for byte. An explicit all-default tile
  // therefore differs from an absent one.
  bool operator==(const Surface& other) const;

  const PixelFormat& format() const noexcept { return format_; }
  std::span<const std::uint8_t> default_bytes() const noexcept { return {default_.data(), format_.pixel_bytes()}; }
  // The default pixel decoded, one float per sample.
  std::vector<float> default_pixel() const;
  const TileMap& tiles() const noexcept { return tiles_; }
  // The tile at `c`, or nullptr.
  const Tile* find_tile(TileCoord c) const;

  // A new tile, every pixel the encoding of `values` in this format (missing
  // samples zero). The surface is not changed.
  std::shared_ptr<Tile> solid_tile(std::span<const float> values) const;
  // Writable bytes of the tile at `c`: created from the default pixel when
  // absent, copied first when shared. The caller writes bytes valid for the
  // format.
  std::span<std::uint8_t> tile_mut(TileCoord c);
  // Puts a whole tile (possibly shared) under `c`, replacing any tile there.
  void insert_tile(TileCoord c, std::shared_ptr<Tile> tile);
  // Removes and returns every tile position `rect` touches, row by row from
  // the top; absent positions come with one default tile shared by the call.
  TileList take_tiles(const Rect& rect);

  // All tiles present, in whole tiles; (0, 0, 0, 0) without tiles.
  Rect tile_bounds() const;
  // Exact bounds of the pixels whose bytes differ from the default pixel;
  // (0, 0, 0, 0) when there are none. Tiles are visited outer ring first,
  // and a tile inside the bounds found so far is skipped.
  Rect content_bounds() const;
  // The same with each tile's box asked of `box_of(tile, default_bytes())`
  // instead of scanned here: a caller that keeps the boxes of tiles it has
  // seen answers from its store and calls tile_content_box otherwise.
  using TileBoxFn =
      base::par::FunctionRef<std::optional<TileBox>(const std::shared_ptr<Tile>&, std::span<const std::uint8_t>)>;
  Rect content_bounds(TileBoxFn box_of) const;
  // Whether any tile exists at a position `rect` touches (content ignored).
  bool has_tiles_in(const Rect& rect) const;
  // Drops every tile that holds only default pixels.
  void prune();

  // The first min(out, channels) samples of pixel (x, y); the rest of `out`
  // is untouched.
  void read_pixel(std::int32_t x, std::int32_t y, std::span<float> out) const;
  // Encodes the first min(values, channels) samples; the others keep their
  // bytes. Always leaves a tile behind.
  void write_pixel(std::int32_t x, std::int32_t y, std::span<const float> values);

  // ---- regions ----
  // Region buffers hold one float per sample, pixels interleaved, rows from
  // the top with no padding: width x height x channels floats.

  // Refused when the buffer would not fit in the memory available.
  std::expected<std::vector<float>, base::MemoryShortage> read_region(const Rect& rect) const;
  // Replaces `out` with the region, reusing its storage; `out` is untouched
  // when the region is refused.
  std::expected<void, base::MemoryShortage> read_region_into(const Rect& rect, std::vector<float>& out) const;
  // Throws ContractViolation "region data length mismatch" before touching
  // anything when `data` is not width x height x channels long.
  void write_region(const Rect& rect, std::span<const float> data);
  // Every pixel of `rect` becomes the encoding of the first channels()
  // values; fully covered tile positions share one solid tile.
  void fill_rect(const Rect& rect, std::span<const float> values);
  // out[k] = sample `channel` of pixel (x0 + k x stride, y); a stride below 1
  // counts as 1.
  void sample_row_strided(std::int32_t y, std::int32_t x0, std::int32_t stride, std::uint32_t channel,
                          std::span<float> out) const;
  // Content within `bounds` moved by whole pixels (dx, dy). Callers pass
  // content_bounds(). Offsets that are multiples of 256 move tiles by
  // reference.
  Surface translated(std::int32_t dx, std::int32_t dy, const Rect& bounds) const;

  // ---- RGBA and interleaved transfer ----

  Rgba rgba(std::int32_t x, std::int32_t y) const;
  // One RGBA colour per pixel of `rect`, rows from the top; `out` holds at
  // least width x height entries. CMYK converts through `cmyk` as to_rgba
  // does.
  void read_rgba_into(const Rect& rect, std::span<Rgba> out, const color::convert::CmykSpace* cmyk = nullptr) const;
  // The same quantised to 8 bits, packed red in the low byte.
  void read_rgba8_into(const Rect& rect, std::span<std::uint32_t> out) const;
  // The stored bytes of `rect`, rows packed; refused when too large for the
  // memory available.
  std::expected<std::vector<std::uint8_t>, base::MemoryShortage> to_interleaved(const Rect& rect) const;
  // Throws ContractViolation "interleaved length mismatch" before creating or
  // changing any tile when `bytes` is not pixel_bytes x width x height long.
  void write_interleaved(const Rect& rect, std::span<const std::uint8_t> bytes);
  static Surface from_interleaved(const PixelFormat& format, const Rect& rect, std::span<const std::uint8_t> bytes);
  // Every tile and the default pixel rewritten in `target`; same tile
  // coordinates as this surface.
  Surface convert(const PixelFormat& target) const;

 private:
  explicit Surface(const PixelFormat& format) : format_(format) {}

  // Writable bytes of every tile position `rect` touches, row by row, for a
  // writer that sets every pixel of `rect`: a position the rectangle covers
  // whole gets a fresh unset tile unless this surface alone holds one there,
  // so nothing is filled or copied only to be overwritten.
  std::vector<std::uint8_t*> writable_tiles(const Rect& rect);

  PixelFormat format_;
  std::array<std::uint8_t, kMaxPixelBytes> default_{};
  TileMap tiles_;
};

}  // namespace quorvantis::raster
