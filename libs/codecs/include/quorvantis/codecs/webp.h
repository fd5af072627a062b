#pragma once
// WebP decoding (the first composited frame with its ICC, EXIF and XMP) and
// writing: lossless through libwebp, lossy through our own VP8 encoder.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::webp {

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

// Lossless (the default) or lossy by `webp_lossless`, with ICC, EXIF and
// XMP as the options allow. The lossless encoder takes sides up to 16,383.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample, ChannelLayout layout,
                                                            const EncodeOptions& options);

// Appends one RIFF chunk: identifier (four characters as a little-endian
// number), 32-bit length, payload and a pad byte after an odd payload.
void chunk(std::vector<std::uint8_t>& buffer, std::uint32_t id, std::span<const std::uint8_t> payload);

}  // namespace quorvantis::codecs::webp
