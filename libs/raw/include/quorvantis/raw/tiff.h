#pragma once
// The RAW decoder's own read-only view of TIFF-structured bytes: directories,
// the walk over every reachable directory, and tolerant value readers. Nothing
// here reports an error: a damaged, truncated or out-of-range structure reads
// as an absent value, and the caller decides what is fatal. A Tiff borrows its
// bytes and may be read from several threads at once.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvantis::raw::tiff {

namespace tag {
inline constexpr std::uint16_t NewSubfileType = 254;
inline constexpr std::uint16_t ImageWidth = 256;
inline constexpr std::uint16_t ImageLength = 257;
inline constexpr std::uint16_t BitsPerSample = 258;
inline constexpr std::uint16_t Compression = 259;
inline constexpr std::uint16_t Photometric = 262;
inline constexpr std::uint16_t Make = 271;
inline constexpr std::uint16_t Model = 272;
inline constexpr std::uint16_t StripOffsets = 273;
inline constexpr std::uint16_t Orientation = 274;
inline constexpr std::uint16_t SamplesPerPixel = 277;
inline constexpr std::uint16_t RowsPerStrip = 278;
inline constexpr std::uint16_t StripByteCounts = 279;
inline constexpr std::uint16_t PlanarConfiguration = 284;
inline constexpr std::uint16_t TileWidth = 322;
inline constexpr std::uint16_t TileLength = 323;
inline constexpr std::uint16_t TileOffsets = 324;
inline constexpr std::uint16_t TileByteCounts = 325;
inline constexpr std::uint16_t SubIfds = 330;
inline constexpr std::uint16_t SampleFormat = 339;
inline constexpr std::uint16_t ExifIfd = 34665;
}  // namespace tag

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t field_type = 0;
  std::uint32_t count = 0;
  // Position of the first value byte: the entry's own value field when the
  // values fit in 4 bytes, else the stored offset.
  std::uint64_t value_pos = 0;
  bool operator==(const Entry&) const = default;
};

struct Ifd {
  std::vector<Entry> entries;  // stored order, repeats kept
  std::uint64_t offset = 0;    // position of the entry count
  bool operator==(const Ifd&) const = default;
};

// Size in bytes of one value of a TIFF field type; 0 for unknown types.
std::uint64_t type_size(std::uint16_t field_type);

// The first entry with that tag, in stored order.
const Entry* find(std::span<const Entry> entries, std::uint16_t tag);

struct Tiff {
  std::span<const std::uint8_t> data;
  std::uint64_t first_ifd = 0;
  bool little_endian = true;

  // A view over a whole file whose first two bytes are "II" or "MM", with the
  // first directory position at bytes 4..7; none for anything shorter than 8
  // bytes or with another byte-order mark. The rest of the header (magic
  // number, vendor signatures) is not looked at.
  static std::optional<Tiff> from_header(std::span<const std::uint8_t> bytes);

  std::optional<Ifd> ifd_at(std::uint64_t pos) const;
  // Depth-first walk: a directory, its EXIF directories, its sub-directories,
  // then the next directory of the chain; at most 64 positions visited.
  std::vector<Ifd> all_ifds() const;

  std::optional<std::uint32_t> uint(const Entry& e, std::uint64_t index) const;
  std::vector<std::uint32_t> uints(const Entry& e) const;
  std::optional<double> float_(const Entry& e, std::uint64_t index) const;
  std::vector<double> tag_floats(std::span<const Entry> entries, std::uint16_t tag) const;
  std::optional<std::string> tag_ascii(std::span<const Entry> entries, std::uint16_t tag) const;

  // The first value of a tag read as an unsigned integer; none when the tag
  // is missing or its first value unreadable.
  std::optional<std::uint32_t> tag_uint(std::span<const Entry> entries, std::uint16_t tag) const;
  // All values of a tag; empty when it is missing or any value is unreadable.
  std::vector<std::uint32_t> tag_uints(std::span<const Entry> entries, std::uint16_t tag) const;

  std::uint16_t u16(std::uint64_t pos) const;  // caller checked the bounds
  std::uint32_t u32(std::uint64_t pos) const;
  std::uint64_t u64(std::uint64_t pos) const;
  bool has(std::uint64_t pos, std::uint64_t len) const { return pos <= data.size() && len <= data.size() - pos; }
};

}  // namespace quorvantis::raw::tiff
