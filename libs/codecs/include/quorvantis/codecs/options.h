#pragma once
// Limits and options of decoding and encoding. Every limit is inclusive.

#include <cstdint>
#include <expected>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image_types.h"

namespace quorvantis::codecs {

struct Limits {
  std::uint64_t max_pixels = 1ull << 30;
  std::uint64_t max_alloc = 8ull << 30;
  std::uint32_t max_width = 262144;
  std::uint32_t max_height = 262144;

  // The size test with bytes per pixel = channels x bytes per sample.
  std::expected<void, CodecError> check(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                        SampleType sample) const;
  // Zero size, then sides, then pixels, then bytes; the first failure decides.
  std::expected<void, CodecError> check_bytes(std::uint32_t width, std::uint32_t height,
                                              std::uint64_t bytes_per_pixel) const;

  bool operator==(const Limits&) const = default;
};

struct DecodeOptions {
  Limits limits;
  // Leave the pixels as stored and EXIF/XMP as read.
  bool keep_orientation = false;

  bool operator==(const DecodeOptions&) const = default;
};

// Options of every writer; each writer reads only its own fields.
struct EncodeOptions {
  bool jpeg_subsampling = true;
  bool png_interlace = false;
  bool webp_lossless = true;
  bool tiff_bigtiff = false;
  bool embed_icc = true;
  bool write_metadata = true;
  std::uint8_t png_compression = 2;   // 0 none, 1 fast, 2 default, 3 best
  std::uint8_t tiff_compression = 2;  // 0 none, 1 LZW, 2 Deflate, 3 PackBits
  std::uint8_t exr_compression = 3;
  std::uint8_t jpeg_quality = 90;
  std::uint8_t webp_quality = 80;

  bool operator==(const EncodeOptions&) const = default;
};

}  // namespace quorvantis::codecs
