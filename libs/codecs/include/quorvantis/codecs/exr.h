#pragma once
// OpenEXR: flat images read and written through the OpenEXR library, deep
// images read by our own chunk reader and flattened into one layer.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::exr {

enum class ChannelType : std::uint8_t { Uint, Half, Float };  // the file's pixel type codes 0, 1, 2

struct Channel {
  std::string name;  // converted from Latin-1
  ChannelType type = ChannelType::Half;
  std::int32_t x_sampling = 1;
  std::int32_t y_sampling = 1;
};

enum class LevelMode : std::uint8_t { One, Mipmap, Ripmap };

// What one part's header says, as far as the reader uses it.
struct Part {
  std::vector<Channel> channels;  // header order (sorted by name in valid files)
  std::uint8_t compression = 0;
  std::int32_t x_min = 0, y_min = 0, x_max = -1, y_max = -1;
  bool tiled = false;
  std::uint32_t tile_width = 0, tile_height = 0;
  LevelMode level_mode = LevelMode::One;
  bool round_up = false;
  bool deep = false;
  std::uint64_t chunk_count = 0;
  std::optional<float> dwa_level;

  std::uint64_t width() const { return x_max < x_min ? 0 : std::uint64_t(std::int64_t(x_max) - x_min + 1); }
  std::uint64_t height() const { return y_max < y_min ? 0 : std::uint64_t(std::int64_t(y_max) - y_min + 1); }
};

struct Headers {
  std::uint32_t version = 0;  // the version field with its flags
  std::vector<Part> parts;
  std::uint64_t end = 0;  // where the offset tables begin

  bool non_image() const { return (version & 0x800) != 0; }
  bool multi_part() const { return (version & 0x1000) != 0; }
};

// Magic number, version field and every header, no pixel data. Errors are
// Malformed with "invalid: ..." or "not supported: ..." texts.
std::expected<Headers, CodecError> read_headers(std::span<const std::uint8_t> bytes);

// The first flat part as Gray, GrayA, Rgb or Rgba in F16 (all channels half)
// or F32; deep files are flattened. Samples are kept as stored (linear).
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

// A single-part scan-line file: Gray, GrayA, Rgb or Rgba in F16 or F32;
// `compression` is the file's method number (3 is ZIP over 16 lines).
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, std::uint8_t compression);

// Name of a compression method as messages show it ("ZIP16", "PIZ").
std::string compression_name(std::uint8_t compression, std::optional<float> dwa_level = std::nullopt);

}  // namespace quorvantis::codecs::exr

namespace quorvantis::codecs::deep_exr {

// All samples of one channel of a deep part, as floats: sample i of pixel p
// at starts[p] + i.
struct DeepChannel {
  std::string name;
  std::vector<float> samples;
  SampleType sample_type = SampleType::F32;  // F16 for a half channel
};

std::expected<Image, CodecError> decode_deep(std::span<const std::uint8_t> bytes, const Limits& limits,
                                             const exr::Headers& headers, bool multi_part);

// Offset just behind the headers (after the empty header of a multi-part file).
std::expected<std::uint64_t, CodecError> header_end(std::span<const std::uint8_t> bytes);

// Unpacks one section of a deep chunk (NONE, RLE or ZIPS) to exactly
// `expected` bytes; `label` names the section in messages.
std::expected<std::vector<std::uint8_t>, CodecError> decompress(std::uint8_t compression,
                                                                std::span<const std::uint8_t> packed,
                                                                std::uint64_t expected, std::string_view label);

// Composites each pixel's samples front to back ("over", premultiplied),
// nearest first when a Z channel exists. Returns the image and the largest
// per-pixel sample count.
std::expected<std::pair<Image, std::uint32_t>, CodecError> flatten(std::span<const DeepChannel> channels,
                                                                   std::span<const std::uint64_t> starts,
                                                                   std::uint64_t width, std::uint64_t height);

CodecError err(std::string_view text);
CodecError unsup(std::string_view text);

}  // namespace quorvantis::codecs::deep_exr
