#pragma once
// Writers of the web and animation exports, over pixels the caller has
// already reduced: palette indices for GIF, one value per pixel for WBMP,
// packed RGB for JPEG.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quorvantis/codecs/error.h"

namespace quorvantis::codecs::web {

struct GifFrame {
  std::vector<std::uint8_t> indices;                 // width x height, rows top to bottom
  std::vector<std::array<std::uint8_t, 3>> palette;  // 1 to 256 RGB entries
  std::optional<std::uint8_t> transparent;           // index drawn transparent
  std::uint16_t delay = 0;                           // hundredths of a second
};

// GIF variable-length LZW: the code stream without the code-size byte and
// without sub-block framing. The code size is clamped to 2..8.
std::vector<std::uint8_t> lzw_encode(std::span<const std::uint8_t> indices, std::uint8_t min_code_size);

std::expected<std::vector<std::uint8_t>, CodecError> encode_gif_indexed(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> indices,
    std::span<const std::array<std::uint8_t, 3>> palette, bool transparent, std::uint8_t transparent_index,
    bool interlace);

std::expected<std::vector<std::uint8_t>, CodecError> encode_gif_animated(std::uint32_t width, std::uint32_t height,
                                                                         std::span<const GifFrame> frames, bool loop);

// One byte per pixel; exactly 1 is white, anything else black.
std::expected<std::vector<std::uint8_t>, CodecError> encode_wbmp(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> pixels);
// WBMP multi-byte integer: 7-bit groups, most significant first.
void put_multibyte(std::vector<std::uint8_t>& out, std::uint32_t value);

std::expected<std::vector<std::uint8_t>, CodecError> encode_jpeg_rgb8(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb, std::uint8_t quality,
    std::optional<std::pair<float, float>> dpi, bool progressive, bool optimize,
    std::optional<std::span<const std::uint8_t>> icc, std::optional<std::span<const std::uint8_t>> xmp);

}  // namespace quorvantis::codecs::web
