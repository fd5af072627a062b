#pragma once
// Content-addressed objects: every pixel tile and every kept block of bytes
// of a bundle is stored once, as one zstd frame, under the BLAKE3 name of its
// uncompressed bytes ("tiles/<name>.zst", "blobs/<name>.zst"). The manifest
// names objects only.
//
// Saving hands tiles and blobs to a `Sink` (`Collect` names and
// deduplicates them); loading asks a `Fetch` (`LoadFetch` reads them from a
// `Source`, decompresses them under the load's limits and checks that each
// decodes to the content its name promises).

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/color/format.h"
#include "quorvantis/doc/shared_bytes.h"
#include "quorvantis/format/errors.h"
#include "quorvantis/format/file_read.h"
#include "quorvantis/format/options.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::format::store {

// Bytes of one tile object of `format`: 65,536 pixels.
constexpr std::uint64_t tile_length(const color::PixelFormat& format) {
  return std::uint64_t{raster::kTilePixels} * format.pixel_bytes();
}

// "tiles/{name}.zst" and "blobs/{name}.zst".
std::string tile_entry(std::string_view name);
std::string blob_entry(std::string_view name);

// One zstd frame: content checksum, no content size, a 128 KiB window
// (header 28 B5 2F FD 04 38), the fastest level. Throws only when the
// compressor itself fails (no memory for its context); callers turn that
// into an error value.
Bytes compress(std::span<const std::uint8_t> bytes);

// The frame's content, which must be exactly `expected` bytes long; a frame
// holding more reports expected + 1. `location` names the object in the
// error texts ("{location}: zstd: {message}", "{location}: expected {}
// bytes, got {}").
std::expected<Bytes, FormatError> decompress(std::span<const std::uint8_t> compressed, std::uint64_t expected,
                                             std::string_view location);
// The same into `out`, whose length is the expected length.
std::expected<void, FormatError> decompress_into(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out,
                                                 std::string_view location);

// One object to store: a shared tile with the sample type of its surface,
// or a shared byte block.
struct Object {
  struct Tile {
    std::shared_ptr<raster::Tile> tile;
    color::SampleType sample = color::SampleType::U8;
  };
  struct Blob {
    doc::SharedBytes bytes;
  };
  std::variant<Tile, Blob> kind;

  bool is_tile() const { return kind.index() == 0; }
  // The uncompressed bytes the object stores.
  std::span<const std::uint8_t> bytes() const;
  // Whether `compressed` decodes to exactly these bytes; any decoding
  // failure answers no. `entry` only names the object.
  bool matches_content_hash(std::span<const std::uint8_t> compressed, std::string_view entry) const;
};

// What a writer remembers of tiles it has named: keyed by the tile's serial,
// which is renewed whenever a tile is written, so an entry can never name
// changed pixels. The weak reference keeps no tile alive.
struct TileName {
  std::weak_ptr<raster::Tile> tile;
  std::string name;
};
using TileNames = std::unordered_map<std::uint64_t, TileName>;

// The name remembered for `tile`, or empty.
std::string_view remembered_name(const TileNames& names, const raster::Tile& tile);

// Where the conversion of a document hands its tiles and blobs; each call
// returns the content name, and equal content gives one object.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual std::string blob(const doc::SharedBytes& bytes) = 0;
  virtual std::string tile(const color::PixelFormat& format, const std::shared_ptr<raster::Tile>& tile) = 0;
};

// The sink of one save. Shares what it is handed; copies nothing.
class Collect final : public Sink {
 public:
  // With `names`, tiles named before are not hashed again and tiles hashed
  // now are remembered there.
  explicit Collect(TileNames* names = nullptr) : names_(names) {}

  std::string blob(const doc::SharedBytes& bytes) override;
  std::string tile(const color::PixelFormat& format, const std::shared_ptr<raster::Tile>& tile) override;

  // By name, ascending.
  std::map<std::string, Object::Tile> tiles;
  std::map<std::string, doc::SharedBytes> blobs;

 private:
  TileNames* names_;
};

// A bundle being read, as a folder or a ZIP archive: `get` returns the whole
// stored content of an entry, refusing one larger than `limit` and a missing
// one. May be called from several threads at once.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::expected<Bytes, FormatError> get(std::string_view entry, std::uint64_t limit) const = 0;
  // The same content borrowed instead of copied, where the source holds it
  // as it is stored (a stored entry of a ZIP in memory); nothing where it
  // does not, and the caller uses get.
  virtual std::optional<std::expected<std::span<const std::uint8_t>, FormatError>> view(std::string_view entry,
                                                                                      std::uint64_t limit) const;
};

// Where the rebuilding of a document gets its tiles and blobs.
class Fetch {
 public:
  virtual ~Fetch() = default;
  // Checks a tile's name and counts its length against the load's total,
  // before anything is read.
  virtual std::expected<void, FormatError> reserve_tile(std::string_view name, std::uint64_t length) = 0;
  // Reads, decodes and verifies a reserved tile into `out`, whose length is
  // the tile's. May run on several threads at once.
  virtual std::expected<void, FormatError> read_tile(std::string_view name, std::span<std::uint8_t> out) const = 0;
  // The blob's bytes; a name asked for again gives the same shared bytes.
  virtual std::expected<doc::SharedBytes, FormatError> blob(std::string_view name) = 0;

  // reserve_tile, then read_tile into a new buffer.
  std::expected<Bytes, FormatError> tile(std::string_view name, std::uint64_t length);
};

// The fetch of one load, over a source, enforcing max_blob_bytes and
// max_total_bytes. Tiles are read every time they are asked for; blobs once.
class LoadFetch final : public Fetch {
 public:
  LoadFetch(const Source& source, const LoadOptions& options) : source_(source), options_(options) {}

  std::expected<void, FormatError> reserve_tile(std::string_view name, std::uint64_t length) override;
  std::expected<void, FormatError> read_tile(std::string_view name, std::span<std::uint8_t> out) const override;
  std::expected<doc::SharedBytes, FormatError> blob(std::string_view name) override;

  // Adds n to the bytes this load has expanded; past max_total_bytes fails
  // "bundle expands beyond {} bytes" (the sum stays counted).
  std::expected<void, FormatError> account(std::uint64_t n);
  std::uint64_t expanded() const { return expanded_; }

 private:
  const Source& source_;
  LoadOptions options_;
  std::uint64_t expanded_ = 0;
  std::unordered_map<std::string, doc::SharedBytes> blob_cache_;
};

namespace testing {
// While alive, compress() throws std::runtime_error with `what` on every
// thread, as when the compressor fails.
class FailCompression {
 public:
  explicit FailCompression(std::string what);
  ~FailCompression();
  FailCompression(const FailCompression&) = delete;
  FailCompression& operator=(const FailCompression&) = delete;
};
}  // namespace testing

}  // namespace quorvantis::format::store
