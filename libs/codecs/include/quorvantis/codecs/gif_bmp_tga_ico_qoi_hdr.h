#pragma once
// The general decoder route for GIF, BMP, TGA, ICO, QOI and Radiance HDR.
// GIF, BMP/TGA/HDR and QOI go to their libraries, ICO is read here; all of
// them share the limit handling and error mapping of this route.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/format.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr {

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

// The writers of the general route for GIF, BMP, TGA, ICO, QOI and Radiance
// HDR, given an image already in the planned layout and sample type. GIF
// gets a 256-colour palette with on/off transparency; ICO holds one PNG.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, Format format);

// Length of the BMP file for an image, or none when it does not fit the
// format's 32-bit size fields.
std::optional<std::uint64_t> bmp_file_size(std::uint32_t width, std::uint32_t height, ChannelLayout layout);
// TGA stores width and height in 16 bits.
inline constexpr std::uint32_t kTgaMaxSide = 65535;

}  // namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr
