#pragma once
// The general decoder route for GIF, BMP, TGA, ICO, QOI and Radiance HDR.
// GIF, BMP/TGA/HDR and QOI go to their libraries, ICO is read here; all of
// them share the limit handling and error mapping of this route.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/format.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::via_image {

// A failure of a general-route decoder, by kind.
struct BackendError {
  enum class Kind : std::uint8_t { Limit, Unsupported, Decoding };
  Kind kind = Kind::Decoding;
  std::string message;
};

// Limit errors become LimitExceeded with the decoder's text, unsupported
// variants Unsupported, everything else Malformed, both with the format.
CodecError map_err(Format format, const BackendError& e);

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, Format format,
                                        const DecodeOptions& options);

// FirstFrame when a GIF holds more than one image (counted when the trailer
// was reached).
std::optional<DecodeWarning> gif_more_frames(std::span<const std::uint8_t> bytes);

}  // namespace quorvantis::codecs::via_image
