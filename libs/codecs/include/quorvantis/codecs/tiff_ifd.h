#pragma once
// Our own reader of TIFF and BigTIFF directory structures. Every read is
// bounds-checked against the bytes in memory; a value that cannot be read is
// simply absent, and the code that needs it decides what is fatal.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "quorvantis/codecs/error.h"

namespace quorvantis::codecs::tiff_ifd {

// Byte size of a field type, 0 for types we do not know (0, 14, 15, > 18).
std::uint64_t type_size(std::uint16_t field_type);

struct Entry {
  std::uint64_t count = 0;
  std::uint64_t value_offset = 0;  // absolute position of the first value byte
  std::uint16_t tag = 0;
  std::uint16_t field_type = 0;
  bool operator==(const Entry&) const = default;
};

struct Ifd {
  std::vector<Entry> entries;  // known types only, in file order
  std::uint64_t offset = 0;
  std::uint64_t next = 0;
  std::uint64_t next_field = 0;  // where the next-IFD value sits
};

enum class PageKind : std::uint8_t { Main, Reduced, Mask };

struct Page {
  std::optional<std::size_t> parent;  // the page whose SubIFDs led here
  std::uint64_t ifd_offset = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PageKind kind = PageKind::Main;
  bool operator==(const Page&) const = default;
};

struct Info {
  std::vector<Page> pages;  // walk order
  bool complete = true;     // false when the walk stopped early
};

struct File {
  std::span<const std::uint8_t> data;
  std::uint64_t first_ifd = 0;
  bool little_endian = true;
  bool big = false;

  static std::optional<File> parse(std::span<const std::uint8_t> data);

  std::uint64_t header_size() const { return big ? 16 : 8; }
  // Unsigned number of `width` bytes at `pos` in the file's byte order.
  std::optional<std::uint64_t> read(std::uint64_t pos, unsigned width) const;

  std::optional<Ifd> ifd(std::uint64_t offset) const;
  std::optional<std::uint64_t> uint(const Entry& entry, std::uint64_t index) const;
  std::optional<std::vector<std::uint64_t>> tag_uints(std::span<const Entry> entries, std::uint16_t tag,
                                                      std::uint64_t max_count) const;
  std::optional<double> tag_f64(std::span<const Entry> entries, std::uint16_t tag) const;
  // The entry's value bytes when they lie wholly inside the file.
  std::optional<std::span<const std::uint8_t>> bytes_of(const Entry& entry) const;
};

// The first entry with the tag.
const Entry* find(std::span<const Entry> entries, std::uint16_t tag);

inline constexpr std::size_t kMaxPages = 10000;
inline constexpr std::size_t kMaxSubIfds = 256;
inline constexpr unsigned kMaxSubIfdDepth = 4;

struct Walk {
  std::vector<Page> pages;
  const File* file = nullptr;
  std::unordered_set<std::uint64_t> visited;
  bool complete = true;

  void chain(std::uint64_t offset, std::optional<std::size_t> parent, unsigned depth);
};

// Every page of the main chain and the SubIFDs trees; fails only when not
// even the first directory can be read.
std::expected<Info, CodecError> info_of(const File& file);

// The page decoded when the caller names none: the first top-level,
// full-resolution page with a size, else page 0.
std::size_t default_page(std::span<const Page> pages);

}  // namespace quorvantis::codecs::tiff_ifd
