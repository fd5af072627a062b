#include "quorvantis/codecs/gif_bmp_tga_ico_qoi_hdr.h"

#include "gif_bmp_tga_ico_qoi_hdr_decoders.h"

namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr {

CodecError map_err(Format format, const BackendError& e) {
  switch (e.kind) {
    case BackendError::Kind::Limit:
      return CodecError::limit(e.message);
    case BackendError::Kind::Unsupported:
      return CodecError::unsupported(format, e.message);
    case BackendError::Kind::Decoding:
      break;
  }
  return CodecError::malformed(format, e.message);
}

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, Format format,
                                        const DecodeOptions& options) {
  switch (format) {
    case Format::Gif: {
      auto image = decoders::decode_gif(bytes, options.limits);
      if (image)
        if (auto w = gif_more_frames(bytes)) image->warnings.push_back(*w);
      return image;
    }
    case Format::Bmp:
    case Format::Tga:
    case Format::Hdr:
      return decoders::decode_stb(bytes, format, options.limits);
    case Format::Ico:
      return decoders::decode_ico(bytes, options);
    case Format::Qoi:
      return decoders::decode_qoi(bytes, options.limits);
    default:
      return std::unexpected(CodecError::unsupported(format, "not handled by image backend"));
  }
}

std::optional<DecodeWarning> gif_more_frames(std::span<const std::uint8_t> b) {
  std::size_t n = b.size();
  if (n <= 10) return std::nullopt;
  std::size_t p = 13;
  if (b[10] & 0x80) p += 3 * (std::size_t{2} << (b[10] & 7));
  if (p >= n) return std::nullopt;
  std::uint32_t frames = 0;
  bool trailer = false;
  // Skips data sub-blocks from p; false when the data runs out first.
  auto skip_sub_blocks = [&](std::size_t& q) {
    while (true) {
      if (q >= n) return false;
      std::size_t size = b[q];
      if (size == 0) {
        ++q;
        return true;
      }
      if (size > n - q - 1) return false;
      q += 1 + size;
    }
  };
  while (p < n) {
    std::uint8_t block = b[p];
    if (block == 0x21) {
      p += 2;
      if (!skip_sub_blocks(p)) break;
    } else if (block == 0x2C) {
      if (frames != UINT32_MAX) ++frames;
      if (p + 9 >= n) break;
      std::uint8_t flags = b[p + 9];
      p += 10;
      if (flags & 0x80) p += 3 * (std::size_t{2} << (flags & 7));
      p += 1;  // minimum code size
      if (!skip_sub_blocks(p)) break;
    } else if (block == 0x3B) {
      trailer = true;
      break;
    } else {
      break;
    }
  }
  if (frames <= 1) return std::nullopt;
  std::optional<std::uint32_t> count;
  if (trailer) count = frames;
  return DecodeWarning{warning::FirstFrame{count}};
}

}  // namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr
