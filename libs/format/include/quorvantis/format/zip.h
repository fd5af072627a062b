#pragma once
// The ZIP container of bundle files: a narrow writer of stored entries whose
// output depends only on the names and data given (no times, no extras, no
// ZIP64), and a reader of single-volume archives held in memory with stored
// and deflated entries, sizes and CRC-32 checked. The reader also serves the
// legacy project reader of the import front end.
//
// Every failure is a FormatError: the writer's are Unsupported, the
// reader's Corrupt except where a text says otherwise.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/format/errors.h"
#include "quorvantis/format/file_read.h"

namespace quorvantis::format::zip {

// CRC-32 as ZIP uses it (reflected 0xEDB88320, initial and final complement);
// 0 for no data.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Little-endian fields of an archive; a field ending past the archive is
// Corrupt "truncated zip".
std::expected<std::uint16_t, FormatError> u16_at(std::span<const std::uint8_t> archive, std::uint64_t offset);
std::expected<std::uint32_t, FormatError> u32_at(std::span<const std::uint8_t> archive, std::uint64_t offset);

class ZipWriter {
 public:
  // Appends a stored entry. At most 65,535 entries, each under 4 GiB, each
  // starting below 4 GiB; a refused entry leaves the writer unchanged.
  std::expected<void, FormatError> add(std::string_view name, std::span<const std::uint8_t> data);
  // Room for `entries` more entries holding `data_bytes` in all, so that a
  // large archive is not copied as it grows.
  void reserve(std::size_t entries, std::uint64_t data_bytes);
  // The archive: local part, central directory, end record.
  std::expected<Bytes, FormatError> finish() &&;

  std::uint16_t entry_count() const { return count_; }

 private:
  Bytes local_;
  Bytes central_;
  std::uint16_t count_ = 0;
};

// One central-directory record as the reader keeps it.
struct Entry {
  std::string name;  // the name bytes as UTF-8, invalid sequences replaced by U+FFFD
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t data_offset = 0;
  std::uint32_t crc32 = 0;
  std::uint16_t method = 0;

  bool operator==(const Entry&) const = default;
};

// Borrows the archive bytes, which must outlive it. Never changes after
// open(), so any number of threads may read through it.
class ZipReader {
 public:
  // Every structural check happens here; no entry is decoded.
  static std::expected<ZipReader, FormatError> open(std::span<const std::uint8_t> archive);

  const std::vector<Entry>& entries() const { return entries_; }
  std::span<const std::uint8_t> archive() const { return archive_; }

  // The entry's uncompressed bytes, refused before decoding when its stated
  // size is above `limit`.
  std::expected<Bytes, FormatError> read(const Entry& entry, std::uint64_t limit) const;
  // The first entry named exactly `name`; Corrupt "missing `{}`" without one.
  std::expected<Bytes, FormatError> read_by_name(std::string_view name, std::uint64_t limit) const;
  // The first entry, in directory order, whose name equals `name` byte for
  // byte (case counts); null without one. Looks up an index built by open().
  const Entry* find(std::string_view name) const;

 private:
  std::span<const std::uint8_t> archive_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> by_name_;  // positions in entries_, by name, then by position
};

}  // namespace quorvantis::format::zip
