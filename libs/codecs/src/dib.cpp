// Device-independent bitmaps read here: the images inside ICO files (with
// their AND mask and doubled height) and run-length encoded BMP files, which
// stb_image does not read.

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "bytes.h"
#include "gif_bmp_tga_ico_qoi_hdr_decoders.h"

namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders {
namespace {

using detail::le16;
using detail::le32;

// Bits of a BI_BITFIELDS mask: shift to its lowest set bit and its width.
struct Mask {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  std::uint8_t get(std::uint32_t v) const {
    if (!mask) return 0;
    std::uint32_t c = (v & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(c >> (bits - 8));
    std::uint32_t maxv = (1u << bits) - 1;
    return static_cast<std::uint8_t>((c * 255 + maxv / 2) / maxv);
  }
  static Mask of(std::uint32_t m) {
    Mask r{m, 0, 0};
    if (!m) return r;
    while (!((m >> r.shift) & 1)) ++r.shift;
    while (r.shift + r.bits < 32 && ((m >> (r.shift + r.bits)) & 1)) ++r.bits;
    return r;
  }
};

using Palette = std::vector<std::array<std::uint8_t, 3>>;

// Run-length encoded indices (RLE8 or RLE4) into RGB rows, bottom-up
// unless top_down. Pixels the runs skip stay black.
std::expected<void, CodecError> decode_rle(std::span<const std::uint8_t> d, bool rle4, const Palette& palette,
                                           std::uint32_t w, std::uint32_t h, bool top_down, Format format,
                                           std::vector<std::uint8_t>& rgb) {
  auto put = [&](std::uint32_t x, std::uint32_t row, std::uint32_t index) {
    if (x >= w || row >= h) return;
    std::uint32_t y = top_down ? row : h - 1 - row;
    std::uint8_t* px = rgb.data() + (std::size_t{y} * w + x) * 3;
    if (index < palette.size()) std::memcpy(px, palette[index].data(), 3);
  };
  auto cut = [&] { return decoding(format, "unexpected end of file"); };
  std::size_t p = 0;
  std::uint32_t x = 0, row = 0;
  while (row < h) {
    if (d.size() - p < 2) return p >= d.size() ? std::expected<void, CodecError>{} : std::unexpected(cut());
    std::uint8_t count = d[p], value = d[p + 1];
    p += 2;
    if (count > 0) {
      for (std::uint32_t i = 0; i < count; ++i, ++x) put(x, row, rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (d.size() - p < 2) return std::unexpected(cut());
      x += d[p];
      row += d[p + 1];
      p += 2;
    } else {  // absolute run of `value` indices, padded to 16 bits
      std::size_t n = rle4 ? (std::size_t{value} + 1) / 2 : value;
      std::size_t padded = (n + 1) & ~std::size_t{1};
      if (d.size() - p < n) return std::unexpected(cut());
      for (std::uint32_t i = 0; i < value; ++i, ++x)
        put(x, row, rle4 ? ((i & 1) ? d[p + i / 2] & 0x0F : d[p + i / 2] >> 4) : d[p + i]);
      p += std::min(padded, d.size() - p);
    }
  }
  return {};
}

}  // namespace

std::expected<Image, CodecError> decode_dib(std::span<const std::uint8_t> d, const Limits& limits, Format format,
                                            bool icon) {
  auto bad = [&](std::string m) { return decoding(format, std::move(m)); };
  auto unsupported = [&](std::string m) { return map_err(format, {BackendError::Kind::Unsupported, std::move(m)}); };
  if (d.size() < 40) return std::unexpected(bad("truncated bitmap header"));
  std::uint32_t header = le32(&d[0]);
  if (header < 40 || header > d.size()) return std::unexpected(bad("invalid bitmap header"));
  auto width = static_cast<std::int32_t>(le32(&d[4]));
  auto stored_height = static_cast<std::int32_t>(le32(&d[8]));
  std::uint16_t bpp = le16(&d[14]);
  std::uint32_t compression = le32(&d[16]);
  std::uint32_t colors_used = le32(&d[32]);
  if (width <= 0 || stored_height == 0 || stored_height == INT32_MIN)
    return std::unexpected(bad("invalid bitmap size"));
  bool top_down = stored_height < 0;
  auto abs_height = static_cast<std::uint32_t>(top_down ? -stored_height : stored_height);
  // An icon's stored height covers the colour rows and the AND mask.
  std::uint32_t height = icon ? abs_height / 2 : abs_height;
  if (height == 0) return std::unexpected(bad("invalid bitmap size"));
  auto w = static_cast<std::uint32_t>(width);
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return std::unexpected(unsupported(fmt::format("{}-bit bitmaps", bpp)));
  bool bitfields = compression == 3;
  bool rle = (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4);
  if (compression != 0 && !rle && !(bitfields && (bpp == 16 || bpp == 32)))
    return std::unexpected(unsupported(fmt::format("bitmap compression {}", compression)));
  if (auto ok = limits.check_bytes(w, height, rle ? 3 : 4); !ok) return std::unexpected(ok.error());

  std::size_t pos = header;
  Mask r, g, b, a;
  if (bitfields) {
    if (header == 40) {
      if (d.size() - pos < 12) return std::unexpected(bad("truncated bitmap header"));
      r = Mask::of(le32(&d[pos])), g = Mask::of(le32(&d[pos + 4])), b = Mask::of(le32(&d[pos + 8]));
      pos += 12;
    } else if (header >= 56) {
      r = Mask::of(le32(&d[40])), g = Mask::of(le32(&d[44])), b = Mask::of(le32(&d[48])), a = Mask::of(le32(&d[52]));
    } else {
      return std::unexpected(bad("invalid bitmap header"));
    }
  } else if (bpp == 16) {
    r = Mask::of(0x7C00), g = Mask::of(0x03E0), b = Mask::of(0x001F);
  }
  Palette palette;
  if (bpp <= 8) {
    std::uint32_t entries = colors_used ? colors_used : 1u << bpp;
    if (entries > 256) return std::unexpected(bad("invalid palette size"));
    if ((d.size() - pos) / 4 < entries) return std::unexpected(bad("truncated palette"));
    for (std::uint32_t i = 0; i < entries; ++i, pos += 4) palette.push_back({d[pos + 2], d[pos + 1], d[pos]});
  }

  if (rle) {
    auto rgb = detail::pixel_buffer(std::uint64_t{w} * height * 3);
    if (!rgb) return std::unexpected(rgb.error());
    if (auto ok = decode_rle(d.subspan(pos), bpp == 4, palette, w, height, top_down, format, *rgb); !ok)
      return std::unexpected(ok.error());
    return Image::from_raw(w, height, ChannelLayout::Rgb, SampleType::U8, std::move(*rgb));
  }

  std::uint64_t stride = (std::uint64_t{w} * bpp + 31) / 32 * 4;
  std::uint64_t mask_stride = (std::uint64_t{w} + 31) / 32 * 4;
  if ((d.size() - pos) / stride < height) return std::unexpected(bad("unexpected end of file"));
  std::size_t mask_pos = pos + static_cast<std::size_t>(stride * height);
  bool has_mask = icon && (d.size() - mask_pos) / mask_stride >= height;

  auto buffer = detail::pixel_buffer(std::uint64_t{w} * height * 4);
  if (!buffer) return std::unexpected(buffer.error());
  bool any_alpha = false;
  for (std::uint32_t row = 0; row < height; ++row) {
    std::uint32_t y = top_down ? row : height - 1 - row;
    const std::uint8_t* src = d.data() + pos + row * stride;
    std::uint8_t* out = buffer->data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = out + std::size_t{x} * 4;
      px[3] = 255;
      if (bpp <= 8) {
        std::uint32_t index = bpp == 8   ? src[x]
                              : bpp == 4 ? (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                         : (src[x / 8] >> (7 - x % 8)) & 1;
        if (index < palette.size())
          std::memcpy(px, palette[index].data(), 3);
        else
          px[0] = px[1] = px[2] = 0;
      } else if (bpp == 24) {
        px[0] = src[3 * x + 2], px[1] = src[3 * x + 1], px[2] = src[3 * x];
      } else if (bpp == 16) {
        std::uint32_t v = le16(&src[2 * x]);
        px[0] = r.get(v), px[1] = g.get(v), px[2] = b.get(v);
      } else if (bitfields) {
        std::uint32_t v = le32(&src[4 * x]);
        px[0] = r.get(v), px[1] = g.get(v), px[2] = b.get(v);
        px[3] = a.mask ? a.get(v) : 0;
      } else {
        px[0] = src[4 * x + 2], px[1] = src[4 * x + 1], px[2] = src[4 * x], px[3] = src[4 * x + 3];
      }
      if (bpp == 32 && px[3] != 0) any_alpha = true;
    }
  }
  // Old 32-bit icons leave alpha empty and rely on the mask alone.
  if (bpp == 32 && !any_alpha)
    for (std::size_t i = 3; i < buffer->size(); i += 4) (*buffer)[i] = 255;
  if (has_mask) {
    for (std::uint32_t row = 0; row < height; ++row) {
      std::uint32_t y = top_down ? row : height - 1 - row;
      const std::uint8_t* src = d.data() + mask_pos + row * mask_stride;
      std::uint8_t* out = buffer->data() + std::size_t{y} * w * 4;
      for (std::uint32_t x = 0; x < w; ++x)
        if ((src[x / 8] >> (7 - x % 8)) & 1) out[std::size_t{x} * 4 + 3] = 0;
    }
  }
  return Image::from_raw(w, height, ChannelLayout::Rgba, SampleType::U8, std::move(*buffer));
}

}  // namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders
