// PNG writing: libpng writes the header, the metadata chunks and (for the
// plain case) the image data; interlaced images get our own Adam7 data and
// large images our own IDAT compressed in pieces on the shared pool.
//
// libpng reports errors by longjmp, so every libpng call runs inside
// write_png, which holds no object with a destructor; buffers live in the
// callers.

#include <fmt/format.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "bytes.h"
#include "quorvantis/base/par.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/codecs/orientation.h"
#include "quorvantis/codecs/png.h"

namespace quorvantis::codecs::png {
namespace {

struct Job {
  png_uint_32 width, height;
  int color_type, bit_depth;
  bool interlace;
  int zlib_level;
  bool no_filter;
  const std::uint8_t* pixels;  // unused when idat is given
  std::size_t row_bytes;
  const std::uint8_t* icc;
  png_uint_32 icc_size;
  const std::uint8_t* exif;
  png_uint_32 exif_size;
  bool phys;
  png_uint_32 phys_x, phys_y;
  png_text* texts;
  int text_count;
  const png_color* palette;
  int palette_size;
  const png_byte* trns;
  int trns_size;
  const std::vector<std::uint8_t>* idat;  // a whole zlib stream of our own
  std::vector<std::uint8_t>* out;
  char message[256];
  bool failed_write;
};

void on_write_error(png_structp png, png_const_charp msg) {
  auto* job = static_cast<Job*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}
void on_write_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, std::size_t len) {
  auto* job = static_cast<Job*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    job->out->insert(job->out->end(), data, data + len);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "out of memory");
}
void on_flush(png_structp) {}

bool write_png(Job* job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, on_write_error, on_write_warning);
  if (!png) {
    std::snprintf(job->message, sizeof job->message, "cannot create the PNG writer");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (!info) png_error(png, "cannot create the PNG writer");
  png_set_write_fn(png, job, on_write, on_flush);
  png_set_benign_errors(png, 1);
  png_set_IHDR(png, info, job->width, job->height, job->bit_depth, job->color_type,
               job->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, job->zlib_level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, job->no_filter ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
  if (job->palette) png_set_PLTE(png, info, job->palette, job->palette_size);
  if (job->trns) png_set_tRNS(png, info, job->trns, job->trns_size, nullptr);
  if (job->icc) png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, job->icc, job->icc_size);
  if (job->exif) png_set_eXIf_1(png, info, job->exif_size, const_cast<png_bytep>(job->exif));
  if (job->phys) png_set_pHYs(png, info, job->phys_x, job->phys_y, PNG_RESOLUTION_METER);
  if (job->text_count > 0) png_set_text(png, info, job->texts, job->text_count);
  png_write_info(png, info);
  if (job->idat) {
    if (job->idat->size() > PNG_UINT_31_MAX) png_error(png, "IDAT chunk exceeds the PNG chunk size");
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), job->idat->data(), job->idat->size());
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  } else {
    for (png_uint_32 y = 0; y < job->height; ++y) png_write_row(png, job->pixels + std::size_t{y} * job->row_bytes);
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  return true;
}

std::expected<std::vector<std::uint8_t>, CodecError> run(Job& job) {
  std::vector<std::uint8_t> out;
  job.out = &out;
  if (!write_png(&job)) return std::unexpected(CodecError::encode(Format::Png, std::string(job.message)));
  return out;
}

