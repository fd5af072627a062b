#include "quorvantis/codecs/web.h"

namespace quorvantis::codecs::web {

void put_multibyte(std::vector<std::uint8_t>& out, std::uint32_t value) {
  int groups = 1;
  while (groups < 5 && (value >> (7 * groups)) != 0) ++groups;
  for (int g = groups - 1; g >= 0; --g) {
    auto byte = static_cast<std::uint8_t>((value >> (7 * g)) & 0x7F);
    out.push_back(g > 0 ? static_cast<std::uint8_t>(byte | 0x80) : byte);
  }
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_wbmp(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> pixels) {
  if (width == 0 || height == 0 || pixels.size() != std::uint64_t{width} * height)
    return std::unexpected(CodecError::invalid_image("WBMP size must match the pixel data"));
  std::vector<std::uint8_t> out{0, 0};
  put_multibyte(out, width);
  put_multibyte(out, height);
  const std::size_t row = (std::size_t{width} + 7) / 8;
  out.reserve(out.size() + row * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::size_t at = out.size();
    out.resize(at + row, 0);
    const std::uint8_t* p = pixels.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x)
      if (p[x] == 1) out[at + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }
  return out;
}

}  // namespace quorvantis::codecs::web
