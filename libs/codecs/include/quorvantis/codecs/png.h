#pragma once
// PNG decoding and the reading of PNG text chunks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::png {

// Bytes of text that one decode keeps at most, whatever max_alloc allows:
// inflating text chunks up to the pixel limit would be a memory bomb.
inline constexpr std::uint64_t kTextBudget = 32ull << 20;

// The first image of a PNG or animated PNG, not yet turned upright.
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

// Appends the tEXt, zTXt and iTXt entries (and the XMP packet) of a PNG file
// to the metadata, spending at most `budget` bytes of text.
std::expected<void, CodecError> read_text_metadata(std::span<const std::uint8_t> bytes, std::size_t budget,
                                                   Metadata& metadata);

// One chunk's text as UTF-8 of at most `limit` bytes; none when the chunk is
// to be ignored.
std::expected<std::optional<std::string>, CodecError> bounded_text(std::span<const std::uint8_t> field, bool compressed,
                                                                   bool latin1, std::size_t limit);

CodecError text_limit();

// A PNG decoder failure: the memory limit becomes LimitExceeded, anything
// else Malformed with the decoder's text.
struct DecoderError {
  std::string message;
  bool memory_limit = false;
  const std::string& text() const { return message; }
};
CodecError map_png_err(const DecoderError& e);

}  // namespace quorvantis::codecs::png
