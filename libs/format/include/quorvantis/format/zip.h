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
#include <optional>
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

// An archive as the byte ranges that make it up, in order: the writer's own
// bytes (headers, copied entries, central directory) and the borrowed data
// of entries added with add_borrowed, which must outlive it. Written to a
// file as it stands, it costs no copy of the borrowed data.
class Archive {
 public:
  Archive() = default;
  Archive(Archive&&) noexcept = default;
  Archive& operator=(Archive&&) noexcept = default;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const std::vector<std::span<const std::uint8_t>>& pieces() const { return pieces_; }
  std::uint64_t size() const { return size_; }
  // The archive in one buffer; the pieces are copied in parallel.
  Bytes concat() const;

 private:
  friend class ZipWriter;
  Bytes own_;  // moving a vector keeps its buffer, so pieces into it stay valid
  std::vector<std::span<const std::uint8_t>> pieces_;
  std::uint64_t size_ = 0;
};

class ZipWriter {
 public:
  // Appends a stored entry, copying its data. At most 65,535 entries, each
  // under 4 GiB, each starting below 4 GiB; a refused entry leaves the
  // writer unchanged.
  std::expected<void, FormatError> add(std::string_view name, std::span<const std::uint8_t> data);
  // The same without copying: `data` must outlive the archive, and `crc` is
  // crc32(data), worked out by the caller (in parallel, or kept from an
  // earlier save).
  std::expected<void, FormatError> add_borrowed(std::string_view name, std::span<const std::uint8_t> data,
                                                std::uint32_t crc);
  // Room for `entries` more entries holding `data_bytes` of copied data in
  // all, so that a large archive is not copied as it grows.
  void reserve(std::size_t entries, std::uint64_t data_bytes);
  // The archive in one buffer: local part, central directory, end record.
  std::expected<Bytes, FormatError> finish() &&;
  // The same as pieces, borrowed data left where it is.
  std::expected<Archive, FormatError> finish_pieces() &&;

  std::uint16_t entry_count() const { return count_; }

 private:
  // A range of the archive: own bytes [offset, offset + length) of local_,
  // or borrowed data.
  struct Segment {
    const std::uint8_t* borrowed = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::expected<void, FormatError> add_entry(std::string_view name, std::span<const std::uint8_t> data,
                                             std::optional<std::uint32_t> known_crc, bool copy);

  Bytes local_;
  std::vector<Segment> segments_;
  std::uint64_t size_ = 0;  // of the local part, borrowed data included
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
  // A stored (method 0) entry's bytes where they lie in the archive, with
  // the same size limit, size and CRC-32 checks as read; Unsupported for
  // other methods.
  std::expected<std::span<const std::uint8_t>, FormatError> view_stored(const Entry& entry, std::uint64_t limit) const;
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
