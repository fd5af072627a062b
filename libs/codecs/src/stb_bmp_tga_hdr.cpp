// BMP, TGA and Radiance HDR through stb_image, compiled into this file
// alone. The format is never guessed: each file goes to the loader of its
// format. Reading past the end of the input makes the decode fail instead of
// producing black. Past the end the callback keeps handing out line feeds
// rather than letting stb read zeros by itself: a zero run length sends its
// RLE loops round forever, while a line feed ends a header token and is a
// run length that always moves on.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "bytes.h"
#include "gif_bmp_tga_ico_qoi_hdr_decoders.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_FAILURE_USERMSG
#define STBI_ASSERT(x) ((void)0)
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders {
namespace {

struct Cursor {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  bool past_end;
};

int read_cb(void* user, char* out, int n) {
  auto* c = static_cast<Cursor*>(user);
  if (n <= 0) return 0;
  std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), c->size - c->pos);
  if (k == 0) {
    c->past_end = true;
    std::memset(out, '\n', static_cast<std::size_t>(n));
    return n;
  }
  std::memcpy(out, c->data + c->pos, k);
  c->pos += k;
  return static_cast<int>(k);
}

void skip_cb(void* user, int n) {
  auto* c = static_cast<Cursor*>(user);
  if (n < 0) {
    std::size_t back = std::min<std::size_t>(static_cast<std::size_t>(-static_cast<long long>(n)), c->pos);
    c->pos -= back;
  } else {
    c->pos += std::min<std::size_t>(static_cast<std::size_t>(n), c->size - c->pos);
  }
}

int eof_cb(void* user) {
  auto* c = static_cast<Cursor*>(user);
  return c->pos >= c->size;
}

BackendError stb_error() {
  const char* reason = stbi_failure_reason();
  std::string_view text = reason ? reason : "decoding failed";
  BackendError e{BackendError::Kind::Decoding, std::string(text)};
  if (text.find("too large") != std::string_view::npos || text.find("Very large") != std::string_view::npos ||
      text.find("Out of memory") != std::string_view::npos)
    e.kind = BackendError::Kind::Limit;
  else if (text.find("not supported") != std::string_view::npos)
    e.kind = BackendError::Kind::Unsupported;
  return e;
}

struct StbFree {
  void* p;
  ~StbFree() { stbi_image_free(p); }
};

}  // namespace

std::expected<Image, CodecError> decode_stb(std::span<const std::uint8_t> bytes, Format format, const Limits& limits) {
  // Run-length encoded BMP files are read by our own bitmap reader.
  if (format == Format::Bmp && bytes.size() >= 14 + 20 && bytes[0] == 'B' && bytes[1] == 'M') {
    std::uint32_t compression = detail::le32(&bytes[14 + 16]);
    if (compression == 1 || compression == 2) {
      std::uint32_t offset = detail::le32(&bytes[10]);
      if (offset < 14 || offset > bytes.size()) return std::unexpected(decoding(format, "invalid pixel data offset"));
      // The bitmap reader expects the palette right after the header and
      // the pixels right after the palette; honour the file's offset.
      auto dib = bytes.subspan(14);
      std::uint32_t header = detail::le32(&dib[0]);
      if (header < 40 || header > dib.size()) return std::unexpected(decoding(format, "invalid bitmap header"));
      std::uint16_t bpp = detail::le16(&dib[14]);
      std::uint32_t colors = detail::le32(&dib[32]);
      std::uint64_t palette = std::uint64_t{colors ? colors : (bpp <= 8 ? 1u << bpp : 0u)} * 4;
      std::uint64_t expected_offset = 14 + std::uint64_t{header} + palette;
      if (expected_offset == offset) return decode_dib(dib, limits, format, false);
      if (expected_offset > offset) return std::unexpected(decoding(format, "invalid pixel data offset"));
      std::vector<std::uint8_t> packed(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(expected_offset - 14));
      packed.insert(packed.end(), bytes.begin() + offset, bytes.end());
      return decode_dib(packed, limits, format, false);
    }
  }
  stbi__g_failure_reason = nullptr;  // thread-local; may hold an earlier call's text
  stbi_io_callbacks io{read_cb, skip_cb, eof_cb};
  Cursor cursor{bytes.data(), bytes.size(), 0, false};
  stbi__context s;
  stbi__start_callbacks(&s, &io, &cursor);
  int x = 0, y = 0, comp = 0, ok = 0;
  switch (format) {
    case Format::Bmp:
      ok = stbi__bmp_info(&s, &x, &y, &comp);
      break;
    case Format::Tga:
      ok = stbi__tga_info(&s, &x, &y, &comp);
      break;
    default:
      ok = stbi__hdr_info(&s, &x, &y, &comp);
      break;
  }
  if (!ok) {
    if (stbi_failure_reason() && !cursor.past_end) return std::unexpected(map_err(format, stb_error()));
    // Some header readers give up without a reason.
    return std::unexpected(decoding(format, cursor.past_end ? "unexpected end of file" : "invalid header"));
  }
  bool hdr = format == Format::Hdr;
  if (hdr) comp = 3;
  if (x <= 0 || y <= 0 || comp < 1 || comp > 4) return std::unexpected(decoding(format, "invalid header"));
  auto w = static_cast<std::uint32_t>(x), h = static_cast<std::uint32_t>(y);
  std::uint64_t bpp = static_cast<std::uint64_t>(comp) * (hdr ? 4 : 1);
  if (x > static_cast<int>(limits.max_width) || y > static_cast<int>(limits.max_height))
    return std::unexpected(map_err(format, BackendError{BackendError::Kind::Limit, "Image size exceeds limit"}));
  if (auto lim = limits.check_bytes(w, h, bpp); !lim) return std::unexpected(lim.error());
  if (auto mem = detail::check_memory(std::uint64_t{w} * h * bpp); !mem) return std::unexpected(mem.error());

  cursor = Cursor{bytes.data(), bytes.size(), 0, false};
  stbi__start_callbacks(&s, &io, &cursor);
  stbi__result_info ri{};
  int lx = 0, ly = 0, lcomp = 0;
  void* pixels = nullptr;
  switch (format) {
    case Format::Bmp:
      pixels = stbi__bmp_load(&s, &lx, &ly, &lcomp, comp, &ri);
      break;
    case Format::Tga:
      pixels = stbi__tga_load(&s, &lx, &ly, &lcomp, comp, &ri);
      break;
    default:
      pixels = stbi__hdr_load(&s, &lx, &ly, &lcomp, comp, &ri);
      break;
  }
  StbFree guard{pixels};
  if (!pixels) return std::unexpected(map_err(format, stb_error()));
  if (cursor.past_end) return std::unexpected(decoding(format, "unexpected end of file"));
  if (lx != x || ly != y) return std::unexpected(decoding(format, "invalid header"));

  static constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::GrayA, ChannelLayout::Rgb,
                                               ChannelLayout::Rgba};
  std::size_t len = std::size_t{w} * h * bpp;
  auto buffer = detail::pixel_buffer(len);
  if (!buffer) return std::unexpected(buffer.error());
  std::memcpy(buffer->data(), pixels, len);  // floats are native little-endian
  return Image::from_raw(w, h, kLayouts[comp - 1], hdr ? SampleType::F32 : SampleType::U8, std::move(*buffer));
}

}  // namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders
