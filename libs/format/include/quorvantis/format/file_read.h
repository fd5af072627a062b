#pragma once
// Whole-file reads for the places that open files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/format/errors.h"

namespace quorvantis::format {

using Bytes = std::vector<std::uint8_t>;

// The whole file, read in steps of at most `chunk` bytes (0 counts as 1)
// into a buffer reserved once for the size the file had when opened; a file
// that grew meanwhile is still read to its end. Open and read errors come
// as the system reports them.
std::expected<Bytes, IoError> read_file_with(const std::filesystem::path& path, std::uint64_t chunk);

// At most `limit` + 1 bytes of the file, so that a caller enforcing a size
// limit learns that the file is too large without reading all of it, even
// when the file grew after its size was checked. The buffer is reserved for
// no more than that either.
std::expected<Bytes, IoError> read_file_up_to(const std::filesystem::path& path, std::uint64_t limit,
                                              std::uint64_t chunk);

// A whole file held for reading: large files in a buffer that is never
// zero-filled, read in parallel ranges; small ones as Bytes.
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(Bytes bytes) : small_(std::move(bytes)) {}
  std::span<const std::uint8_t> bytes() const { return large_ ? std::span(large_.get(), size_) : std::span(small_); }

 private:
  friend std::expected<FileBytes, IoError> read_whole_file(const std::filesystem::path& path);
  struct Free {
    void operator()(std::uint8_t* p) const noexcept;
  };
  std::unique_ptr<std::uint8_t[], Free> large_;
  std::size_t size_ = 0;
  Bytes small_;
};

// The whole file, as read_file_with reads it; a regular file of 64 MiB or
// more is read by several threads at once into huge-page-aligned memory. A
// file that changes size meanwhile is read again the plain way.
std::expected<FileBytes, IoError> read_whole_file(const std::filesystem::path& path);

// The chunk size every caller passes: 64 MiB.
inline constexpr std::uint64_t kReadChunk = 67'108'864;

// An empty buffer with room for exactly `size` bytes, or an out-of-memory
// error "not enough memory to read the whole file ({})" when the machine
// cannot give them.
std::expected<Bytes, IoError> buffer_for(std::uint64_t size);

// "512 bytes" below 1000 bytes, else the first of KB, MB, GB and TB (steps
// of 1000) that keeps the number below 1000, TB at most, with two decimals
// ("1.50 GB").
std::string size_text(std::uint64_t bytes);

}  // namespace quorvantis::format
