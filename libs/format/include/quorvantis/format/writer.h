#pragma once
// The bundle writer: turns a document into "manifest.json", the preview
// images and the set of content-addressed objects (`prepare`), then into a
// ZIP in memory (`save_zip`) or a folder bundle (`save_dir`).
//
// A writer may save the same document again and again (an autosave worker
// keeps one for its whole life): it remembers the names of the tiles it has
// hashed, the compressed objects of its last ZIP save and what it verified
// of the object files in its folder, so that a second save of a mostly
// unchanged document hashes, compresses and writes only what changed. The
// output never depends on these caches: the same document and options give
// the same ZIP bytes whatever the writer held and however many threads
// compressed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/format/errors.h"
#include "quorvantis/format/file_read.h"
#include "quorvantis/format/load.h"
#include "quorvantis/format/objects.h"
#include "quorvantis/format/options.h"
#include "quorvantis/format/zip.h"

namespace quorvantis::format::store {

// The counters of one save. `warnings` holds what went wrong without
// failing the save (a stale object file that could not be removed).
struct SaveStats {
  std::uint64_t tiles = 0;          // distinct tile objects of the bundle
  std::uint64_t tiles_written = 0;  // compressed and written by this save
  std::uint64_t tiles_reused = 0;   // stored form reused or trusted on disk
  std::uint64_t blobs = 0;          // distinct blob objects
  std::uint64_t blobs_written = 0;
  std::uint64_t removed = 0;  // stale object files deleted from a folder
  std::uint64_t manifest_bytes = 0;
  std::vector<std::string> warnings;

  bool operator==(const SaveStats&) const = default;
};

// What both bundle forms are made of.
struct Prepared {
  std::string manifest;                               // "manifest.json"
  std::vector<std::pair<std::string, Bytes>> extras;  // previews: "thumb.png", then "composite/preview.png"
  std::map<std::string, Object> objects;              // "blobs/..." then "tiles/...", by name
  SaveStats stats;                                    // tiles, blobs and manifest_bytes filled
};

struct ZipSave {
  Bytes bytes;
  SaveStats stats;
};

// A compressed object as ZIP saves keep it: its zstd frame and the frame's
// CRC-32, so that a later save reuses both.
struct StoredObject {
  std::shared_ptr<const Bytes> frame;
  std::uint32_t crc = 0;
};

// The ZIP bundle as pieces to write out (zip::Archive), the objects'
// frames borrowed, not copied; `frames` keeps them alive.
struct ZipPieces {
  zip::Archive archive;
  std::vector<std::shared_ptr<const Bytes>> frames;
  SaveStats stats;
};

// What a folder save knows of the object files in its folder.
struct Verified {
  std::uint64_t last_verified = 0;  // generation of the save that wrote or verified the file
  PathSignature signature;          // the file right after that
};

struct DirectoryVerificationCache {
  std::filesystem::path root;  // canonical path of the bundle folder
  std::unordered_map<std::string, Verified> verified;  // by "tiles/..." or "blobs/..."
  std::uint64_t generation = 0;                        // folder saves with this cache
};

class QorvixWriter {
 public:
  // Bytes of trusted object files whose content each folder save verifies
  // again, oldest verification first (at least one file).
  std::uint64_t recheck_budget = 16'777'216;

  // Refuses groups nested deeper than 100, converts the document, encodes
  // the previews, refuses NaN and infinite numbers and JSON nested deeper
  // than 367 levels; nothing is written.
  std::expected<Prepared, FormatError> prepare(const doc::Document& doc, const SaveOptions& options);

  // The ZIP bundle. Objects compressed by the previous ZIP save of this
  // writer are reused; new ones are compressed in parallel.
  std::expected<ZipSave, FormatError> save_zip(const doc::Document& doc, const SaveOptions& options);
  // The same archive as pieces, for writing straight to a file.
  std::expected<ZipPieces, FormatError> save_zip_pieces(const doc::Document& doc, const SaveOptions& options);
  // The ZIP bundle written atomically to `path` (atomic_write) without
  // assembling it in memory first.
  std::expected<SaveStats, FormatError> save_zip_file(const doc::Document& doc, const std::filesystem::path& path,
                                                      const SaveOptions& options);

  // Saves into a bundle folder: writes the objects not yet on disk (trusting
  // files it wrote or verified before while their signature is unchanged,
  // and verifying a budget of them again), then the previews, then
  // "manifest.json", then removes object files the manifest no longer names.
  // The folder holds a loadable bundle at every moment. A stale object that
  // cannot be removed is a warning in the result, not a failure.
  // `before_manifest`, when given, is called with the manifest's bytes just
  // before they go in place; its failure ends the save there.
  using BeforeManifest = std::function<std::expected<void, FormatError>(std::span<const std::uint8_t> manifest)>;
  std::expected<SaveStats, FormatError> save_dir(const doc::Document& doc, const std::filesystem::path& folder,
                                                 const SaveOptions& options,
                                                 const BeforeManifest& before_manifest = nullptr);

  const std::optional<DirectoryVerificationCache>& verification() const { return verification_; }
  const TileNames& tile_names() const { return tile_names_; }
  std::size_t compressed_count() const { return compressed_.size(); }

 private:
  std::optional<DirectoryVerificationCache> verification_;
  TileNames tile_names_;
  std::unordered_map<std::string, StoredObject> compressed_;
};

// PNG of an 8-bit RGBA image; Unsupported "preview: {}" with the codec's
// text when the pixels do not match the size or cannot be encoded.
std::expected<Bytes, FormatError> png(const Rgba8Image& image);

}  // namespace quorvantis::format::store
