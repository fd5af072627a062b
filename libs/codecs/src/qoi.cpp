// QOI through the reference decoder. The header is read here first so that
// the limits act before it allocates, and the chunk stream is walked once
// so that a cut-off file fails instead of repeating its last pixel.

#include <climits>
#include <cstdlib>

#include "bytes.h"
#include "gif_bmp_tga_ico_qoi_hdr_decoders.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>
#pragma GCC diagnostic pop

namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders {
namespace {

// Whether the chunks hold `pixels` pixels before the 8-byte end marker.
bool chunks_complete(std::span<const std::uint8_t> b, std::uint64_t pixels) {
  std::size_t p = 14, end = b.size() - 8;
  std::uint64_t done = 0;
  while (done < pixels) {
    if (p >= end) return false;
    std::uint8_t op = b[p++];
    if (op == 0xFE)
      p += 3;
    else if (op == 0xFF)
      p += 4;
    else if ((op & 0xC0) == 0x80)
      p += 1;
    else if ((op & 0xC0) == 0xC0)
      done += op & 0x3F;
    ++done;
  }
  return p <= end;
}

}  // namespace

std::expected<Image, CodecError> decode_qoi(std::span<const std::uint8_t> bytes, const Limits& limits) {
  if (bytes.size() < 14 + 8 || !detail::starts_with(bytes, "qoif"))
    return std::unexpected(decoding(Format::Qoi, "invalid QOI header"));
  std::uint32_t w = detail::be32(&bytes[4]), h = detail::be32(&bytes[8]);
  std::uint8_t channels = bytes[12], colorspace = bytes[13];
  if (w == 0 || h == 0 || channels < 3 || channels > 4 || colorspace > 1)
    return std::unexpected(decoding(Format::Qoi, "invalid QOI header"));
  if (w > limits.max_width || h > limits.max_height)
    return std::unexpected(map_err(Format::Qoi, BackendError{BackendError::Kind::Limit, "Image size exceeds limit"}));
  if (auto ok = limits.check_bytes(w, h, channels); !ok) return std::unexpected(ok.error());
  // The reference decoder counts bytes in int and stops at 400 million pixels.
  if (h >= QOI_PIXELS_MAX / w || bytes.size() > INT_MAX)
    return std::unexpected(map_err(Format::Qoi, BackendError{BackendError::Kind::Limit, "Image size exceeds limit"}));
  if (!chunks_complete(bytes, std::uint64_t{w} * h))
    return std::unexpected(decoding(Format::Qoi, "unexpected end of file"));
  std::uint64_t len = std::uint64_t{w} * h * channels;
  if (auto mem = detail::check_memory(len); !mem) return std::unexpected(mem.error());
  qoi_desc desc{};
  void* pixels = qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, 0);
  if (!pixels) return std::unexpected(decoding(Format::Qoi, "invalid QOI data"));
  auto* p = static_cast<const std::uint8_t*>(pixels);
  std::vector<std::uint8_t> data(p, p + len);
  std::free(pixels);
  return Image::from_raw(w, h, channels == 4 ? ChannelLayout::Rgba : ChannelLayout::Rgb, SampleType::U8,
                         std::move(data));
}

}  // namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders
