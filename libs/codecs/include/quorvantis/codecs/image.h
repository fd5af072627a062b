#pragma once
// The decoded image record: interleaved samples with their size, layout and
// sample type, the file's metadata, ICC profile and decode warnings, and the
// conversions every encoder and the import/export front end use.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image_types.h"

namespace quorvantis::codecs {

struct Metadata {
  std::vector<std::pair<std::string, std::string>> text;  // in the order the reader added them
  std::optional<std::vector<std::uint8_t>> exif;          // TIFF structure, no "Exif" header
  std::optional<std::vector<std::uint8_t>> xmp;           // UTF-8 packet
  std::optional<std::vector<std::uint8_t>> image_resources;
  std::optional<std::vector<std::uint8_t>> image_source_data;
  std::optional<std::pair<float, float>> dpi;  // horizontal, vertical

  Metadata clone() const { return *this; }
  bool operator==(const Metadata &) const = default;
};

struct Image {
  std::vector<std::uint8_t> data;  // rows top first, channels interleaved, no row padding
  Metadata metadata;
  std::vector<DecodeWarning> warnings;
  std::optional<std::vector<std::uint8_t>> icc;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SampleType sample = SampleType::U8;
  ChannelLayout layout = ChannelLayout::Rgb;

  // Checks the buffer length against the size; the result has no metadata,
  // warnings or profile.
  static std::expected<Image, CodecError> from_raw(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                                   SampleType sample, std::vector<std::uint8_t> data);
  static std::expected<Image, CodecError> from_f16(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                                   std::span<const std::uint16_t> values);
  static std::expected<Image, CodecError> from_f32(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                                   std::span<const float> values);

  std::uint64_t sample_count() const { return std::uint64_t{width} * height * channels(layout); }
  std::uint64_t pixel_bytes() const { return std::uint64_t{channels(layout)} * bytes(sample); }

  // Every sample as a float: U8 / 255, U16 / 65535, floats as stored.
  std::vector<float> to_normalized() const;
  // One sample (counted in samples, not bytes); the index must lie inside.
  float sample_normalized(std::size_t index) const;
  // A new image in the given layout and sample type. Never fails.
  Image convert(ChannelLayout layout, SampleType sample) const;
  // The samples of the Rgba U8 conversion.
  std::vector<std::uint8_t> to_rgba8() const;

  // Turns the pixels upright for an EXIF orientation (1..8) and resets the
  // orientation in EXIF and XMP. Values outside 2..8 return the image as is.
  std::expected<Image, CodecError> oriented(std::uint16_t orientation) &&;

  bool operator==(const Image &) const = default;
};

// Sample bytes for normalised floats: integers clamp and round halves away
// from zero (NaN gives 0); F16 rounds to nearest even; F32 is bit for bit.
std::vector<std::uint8_t> quantize(std::span<const float> values, SampleType sample);

// IEEE 754 binary16 conversions.
float f16_to_f32(std::uint16_t h);
std::uint16_t f32_to_f16(float f);

}  // namespace quorvantis::codecs
