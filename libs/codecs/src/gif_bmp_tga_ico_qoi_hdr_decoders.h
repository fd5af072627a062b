#pragma once
// The decoders behind the general route, one per source file.

#include <expected>
#include <span>

#include "quorvantis/codecs/gif_bmp_tga_ico_qoi_hdr.h"

namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders {

std::expected<Image, CodecError> decode_gif(std::span<const std::uint8_t> bytes, const Limits& limits);
// BMP, TGA and Radiance HDR.
std::expected<Image, CodecError> decode_stb(std::span<const std::uint8_t> bytes, Format format, const Limits& limits);
std::expected<Image, CodecError> decode_ico(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
// A BMP information header and what follows it; `icon` reads the doubled
// height and AND mask of an ICO entry.
std::expected<Image, CodecError> decode_dib(std::span<const std::uint8_t> dib, const Limits& limits, Format format,
                                            bool icon);
std::expected<Image, CodecError> decode_qoi(std::span<const std::uint8_t> bytes, const Limits& limits);

inline CodecError decoding(Format f, std::string m) {
  return map_err(f, BackendError{BackendError::Kind::Decoding, std::move(m)});
}

}  // namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders
