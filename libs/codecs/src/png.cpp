// PNG route: libpng does the chunk parsing, inflating and unfiltering; the
// limits, the animation count and the text chunks are handled here.
//
// libpng reports errors by longjmp. Every libpng call runs inside a small
// function that holds no object with a destructor, so the jump never skips
// one; the buffers live in the caller.

#include "quorvantis/codecs/png.h"

#include <fmt/format.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "bytes.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/codecs/orientation.h"

namespace quorvantis::codecs::png {
namespace {

using detail::be32;

// Largest ancillary chunk libpng may buffer (ICC profile, EXIF).
constexpr std::uint64_t kChunkBudget = 64ull << 20;

}  // namespace

// Context and Header have names of their own: RowReader's handles hold them.
struct Context {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  char message[256];
  bool memory_limit;
};

namespace {

bool is_memory_message(std::string_view m) {
  return m.find("memory") != std::string_view::npos || m.find("too large") != std::string_view::npos ||
         m.find("limit") != std::string_view::npos;
}

void on_error(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<Context*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", msg ? msg : "unknown error");
  ctx->memory_limit = is_memory_message(ctx->message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, std::size_t len) {
  auto* ctx = static_cast<Context*>(png_get_io_ptr(png));
  if (len > ctx->size - ctx->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, ctx->data + ctx->pos, len);
  ctx->pos += len;
}

}  // namespace

struct Header {
  png_uint_32 width;
  png_uint_32 height;
  int bit_depth;
  int color_type;
  int channels;
  int passes;  // 7 for Adam7 (passes over the whole image), else 1
};

namespace {

bool read_info(png_structp png, png_infop info, Header* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &h->width, &h->height, &h->bit_depth, &h->color_type, nullptr, nullptr, nullptr);
  return true;
}

bool set_output(png_structp png, png_infop info, Header* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_palette_to_rgb(png);
  png_set_tRNS_to_alpha(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_swap(png);  // 16-bit samples little-endian
  h->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  h->bit_depth = png_get_bit_depth(png, info);
  h->color_type = png_get_color_type(png, info);
  h->channels = png_get_channels(png, info);
  return true;
}

// `rows` rows into `px`; an interlaced image comes as passes over all its
// rows, so `px` then holds the whole image.
bool read_into(png_structp png, int passes, png_uint_32 rows, std::size_t row_bytes, std::uint8_t* px) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < rows; ++y) png_read_row(png, px + y * row_bytes, nullptr);
  return true;
}

bool read_end(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, info);
  return true;
}


// Frames of an animated PNG: the acTL count, plus the default image when no
// fcTL precedes the first IDAT.
std::uint64_t frame_count(std::span<const std::uint8_t> b) {
  std::optional<std::uint64_t> actl;
  bool fctl_before_idat = false;
  std::size_t p = 8;
  while (b.size() >= 12 && b.size() - p >= 12) {
    std::uint32_t len = be32(&b[p]);
    if (len > b.size() - p - 12) break;
    std::string_view type(reinterpret_cast<const char*>(&b[p + 4]), 4);
    if (type == "IDAT" || type == "IEND") break;
    if (type == "acTL" && len >= 8) actl = be32(&b[p + 8]);
    if (type == "fcTL") fctl_before_idat = true;
    p += 12 + std::size_t{len};
  }
  if (!actl) return 1;
  return *actl + (fctl_before_idat ? 0 : 1);
}

}  // namespace

CodecError text_limit() { return CodecError::limit("PNG decoded text metadata exceeds max_alloc"); }

CodecError map_png_err(const DecoderError& e) {
  if (e.memory_limit) return CodecError::limit("PNG decoder memory limit");
  return CodecError::malformed(Format::Png, e);
}

