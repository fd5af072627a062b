#pragma once
// Loading a bundle that is already open as a source of named entries: a
// folder (`DirSource`) or a ZIP archive in memory (`ZipSource`). `load`
// reads "manifest.json" under its size and nesting limits and its format
// version, rebuilds the document through the loader of convert.h, and moves
// the process-wide identifier counter past the identifiers it kept.
//
// Also `path_signature`, the cheap fingerprint by which a folder save tells
// whether an object file it verified was touched since.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quorvantis/doc/document.h"
#include "quorvantis/format/errors.h"
#include "quorvantis/format/manifest.h"
#include "quorvantis/format/objects.h"
#include "quorvantis/format/options.h"
#include "quorvantis/format/zip.h"

struct stat;

namespace quorvantis::format::store {

// The entries of a folder bundle, files under the folder.
class DirSource final : public Source {
 public:
  explicit DirSource(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // Corrupt "missing `{}`" when the file cannot be queried; LimitExceeded
  // "`{}` is {} bytes (max {})" above the limit; Io when it cannot be read.
  std::expected<Bytes, FormatError> get(std::string_view entry, std::uint64_t limit) const override;

 private:
  std::filesystem::path folder_;
};

// The entries of a ZIP bundle; the archive bytes must outlive it.
class ZipSource final : public Source {
 public:
  explicit ZipSource(zip::ZipReader reader) : reader_(std::move(reader)) {}
  std::expected<Bytes, FormatError> get(std::string_view entry, std::uint64_t limit) const override;
  std::optional<std::expected<std::span<const std::uint8_t>, FormatError>> view(std::string_view entry,
                                                                              std::uint64_t limit) const override;

 private:
  zip::ZipReader reader_;
};

// "manifest.json" of the source, at most `limit` bytes, with its whole
// layer tree.
std::expected<manifest::Manifest, FormatError> read_manifest(const Source& source, std::uint64_t limit);

// The bundle's document. With keep_ids the stored identifiers stay, unless
// they lie more than 10,000,000 above the identifier counter: then the bundle
// is loaded again with fresh ones.
std::expected<doc::Document, FormatError> load(const Source& source, const LoadOptions& options);

// What a file was like: inode, device, status-change time, size and
// modification time. Any change of the file changes one of them.
struct PathSignature {
  std::uint64_t ino = 0;
  std::int64_t dev = 0;
  std::int64_t ctime_sec = 0;
  std::int64_t ctime_nsec = 0;
  std::uint64_t len = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;  // 0..999,999,999

  bool operator==(const PathSignature&) const = default;
};

// The signature of the regular file at `path` (links followed); none for a
// missing path or one that is no regular file; Io for other failures.
std::expected<std::optional<PathSignature>, FormatError> path_signature(const std::filesystem::path& path);
// The signature of what fstat or stat reported; none for a non-regular file.
std::optional<PathSignature> signature_of(const struct ::stat& st);

}  // namespace quorvantis::format::store
