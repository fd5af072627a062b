#pragma once
// HEIF stills through libheif (HEVC via libde265): a thin wrapper that
// refuses sequences and derived images, and the decode route that applies
// the limits and resets the orientation tags once the pixels are upright.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::heif {

struct HeifError {
  enum class Kind : std::uint8_t { Unsupported, Limit, Malformed };
  Kind kind = Kind::Malformed;
  std::string message;
};

struct HeifInfo {
  std::uint32_t width = 0, height = 0;                // displayed (after rotation and mirroring)
  std::uint32_t stored_width = 0, stored_height = 0;  // as coded
  bool alpha = false;
  bool deep = false;  // luma deeper than 8 bits
};

struct HeifOptions {
  std::uint64_t max_pixels = 0;
  bool apply_transforms = true;
};

struct HeifImage {
  std::vector<std::uint8_t> pixels;  // RGB or RGBA, 8-bit or 16-bit little-endian
  std::uint32_t width = 0, height = 0;
  bool alpha = false;
  bool sixteen_bit = false;
  std::optional<std::vector<std::uint8_t>> icc;
  std::optional<std::vector<std::uint8_t>> exif;  // TIFF structure
  std::optional<std::vector<std::uint8_t>> xmp;
};

// The library's errors and C++ exceptions become values; a crash inside
// the library (a signal) cannot be recovered from and is not attempted.
std::expected<HeifInfo, HeifError> probe(std::span<const std::uint8_t> bytes);
std::expected<HeifInfo, HeifError> probe_unguarded(std::span<const std::uint8_t> bytes);
std::expected<HeifImage, HeifError> decode_file(std::span<const std::uint8_t> bytes, const HeifOptions& options);

CodecError err(const HeifError& e);

// The HEIF route of the decode entry: already upright unless the options
// keep the stored orientation.
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

// Item type of the primary item ("hvc1", "grid", ...), from our own reading
// of the meta box; none when the boxes cannot be read.
std::optional<std::string> primary_item_type(std::span<const std::uint8_t> bytes);

}  // namespace quorvantis::codecs::heif