std::expected<std::optional<std::string>, CodecError> bounded_text(std::span<const std::uint8_t> field, bool compressed,
                                                                   bool latin1, std::size_t limit) {
  std::string acc;
  auto append = [&](std::span<const std::uint8_t> piece) -> bool {
    std::size_t size = latin1 ? detail::latin1_utf8_size(piece) : piece.size();
    if (size > limit || acc.size() > limit - size) return false;
    if (latin1)
      detail::append_latin1(acc, piece);
    else
      acc.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return true;
  };
  if (!compressed) {
    if (!latin1 && !base::utf8::is_valid(field)) return std::optional<std::string>{};
    if (!append(field)) return std::unexpected(text_limit());
    return std::optional<std::string>{std::move(acc)};
  }
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::optional<std::string>{};
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&zs};
  zs.next_in = const_cast<Bytef*>(field.data());
  zs.avail_in = static_cast<uInt>(std::min<std::size_t>(field.size(), UINT32_MAX));
  std::uint8_t window[8192];
  while (true) {
    zs.next_out = window;
    zs.avail_out = sizeof window;
    uInt in_before = zs.avail_in;
    int rc = inflate(&zs, Z_NO_FLUSH);
    std::size_t produced = sizeof window - zs.avail_out;
    if (produced > 0 && !append(std::span(window, produced))) return std::unexpected(text_limit());
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR || rc == Z_OK) {
      if (produced == 0 && zs.avail_in == in_before) return std::optional<std::string>{};     // no progress
      if (zs.avail_in == 0 && produced < sizeof window) return std::optional<std::string>{};  // input ran out
      continue;
    }
    return std::optional<std::string>{};  // data error, dictionary, ...
  }
  if (!base::utf8::is_valid(acc)) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(acc)};
}

std::expected<void, CodecError> read_text_metadata(std::span<const std::uint8_t> b, std::size_t budget,
                                                   Metadata& metadata) {
  if (b.size() < 12) return {};
  using Pair = std::pair<std::string, std::string>;
  std::vector<Pair> lists[3];  // tEXt, zTXt, iTXt
  std::size_t p = 8;
  while (b.size() - p >= 8) {
    std::uint32_t len = be32(&b[p]);
    if (len & 0x80000000u) break;
    if (len > b.size() - p - 8) break;
    if (b.size() - p - 8 - len < 4) break;
    std::string_view type(reinterpret_cast<const char*>(&b[p + 4]), 4);
    if (type == "IEND") break;
    std::size_t next = p + 12 + len;
    int kind = type == "tEXt" ? 0 : type == "zTXt" ? 1 : type == "iTXt" ? 2 : -1;
    auto data = b.subspan(p + 8, len);
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &b[p + 4], len + 4));
    p = next;
    if (kind < 0 || len == 0 || crc != be32(&b[next - 4])) continue;

    auto zero = std::find(data.begin(), data.end(), 0);
    if (zero == data.end()) continue;
    auto klen = static_cast<std::size_t>(zero - data.begin());
    if (klen == 0 || klen > 79) continue;
    auto keyword_raw = data.first(klen);
    auto rest = data.subspan(klen + 1);
    bool compressed = false;
    std::span<const std::uint8_t> field;
    if (kind == 0) {
      field = rest;
    } else if (kind == 1) {
      if (rest.empty() || rest[0] != 0) continue;
      compressed = true;
      field = rest.subspan(1);
    } else {
      if (rest.size() < 2) continue;
      std::uint8_t flag = rest[0], method = rest[1];
      if (flag > 1 || (flag == 1 && method != 0)) continue;
      compressed = flag == 1;
      auto lang = rest.subspan(2);
      auto lang_end = std::find(lang.begin(), lang.end(), 0);
      if (lang_end == lang.end()) continue;
      std::size_t lang_len = static_cast<std::size_t>(lang_end - lang.begin());
      if (std::any_of(lang.begin(), lang_end, [](std::uint8_t c) { return c >= 0x80; })) continue;
      if (lang_len + 1 >= lang.size()) continue;  // terminator is the chunk's last byte
      auto trans = lang.subspan(lang_len + 1);
      auto trans_end = std::find(trans.begin(), trans.end(), 0);
      if (trans_end == trans.end()) continue;
      std::size_t trans_len = static_cast<std::size_t>(trans_end - trans.begin());
      if (!base::utf8::is_valid(trans.first(trans_len))) continue;
      field = trans.subspan(trans_len + 1);
    }
    std::string keyword;
    detail::append_latin1(keyword, keyword_raw);
    std::size_t limit = keyword.size() > budget ? 0 : budget - keyword.size();
    auto text = bounded_text(field, compressed, kind != 2, limit);
    if (!text) return std::unexpected(text.error());
    if (!*text) continue;
    if (keyword.size() > budget || (*text)->size() > budget - keyword.size()) return std::unexpected(text_limit());
    budget -= keyword.size() + (*text)->size();
    if (keyword == "XML:com.adobe.xmp")
      metadata.xmp = std::vector<std::uint8_t>((*text)->begin(), (*text)->end());
    else
      lists[kind].emplace_back(std::move(keyword), std::move(**text));
  }
  for (auto& list : lists)
    for (auto& pair : list) metadata.text.push_back(std::move(pair));
  return {};
}

