#pragma once
// Decode entry points: bytes of a flat image file to one upright Image.
// Of animations only the first frame, of multi-page files only the first
// page is decoded; the losses are warnings on the image.

#include <cstdint>
#include <expected>
#include <span>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/format.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs {

// Detects the format and decodes with the default options.
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes);
std::expected<Image, CodecError> decode_with(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
// Decodes bytes whose format the caller knows; a mismatch fails in the route.
std::expected<Image, CodecError> decode_as_with(std::span<const std::uint8_t> bytes, Format format,
                                                const DecodeOptions& options);
// Final limit test and orientation, shared with images assembled elsewhere.
std::expected<Image, CodecError> finish_decode(Image image, std::uint16_t orientation, const DecodeOptions& options);

}  // namespace quorvantis::codecs
