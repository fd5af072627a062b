#pragma once
// EXIF/TIFF orientation: reading the value from an EXIF block and writing
// it back as 1 in EXIF and XMP once the pixels have been turned upright.
// All functions are pure and never fail on damaged input.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvantis::codecs::orientation {

// The first image directory of a TIFF structure; positions are byte
// offsets from the start of the structure.
struct Ifd0 {
  std::uint64_t entries_start = 0;
  std::uint64_t entry_count = 0;
  std::uint8_t entry_size = 12;  // 12 classic, 20 BigTIFF
  bool big_endian = false;
  bool big_tiff = false;
  bool operator==(const Ifd0&) const = default;
};

std::optional<Ifd0> ifd0_entries(std::span<const std::uint8_t> tiff);

// 1..8; 1 when the block or a usable orientation entry is missing. A leading
// "Exif\0\0" header is accepted.
std::uint16_t exif_orientation(std::span<const std::uint8_t> exif);

// A copy with every IFD0 orientation entry set to 1, or none when nothing
// needs changing.
std::optional<std::vector<std::uint8_t>> upright_exif(std::span<const std::uint8_t> exif);

// A copy with every tiff:Orientation value set to 1, or none.
std::optional<std::vector<std::uint8_t>> upright_xmp(std::span<const std::uint8_t> xmp);

}  // namespace quorvantis::codecs::orientation