// One zlib stream of the whole buffer.
std::optional<std::vector<std::uint8_t>> zlib_stream(const std::vector<std::uint8_t>& data, int level) {
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
  // zlib counts in 32 bits: more than 4 GiB goes through in several steps.
  std::size_t in_at = 0, out_at = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const std::size_t in_step = std::min<std::size_t>(data.size() - in_at, UINT32_MAX);
    const std::size_t out_step = std::min<std::size_t>(out.size() - out_at, UINT32_MAX);
    z.next_in = const_cast<Bytef*>(data.data() + in_at);
    z.avail_in = static_cast<uInt>(in_step);
    z.next_out = out.data() + out_at;
    z.avail_out = static_cast<uInt>(out_step);
    rc = deflate(&z, in_at + in_step == data.size() ? Z_FINISH : Z_NO_FLUSH);
    in_at += in_step - z.avail_in;
    out_at += out_step - z.avail_out;
  }
  out.resize(out_at);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> adam7(const std::uint8_t* px, std::uint32_t width, std::uint32_t height, std::size_t bpp) {
  static constexpr std::uint32_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::vector<std::uint8_t> raw;
  for (const auto& p : kPass) {
    if (p[0] >= width || p[1] >= height) continue;
    for (std::uint32_t y = p[1]; y < height; y += p[3]) {
      raw.push_back(0);
      for (std::uint32_t x = p[0]; x < width; x += p[2]) {
        const std::uint8_t* s = px + (std::size_t{y} * width + x) * bpp;
        raw.insert(raw.end(), s, s + bpp);
      }
    }
  }
  return raw;
}

std::uint8_t paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Filters one row by the smallest sum of absolute signed bytes into `out`
// (filter byte first).
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp, std::uint8_t* out,
                std::vector<std::uint8_t>& scratch) {
  scratch.resize(n);
  auto score = [](const std::uint8_t* b, std::size_t len) {
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < len; ++i) s += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(b[i])));
    return s;
  };
  out[0] = 0;
  std::memcpy(out + 1, row, n);
  std::uint64_t best = score(row, n);
  for (int type = 1; type <= 4; ++type) {
    for (std::size_t i = 0; i < n; ++i) {
      int a = i >= bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0, c = (prev && i >= bpp) ? prev[i - bpp] : 0;
      int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth(a, b, c);
      scratch[i] = static_cast<std::uint8_t>(row[i] - pred);
    }
    std::uint64_t s = score(scratch.data(), n);
    if (s < best) {
      best = s;
      out[0] = static_cast<std::uint8_t>(type);
      std::memcpy(out + 1, scratch.data(), n);
    }
  }
}

struct Piece {
  std::vector<std::uint8_t> bytes;
  std::uint32_t adler = 0;
  std::size_t length = 0;
};

bool compress_piece(const std::uint8_t* px, std::uint32_t width, std::uint32_t height, std::size_t bpp, int level,
                    std::uint32_t y0, std::uint32_t y1, Piece& piece) {
  const std::size_t n = std::size_t{width} * bpp;
  // One deflate call counts its input and output area in 32 bits; larger
  // pieces go the sequential way.
  if ((n + 1) * (y1 - y0) > UINT32_MAX / 2) return false;
  std::vector<std::uint8_t> filtered((n + 1) * (y1 - y0)), scratch;
  for (std::uint32_t y = y0; y < y1; ++y)
    filter_row(px + std::size_t{y} * n, y > 0 ? px + std::size_t{y - 1} * n : nullptr, n, bpp,
               filtered.data() + (y - y0) * (n + 1), scratch);
  piece.length = filtered.size();
  piece.adler = static_cast<std::uint32_t>(adler32(1, filtered.data(), static_cast<uInt>(filtered.size())));
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  piece.bytes.resize(filtered.size() + filtered.size() / 8 + 1024);
  z.next_in = filtered.data();
  z.avail_in = static_cast<uInt>(filtered.size());
  z.next_out = piece.bytes.data();
  z.avail_out = static_cast<uInt>(piece.bytes.size());
  bool last = y1 == height;
  int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0);
  piece.bytes.resize(z.total_out);
  deflateEnd(&z);
  return ok;
}

// Text characters as code points; none when the text is not UTF-8.
std::optional<std::vector<std::uint32_t>> code_points(std::string_view s) {
  if (!base::utf8::is_valid(s)) return std::nullopt;
  const std::u32string cps = base::utf8::decode(s);
  return std::vector<std::uint32_t>(cps.begin(), cps.end());
}