struct RowReader::Handles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Context ctx{};
  Header header{};
  std::uint64_t frames = 1;
  std::size_t text_budget = 0;
  ~Handles() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

RowReader::RowReader() = default;
RowReader::~RowReader() = default;

std::expected<std::unique_ptr<RowReader>, CodecError> RowReader::open(std::span<const std::uint8_t> bytes,
                                                                        const DecodeOptions& options) {
  const Limits& limits = options.limits;
  // The header names the size: refuse before libpng reads anything else.
  if (bytes.size() >= 33 && std::memcmp(&bytes[12], "IHDR", 4) == 0) {
    std::uint32_t w = be32(&bytes[16]), h = be32(&bytes[20]);
    if (w != 0 && h != 0)
      if (auto ok = limits.check_bytes(w, h, 8); !ok) return std::unexpected(ok.error());
  }

  std::unique_ptr<RowReader> reader(new RowReader());
  reader->bytes_ = bytes;
  reader->handles_ = std::make_unique<Handles>();
  Handles& hs = *reader->handles_;
  hs.ctx = Context{bytes.data(), bytes.size(), 0, {}, false};
  hs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &hs.ctx, on_error, on_warning);
  if (!hs.png) return std::unexpected(CodecError::limit("PNG decoder memory limit"));
  hs.info = png_create_info_struct(hs.png);
  if (!hs.info) return std::unexpected(CodecError::limit("PNG decoder memory limit"));
  png_set_read_fn(hs.png, &hs.ctx, on_read);
  png_set_user_limits(hs.png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(hs.png, static_cast<png_alloc_size_t>(std::min(limits.max_alloc, kChunkBudget)));
  // Text chunks are read by our own scanner with its budget.
  static const png_byte kText[] = "tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(hs.png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
  hs.text_budget = static_cast<std::size_t>(std::min(limits.max_alloc, kTextBudget));
  auto fail = [&] { return std::unexpected(map_png_err(DecoderError{hs.ctx.message, hs.ctx.memory_limit})); };

  Header& h = hs.header;
  if (!read_info(hs.png, hs.info, &h)) return fail();
  if (auto ok = limits.check_bytes(h.width, h.height, 8); !ok) return std::unexpected(ok.error());
  hs.frames = frame_count(bytes);
  if (!set_output(hs.png, hs.info, &h)) return fail();

  switch (h.color_type) {
    case PNG_COLOR_TYPE_GRAY:
      reader->layout_ = ChannelLayout::Gray;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      reader->layout_ = ChannelLayout::GrayA;
      break;
    case PNG_COLOR_TYPE_RGB:
      reader->layout_ = ChannelLayout::Rgb;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      reader->layout_ = ChannelLayout::Rgba;
      break;
    default:
      return std::unexpected(CodecError::malformed(Format::Png, "palette was not expanded"));
  }
  if (h.bit_depth == 8)
    reader->sample_ = SampleType::U8;
  else if (h.bit_depth == 16)
    reader->sample_ = SampleType::U16;
  else
    return std::unexpected(
        CodecError::malformed(Format::Png, fmt::format("unexpected output bit depth {}", h.bit_depth)));

  std::uint64_t row_bits = 0, total = 0;
  if (__builtin_mul_overflow(std::uint64_t{h.width}, std::uint64_t(channels(reader->layout_)) * h.bit_depth,
                             &row_bits) ||
      __builtin_mul_overflow((row_bits + 7) / 8, std::uint64_t{h.height}, &total))
    return std::unexpected(CodecError::malformed(Format::Png, "image too large"));
  reader->row_bytes_ = static_cast<std::size_t>((row_bits + 7) / 8);
  if (png_get_rowbytes(hs.png, hs.info) != reader->row_bytes_)
    return std::unexpected(CodecError::malformed(Format::Png, "unexpected row size"));
  // The pixels exist whole in some form, whoever holds them.
  if (auto ok = detail::check_memory(total); !ok) return std::unexpected(ok.error());
  return reader;
}

