#pragma once
// WebP decoding: the first (composited) frame with its ICC, EXIF and XMP.

#include <cstdint>
#include <expected>
#include <span>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::webp {

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

}  // namespace quorvantis::codecs::webp