std::string latin1(const std::vector<std::uint32_t>& cps) {
  std::string out;
  for (std::uint32_t c : cps) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> parallel_idat(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                       std::uint32_t height, std::size_t bpp, std::uint8_t level) {
  static constexpr int kLevels[4] = {0, 1, 6, 9};
  static constexpr std::uint8_t kHeaders[4] = {0x01, 0x01, 0x9C, 0xDA};
  if (level == 0 || level > 3 || width == 0 || height == 0) return std::nullopt;
  // The split follows the processor count, not the pool's current limit, so
  // that the bytes depend only on the machine.
  std::size_t t = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 32);
  std::uint32_t rows = static_cast<std::uint32_t>(std::max<std::size_t>(1, (height + 4 * t - 1) / (4 * t)));
  std::size_t pieces = (height + rows - 1) / rows;
  std::vector<Piece> results(pieces);
  std::atomic<bool> failed{false};
  base::par::for_each_index(pieces, [&](std::size_t i) {
    if (failed.load(std::memory_order_relaxed)) return;
    const std::uint32_t y0 = static_cast<std::uint32_t>(i) * rows;
    const std::uint32_t y1 = std::min<std::uint32_t>(height, y0 + rows);
    // A piece that fails, even for want of memory, sends the image to the
    // sequential writer.
    try {
      if (!compress_piece(pixels.data(), width, height, bpp, kLevels[level], y0, y1, results[i])) failed = true;
    } catch (const std::exception&) {
      failed = true;
    }
  });
  if (failed) return std::nullopt;
  std::vector<std::uint8_t> out{0x78, kHeaders[level]};
  uLong adler = 1;
  for (const Piece& p : results) {
    out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.length));
  }
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(adler >> s));
  return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& source, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options) {
  std::optional<Image> converted;
  if (source.sample != sample || source.layout != layout) converted = source.convert(layout, sample);
  const Image& image = converted ? *converted : source;
  int color_type;
  switch (image.layout) {
    case ChannelLayout::Gray:
      color_type = PNG_COLOR_TYPE_GRAY;
      break;
    case ChannelLayout::GrayA:
      color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
      break;
    case ChannelLayout::Rgb:
      color_type = PNG_COLOR_TYPE_RGB;
      break;
    case ChannelLayout::Rgba:
      color_type = PNG_COLOR_TYPE_RGBA;
      break;
    default:
      return std::unexpected(
          CodecError::encode(Format::Png, fmt::format("unsupported layout {}", variant_name(image.layout))));
  }
  if (image.sample != SampleType::U8 && image.sample != SampleType::U16)
    return std::unexpected(
        CodecError::encode(Format::Png, fmt::format("unsupported sample {}", variant_name(image.sample))));

  std::vector<std::uint8_t> swapped;
  const std::uint8_t* px = image.data.data();
  if (image.sample == SampleType::U16) {
    swapped = image.data;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    px = swapped.data();
  }
  const std::uint8_t level = std::min<std::uint8_t>(options.png_compression, 3);
  static constexpr int kZlib[4] = {0, 1, 6, 9};

  Job job{};
  job.width = image.width;
  job.height = image.height;
  job.color_type = color_type;
  job.bit_depth = image.sample == SampleType::U16 ? 16 : 8;
  job.interlace = options.png_interlace;
  job.zlib_level = kZlib[level];
  job.no_filter = level == 0;
  job.pixels = px;
  const std::size_t bpp = image.pixel_bytes();
  job.row_bytes = std::size_t{image.width} * bpp;

  if (options.embed_icc && image.icc) {
    job.icc = image.icc->data();
    job.icc_size = static_cast<png_uint_32>(image.icc->size());
  }
  std::optional<std::vector<std::uint8_t>> exif, xmp;
  std::vector<std::string> strings;  // keys and values of the text chunks
  std::vector<png_text> texts;
  if (options.write_metadata) {
    const Metadata& m = image.metadata;
    if (m.exif) {
      exif = orientation::upright_exif(*m.exif);
      if (!exif) exif = *m.exif;
      job.exif = exif->data();
      job.exif_size = static_cast<png_uint_32>(exif->size());
    }
    if (m.dpi && m.dpi->first > 0.0f && m.dpi->second > 0.0f) {
      auto ppm = [](float dpi) {
        double v = std::round(static_cast<double>(dpi) / 0.0254);
        return static_cast<png_uint_32>(v < 0 ? 0 : v > 4294967295.0 ? 4294967295.0 : v);
      };
      job.phys = true;
      job.phys_x = ppm(m.dpi->first);
      job.phys_y = ppm(m.dpi->second);
    }
    strings.reserve(2 * m.text.size() + 2);
    struct Entry {
      std::size_t key, value;
      bool itxt;
    };
    std::vector<Entry> entries;
    for (const auto& [key, value] : m.text) {
      auto k = code_points(key);
      if (!k || key.empty() || key.size() > 79) continue;
      bool key_ok = std::all_of(k->begin(), k->end(),
                                [](std::uint32_t c) { return (c >= 32 && c <= 126) || (c >= 161 && c <= 255); });
      // libpng refuses a keyword of spaces only.
      key_ok = key_ok && std::any_of(k->begin(), k->end(), [](std::uint32_t c) { return c != ' '; });
      if (!key_ok) continue;
      auto v = code_points(value);
      strings.push_back(latin1(*k));
      std::size_t key_at = strings.size() - 1;
      bool itxt = v && std::any_of(v->begin(), v->end(), [](std::uint32_t c) { return c > 255; });
      strings.push_back(itxt || !v ? value : latin1(*v));
      entries.push_back({key_at, strings.size() - 1, itxt});
    }
    if (m.xmp) {
      xmp = orientation::upright_xmp(*m.xmp);
      if (!xmp) xmp = *m.xmp;
      strings.push_back("XML:com.adobe.xmp");
      strings.emplace_back(xmp->begin(), xmp->end());
      entries.push_back({strings.size() - 2, strings.size() - 1, true});
    }
    for (const Entry& e : entries) {
      png_text t{};
      t.compression = e.itxt ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
      t.key = strings[e.key].data();
      t.text = strings[e.value].data();
      if (e.itxt) {
        t.itxt_length = strings[e.value].size();
        t.lang = const_cast<char*>("");
        t.lang_key = const_cast<char*>("");
      } else {
        t.text_length = strings[e.value].size();
      }
      texts.push_back(t);
    }
    job.texts = texts.data();
    job.text_count = static_cast<int>(texts.size());
  }

  std::optional<std::vector<std::uint8_t>> idat;
  std::span<const std::uint8_t> pixels(px, image.data.size());
  if (job.interlace) {
    idat = zlib_stream(adam7(px, image.width, image.height, bpp), job.zlib_level);
    if (!idat) return std::unexpected(CodecError::encode(Format::Png, "compression failed"));
  } else if (image.data.size() >= (4u << 20) && level != 0 && std::thread::hardware_concurrency() >= 2) {
    idat = parallel_idat(pixels, image.width, image.height, bpp, level);
  }
  if (idat) job.idat = &*idat;
  return run(job);
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_indexed(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> indices,
    std::span<const std::array<std::uint8_t, 3>> palette, bool transparent, std::uint8_t transparent_index) {
  if (width == 0 || height == 0 || indices.size() != std::uint64_t{width} * height)
    return std::unexpected(CodecError::invalid_image("index data does not match the size"));
  if (palette.empty() || palette.size() > 256 ||
      std::any_of(indices.begin(), indices.end(), [&](std::uint8_t i) { return i >= palette.size(); }))
    return std::unexpected(CodecError::invalid_image("palette must have 1..=256 entries covering every index"));
  std::vector<png_color> colors;
  for (const auto& c : palette) colors.push_back(png_color{c[0], c[1], c[2]});
  std::vector<png_byte> trns;
  if (transparent && transparent_index < palette.size()) {
    trns.assign(std::size_t{transparent_index} + 1, 255);
    trns[transparent_index] = 0;
  }
  Job job{};
  job.width = width;
  job.height = height;
  job.color_type = PNG_COLOR_TYPE_PALETTE;
  job.bit_depth = 8;
  job.zlib_level = 6;
  job.pixels = indices.data();
  job.row_bytes = width;
  job.palette = colors.data();
  job.palette_size = static_cast<int>(colors.size());
  if (!trns.empty()) {
    job.trns = trns.data();
    job.trns_size = static_cast<int>(trns.size());
  }
  return run(job);
}

}  // namespace quorvantis::codecs::png