std::uint32_t RowReader::width() const { return handles_->header.width; }
std::uint32_t RowReader::height() const { return handles_->header.height; }
bool RowReader::interlaced() const { return handles_->header.passes > 1; }

std::uint16_t RowReader::orientation() const {
  png_uint_32 exif_len = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(handles_->png, handles_->info, &exif_len, &exif) && exif)
    return orientation::exif_orientation(std::span<const std::uint8_t>(exif, exif_len));
  return 1;
}

std::expected<void, CodecError> RowReader::read(std::uint32_t rows, std::uint8_t* out) {
  Handles& hs = *handles_;
  if (interlaced() ? next_row_ != 0 || rows != height() : rows > height() - next_row_)
    return std::unexpected(CodecError::malformed(Format::Png, "rows read past the image"));
  if (!read_into(hs.png, hs.header.passes, rows, row_bytes_, out))
    return std::unexpected(map_png_err(DecoderError{hs.ctx.message, hs.ctx.memory_limit}));
  next_row_ += rows;
  return {};
}

std::expected<Image, CodecError> RowReader::finish(std::vector<std::uint8_t> pixels) && {
  Handles& hs = *handles_;
  // Damage after the image data is ignored, except the memory limit.
  if (!read_end(hs.png, hs.info) && hs.ctx.memory_limit)
    return std::unexpected(map_png_err(DecoderError{hs.ctx.message, hs.ctx.memory_limit}));

  Image image;
  if (pixels.empty()) {
    image.width = width();
    image.height = height();
    image.layout = layout_;
    image.sample = sample_;
  } else {
    auto made = Image::from_raw(width(), height(), layout_, sample_, std::move(pixels));
    if (!made) return made;
    image = std::move(*made);
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_len = 0;
  if (png_get_iCCP(hs.png, hs.info, &name, &compression, &profile, &profile_len) && profile)
    image.icc = std::vector<std::uint8_t>(profile, profile + profile_len);
  png_uint_32 exif_len = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(hs.png, hs.info, &exif_len, &exif) && exif)
    image.metadata.exif = std::vector<std::uint8_t>(exif, exif + exif_len);
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  if (png_get_pHYs(hs.png, hs.info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx != 0 && ry != 0)
    image.metadata.dpi = std::pair{static_cast<float>(rx * 0.0254), static_cast<float>(ry * 0.0254)};

  if (hs.ctx.pos > bytes_.size())
    return std::unexpected(CodecError::malformed(Format::Png, "invalid PNG reader position"));
  if (auto ok = read_text_metadata(bytes_.first(hs.ctx.pos), hs.text_budget, image.metadata); !ok)
    return std::unexpected(ok.error());
  if (hs.frames > 1) {
    std::optional<std::uint32_t> count;
    if (hs.frames <= UINT32_MAX) count = static_cast<std::uint32_t>(hs.frames);
    image.warnings.push_back(DecodeWarning{warning::FirstFrame{count}});
  }
  return image;
}

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  auto reader = RowReader::open(bytes, options);
  if (!reader) return std::unexpected(reader.error());
  RowReader& r = **reader;
  const std::size_t row_bytes = r.row_bytes();
  const std::uint64_t height = r.height();
  auto buffer = detail::RowBuffer::create(height * row_bytes);
  if (!buffer) return std::unexpected(buffer.error());
  if (r.interlaced()) {
    if (auto ok = r.read(r.height(), buffer->upto(height * row_bytes)); !ok) return std::unexpected(ok.error());
  } else {
    // Row by row into the growing buffer.
    for (std::uint64_t y = 0; y < height; ++y)
      if (auto ok = r.read(1, buffer->upto((y + 1) * row_bytes) + y * row_bytes); !ok) return std::unexpected(ok.error());
  }
  return std::move(r).finish(std::move(*buffer).take());
}

}  // namespace quorvantis::codecs::png
