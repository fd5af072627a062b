// TIFF page decoding. Our directory walker checks the page and decides the
// output; libtiff only opens the patched view (where the chosen page is the
// sole page) and decompresses single strips or tiles that we hand it. Bands
// of output rows are decoded in parallel, one libtiff handle per worker range.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"
#include "quorvantis/codecs/tiff.h"
#include "quorvantis/codecs/tiff_tags.h"

namespace quorvantis::codecs::tiff {
namespace {

using tiff_ifd::Entry;
using tiff_ifd::File;

constexpr std::uint64_t kMaxDirectoryValue = 1u << 20;
constexpr std::uint64_t kMinScratch = 64ull << 20;

// ---- Camera RAW refusal ---------------------------------------------------

bool is_camera_raw(std::span<const std::uint8_t> b) {
  const std::uint64_t len = b.size();
  if (len < 4) return false;
  bool le = b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0;
  bool be = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42;
  if (!le && !be) return false;
  if (len > 10 && b[8] == 'C' && b[9] == 'R' && b[10] == 2) return true;
  if (len < 8) return false;
  auto u = [&](std::uint64_t pos, unsigned width) -> std::optional<std::uint64_t> {
    if (pos > len || len - pos < width) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= std::uint64_t{b[pos + i]} << (le ? 8 * i : 8 * (width - 1 - i));
    return v;
  };
  std::vector<std::uint64_t> stack{*u(4, 4)};
  for (int examined = 0; !stack.empty() && examined < 16; ++examined) {
    std::uint64_t o = stack.back();
    stack.pop_back();
    if (o > len || len - o < 2) continue;
    std::uint64_t n = *u(o, 2);
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint64_t e = o + 2 + 12 * i;
      if (e > len || len - e < 8) break;
      std::uint64_t tag = *u(e, 2), type = *u(e + 2, 2), count = *u(e + 4, 4);
      if (tag == tiff_tag::kPhotometric) {
        std::optional<std::uint64_t> v;
        if (type == 3) v = u(e + 8, 2);
        if (type == 4 || type == 13) v = u(e + 8, 4);
        if (v == tiff_value::kColorFilterArray || v == tiff_value::kLinearRaw) return true;
      } else if (tag == tiff_tag::kDngVersion) {
        return true;
      } else if (tag == tiff_tag::kSubIfds) {
        if (count == 1) {
          std::optional<std::uint64_t> v;
          if (type == 3) v = u(e + 8, 2);
          if (type == 4 || type == 13) v = u(e + 8, 4);
          if (v) stack.push_back(*v);
        } else {
          std::uint64_t pos = u(e + 8, 4).value_or(0);
          for (std::uint64_t k = 0; k < std::min<std::uint64_t>(count, 8); ++k)
            if (auto v = u(pos + 4 * k, 4)) stack.push_back(*v);
        }
      }
    }
    std::uint64_t next = o + 2 + 12 * n;
    if (auto v = u(next, 4); v && *v != 0) stack.push_back(*v);
  }
  return false;
}

// ---- The decompressor, opened on the patched view ---------------------------

enum class FacilityFault : std::uint8_t { Unsupported, Limit, Other };

struct FacilityError {
  FacilityFault fault = FacilityFault::Other;
  std::string message;
};

CodecError map_err(const FacilityError& e) {
  switch (e.fault) {
    case FacilityFault::Unsupported:
      return CodecError::unsupported(Format::Tiff, e.message);
    case FacilityFault::Limit:
      return CodecError::limit("TIFF decoder limit");
    case FacilityFault::Other:
      break;
  }
  return CodecError::malformed(Format::Tiff, e.message);
}

struct DecodeContext {
  std::span<const std::uint8_t> data;
  std::span<const Patch> patches;
  std::span<const Entry> entries;  // of the selected directory
  std::uint64_t max_alloc = 0;
};

// What libtiff reports as the page's colour model.
enum class ColorKind : std::uint8_t { Gray, Rgb, Rgba, Cmyk, Cmyka, Multiband, YCbCr, Lab, Palette };

struct ColorType {
  ColorKind kind = ColorKind::Gray;
  std::uint16_t bits = 8;
  std::uint16_t samples = 1;

  std::string name() const {
    switch (kind) {
      case ColorKind::Gray:
        return fmt::format("Gray({})", bits);
      case ColorKind::Rgb:
        return fmt::format("RGB({})", bits);
      case ColorKind::Rgba:
        return fmt::format("RGBA({})", bits);
      case ColorKind::Cmyk:
        return fmt::format("CMYK({})", bits);
      case ColorKind::Cmyka:
        return fmt::format("CMYKA({})", bits);
      case ColorKind::Multiband:
        return fmt::format("Multiband {{ bit_depth: {}, num_samples: {} }}", bits, samples);
      case ColorKind::YCbCr:
        return fmt::format("YCbCr({})", bits);
      case ColorKind::Lab:
        return fmt::format("Lab({})", bits);
      case ColorKind::Palette:
        return fmt::format("Palette({})", bits);
    }
    return {};
  }
};

class Decoder {
 public:
  static std::expected<std::unique_ptr<Decoder>, FacilityError> open(const DecodeContext& ctx) {
    std::unique_ptr<Decoder> d(new Decoder(ctx));
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(std::min<std::uint64_t>(ctx.max_alloc, INT64_MAX)));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, &Decoder::on_error, d.get());
    TIFFOpenOptionsSetWarningHandlerExtR(opts, &Decoder::on_warning, d.get());
    // "c": no strip chopping, so libtiff's strips are the file's strips.
    d->tif_ = TIFFClientOpenExt("tiff", "rcm", d.get(), &Decoder::read_proc, &Decoder::write_proc,
                                &Decoder::seek_proc, &Decoder::close_proc, &Decoder::size_proc, &Decoder::map_proc,
                                &Decoder::unmap_proc, opts);
    TIFFOpenOptionsFree(opts);
    if (!d->tif_) return std::unexpected(d->last_error("cannot read the image directory"));
    std::uint16_t compression = 1;
    TIFFGetFieldDefaulted(d->tif_, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression))
      return std::unexpected(
          FacilityError{FacilityFault::Unsupported, fmt::format("compression method {} is not supported", compression)});
    return d;
  }

  ~Decoder() {
    if (tif_) TIFFClose(tif_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  std::uint32_t width() const { return field32(TIFFTAG_IMAGEWIDTH); }
  std::uint32_t height() const { return field32(TIFFTAG_IMAGELENGTH); }
  bool tiled() const { return TIFFIsTiled(tif_) != 0; }
  std::uint64_t chunk_count() const { return tiled() ? TIFFNumberOfTiles(tif_) : TIFFNumberOfStrips(tif_); }

  std::expected<ColorType, FacilityError> color_type() const {
    std::uint16_t photometric = 1, spp = 1, bits = 1;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
    if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric))
      return std::unexpected(FacilityError{FacilityFault::Other, "missing photometric interpretation"});
    ColorType t{ColorKind::Gray, bits, spp};
    switch (photometric) {
      case PHOTOMETRIC_MINISWHITE:
      case PHOTOMETRIC_MINISBLACK:
        t.kind = spp == 1 ? ColorKind::Gray : ColorKind::Multiband;
        return t;
      case PHOTOMETRIC_RGB:
        if (spp == 3 || spp == 4) {
          t.kind = spp == 3 ? ColorKind::Rgb : ColorKind::Rgba;
          return t;
        }
        break;
      case PHOTOMETRIC_SEPARATED:
        if (spp == 4 || spp == 5) {
          t.kind = spp == 4 ? ColorKind::Cmyk : ColorKind::Cmyka;
          return t;
        }
        break;
      case PHOTOMETRIC_PALETTE:
        t.kind = ColorKind::Palette;
        return t;
      case PHOTOMETRIC_YCBCR:
        t.kind = ColorKind::YCbCr;
        return t;
      case PHOTOMETRIC_CIELAB:
        t.kind = ColorKind::Lab;
        return t;
      default:
        break;
    }
    return std::unexpected(FacilityError{
        FacilityFault::Unsupported,
        fmt::format("photometric interpretation {} with {} samples per pixel is not supported", photometric, spp)});
  }

  // Decoded byte size and row pitch of a chunk.
  std::pair<std::uint64_t, std::uint64_t> chunk_size(std::uint32_t index) const {
    if (tiled()) return {TIFFTileSize64(tif_), TIFFTileRowSize64(tif_)};
    std::uint32_t rps = 0;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rps);
    std::uint32_t h = height();
    rps = std::clamp<std::uint32_t>(rps, 1, std::max<std::uint32_t>(h, 1));
    std::uint64_t per_plane = (std::uint64_t{h} + rps - 1) / rps;
    std::uint64_t first_row = (index % std::max<std::uint64_t>(per_plane, 1)) * rps;
    std::uint64_t rows = first_row < h ? std::min<std::uint64_t>(rps, h - first_row) : 0;
    return {TIFFVStripSize64(tif_, static_cast<std::uint32_t>(rows)), TIFFScanlineSize64(tif_)};
  }

  enum class Outcome : std::uint8_t { Decoded, Missing };

  // Decompresses chunk `index` into `out` (exactly its decoded size). Data
  // that runs past the end of the file is reported as missing.
  std::expected<Outcome, FacilityError> decode(std::uint32_t index, std::span<std::uint8_t> out) {
    std::uint64_t offset = TIFFGetStrileOffset(tif_, index);
    std::uint64_t count = TIFFGetStrileByteCount(tif_, index);
    const std::uint64_t len = ctx_.data.size();
    if (count == 0 || offset >= len || len - offset < count) return Outcome::Missing;
    // libtiff may rewrite the buffer in place (bit order), so it gets a copy.
    raw_.resize(static_cast<std::size_t>(count));
    std::memcpy(raw_.data(), ctx_.data.data() + offset, raw_.size());
    error_.reset();
    if (!TIFFReadFromUserBuffer(tif_, index, raw_.data(), static_cast<tmsize_t>(raw_.size()), out.data(),
                                static_cast<tmsize_t>(out.size())))
      return std::unexpected(last_error("cannot decode a strip or tile"));
    return Outcome::Decoded;
  }

 private:
  explicit Decoder(const DecodeContext& ctx) : ctx_(ctx) { source_ = Patched{ctx.data, ctx.patches, 0}; }

  std::uint32_t field32(ttag_t tag) const {
    std::uint32_t v = 0;
    TIFFGetField(tif_, tag, &v);
    return v;
  }

  FacilityError last_error(std::string_view fallback) const {
    if (!error_) return {FacilityFault::Other, std::string(fallback)};
    return *error_;
  }

  static int on_error(TIFF*, void* user, const char* module, const char* format, va_list ap) {
    auto* self = static_cast<Decoder*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    std::string_view m(text);
    FacilityFault fault = FacilityFault::Other;
    if (m.find("beyond the") != std::string_view::npos && m.find("limit") != std::string_view::npos)
      fault = FacilityFault::Limit;
    else if (m.find("not implemented") != std::string_view::npos || m.find("Sorry") != std::string_view::npos ||
             m.find("not supported") != std::string_view::npos)
      fault = FacilityFault::Unsupported;
    // The first error of a call is the cause; later ones are consequences.
    if (!self->error_)
      self->error_ = FacilityError{fault, module && *module ? fmt::format("{}: {}", module, text) : std::string(text)};
    return 1;
  }
  static int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

  static tmsize_t read_proc(thandle_t h, void* buf, tmsize_t size) {
    auto* self = static_cast<Decoder*>(h);
    if (size <= 0) return 0;
    return static_cast<tmsize_t>(
        self->source_.read(std::span(static_cast<std::uint8_t*>(buf), static_cast<std::size_t>(size))));
  }
  static tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }
  static toff_t seek_proc(thandle_t h, toff_t off, int whence) {
    auto* self = static_cast<Decoder*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = self->source_.position;
    if (whence == SEEK_END) base = self->ctx_.data.size();
    std::uint64_t pos = 0;
    if (__builtin_add_overflow(base, off, &pos)) pos = UINT64_MAX;
    self->source_.position = pos;
    return pos;
  }
  static int close_proc(thandle_t) { return 0; }
  static toff_t size_proc(thandle_t h) { return static_cast<Decoder*>(h)->ctx_.data.size(); }
  static int map_proc(thandle_t, void**, toff_t*) { return 0; }
  static void unmap_proc(thandle_t, void*, toff_t) {}

  DecodeContext ctx_;
  Patched source_;
  TIFF* tif_ = nullptr;
  std::optional<FacilityError> error_;
  std::vector<std::uint8_t> raw_;
};

std::expected<std::unique_ptr<Decoder>, CodecError> open_decoder(const DecodeContext& ctx) {
  // Directory values libtiff would load: the chunk tables are the ones that
  // grow with the image.
  for (const Entry& e : ctx.entries)
    if (e.tag == tiff_tag::kStripOffsets || e.tag == tiff_tag::kStripByteCounts || e.tag == tiff_tag::kTileOffsets ||
        e.tag == tiff_tag::kTileByteCounts)
      if (base::mul_sat(e.count, tiff_ifd::type_size(e.field_type)) > kMaxDirectoryValue)
        return std::unexpected(CodecError::limit("TIFF decoder limit"));
  auto d = Decoder::open(ctx);
  if (!d) return std::unexpected(map_err(d.error()));
  return std::move(*d);
}

// ---- Band decoding ----------------------------------------------------------

bool is_plain(SampleKind k) {
  return k == SampleKind::U8 || k == SampleKind::U16 || k == SampleKind::F16 || k == SampleKind::F32;
}

std::uint64_t out_size(SampleType s) { return bytes(s); }

void put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
std::uint16_t get16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
float get32f(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32f(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }

void finish_band(const Layout& layout, std::span<std::uint8_t> band) {
  const std::uint64_t n = channels(layout.layout);
  const std::uint64_t size = out_size(layout.sample_type);
  const std::uint64_t pixel = n * size;
  const bool alpha = has_alpha(layout.layout);
  const std::uint64_t colors = alpha ? n - 1 : n;
  for (std::uint64_t off = 0; off + pixel <= band.size(); off += pixel) {
    std::uint8_t* p = band.data() + off;
    switch (layout.sample_type) {
      case SampleType::U8: {
        if (layout.invert) p[0] = std::uint8_t(255 - p[0]);
        if (layout.premultiplied && alpha) {
          std::uint32_t a = p[n - 1];
          for (std::uint64_t c = 0; c < colors; ++c)
            p[c] = a == 0 ? 0 : std::uint8_t(std::min<std::uint32_t>((p[c] * 255u + a / 2) / a, 255));
        }
        break;
      }
      case SampleType::U16: {
        if (layout.invert) put16(p, std::uint16_t(65535 - get16(p)));
        if (layout.premultiplied && alpha) {
          std::uint32_t a = get16(p + (n - 1) * 2);
          for (std::uint64_t c = 0; c < colors; ++c) {
            std::uint32_t v = get16(p + c * 2);
            put16(p + c * 2, a == 0 ? 0 : std::uint16_t(std::min<std::uint32_t>((v * 65535u + a / 2) / a, 65535)));
          }
        }
        break;
      }
      case SampleType::F16: {
        if (layout.invert) put16(p, f32_to_f16(1.0f - f16_to_f32(get16(p))));
        if (layout.premultiplied && alpha) {
          float a = f16_to_f32(get16(p + (n - 1) * 2));
          if (a > 0.0f)
            for (std::uint64_t c = 0; c < colors; ++c) put16(p + c * 2, f32_to_f16(f16_to_f32(get16(p + c * 2)) / a));
        }
        break;
      }
      case SampleType::F32: {
        if (layout.invert) put32f(p, 1.0f - get32f(p));
        if (layout.premultiplied && alpha) {
          float a = get32f(p + (n - 1) * 4);
          if (a > 0.0f)
            for (std::uint64_t c = 0; c < colors; ++c) put32f(p + c * 4, get32f(p + c * 4) / a);
        }
        break;
      }
    }
  }
}

// Reads palette index `i` of a decoded row.
std::uint64_t palette_index(const Layout& layout, std::span<const std::uint8_t> row, std::uint64_t i) {
  switch (layout.kind) {
    case SampleKind::Bits: {
      std::uint64_t bit = i * layout.bits;
      if (bit / 8 >= row.size()) return 0;
      unsigned shift = 8 - layout.bits - static_cast<unsigned>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << layout.bits) - 1);
    }
    case SampleKind::U8:
      return i < row.size() ? row[i] : 0;
    case SampleKind::U16:
      return i * 2 + 2 <= row.size() ? get16(row.data() + i * 2) : 0;
    default:
      return 0;
  }
}

void copy_chunk(const Layout& layout, std::uint64_t plane, std::uint64_t x, std::span<const std::uint8_t> chunk,
                std::uint64_t pitch, std::span<std::uint8_t> band) {
  const std::uint64_t out_row = layout.out_row();
  const std::uint64_t n = channels(layout.layout);
  const std::uint64_t pixel_bytes = n * out_size(layout.sample_type);
  const std::uint64_t first = x * layout.chunk_width;
  const std::uint64_t columns = first < layout.width ? std::min(layout.width - first, layout.chunk_width) : 0;
  const std::uint64_t rows = std::min(chunk.size() / pitch, band.size() / out_row);
  const std::uint64_t col_offset = first * pixel_bytes;
  std::uint64_t end = 0;
  if (__builtin_add_overflow(first, columns, &end) || __builtin_mul_overflow(end, pixel_bytes, &end) || end > out_row)
    return;
  const bool alpha = has_alpha(layout.layout);
  for (std::uint64_t r = 0; r < rows; ++r) {
    auto src = chunk.subspan(static_cast<std::size_t>(r * pitch), static_cast<std::size_t>(pitch));
    auto dst = band.subspan(static_cast<std::size_t>(r * out_row + col_offset),
                            static_cast<std::size_t>(out_row - col_offset));
    if (layout.palette) {
      const auto& pal = *layout.palette;
      for (std::uint64_t i = 0; i < columns; ++i) {
        std::uint64_t index = palette_index(layout, src, i);
        if (index >= pal.size()) continue;
        const auto& rgb = pal[static_cast<std::size_t>(index)];
        std::uint8_t* p = dst.data() + i * pixel_bytes;
        for (int c = 0; c < 3; ++c) {
          if (layout.sample_type == SampleType::U16)
            put16(p + c * 2, rgb[c]);
          else
            p[c] = std::uint8_t(rgb[c] >> 8);
        }
      }
    } else if (layout.planar) {
      transfer(layout.kind, layout.bits, src, 1, 0, dst, layout.sample_type, n, plane, columns);
    } else if (is_plain(layout.kind) && layout.chunk_samples == n) {
      std::uint64_t bytes_needed = columns * pixel_bytes;
      if (bytes_needed <= pitch) std::memcpy(dst.data(), src.data(), static_cast<std::size_t>(bytes_needed));
    } else {
      for (std::uint64_t ch = 0; ch < n; ++ch) {
        std::uint64_t s = alpha && ch == n - 1 ? layout.alpha_sample : ch;
        transfer(layout.kind, layout.bits, src, layout.chunk_samples, s, dst, layout.sample_type, n, ch, columns);
      }
    }
  }
}

struct BandCounts {
  std::uint64_t decoded = 0;
  std::uint64_t missing = 0;
};

std::expected<BandCounts, CodecError> decode_band(const Layout& layout, Decoder& decoder,
                                                  std::vector<std::uint8_t>& scratch, std::uint64_t b,
                                                  std::span<std::uint8_t> band) {
  BandCounts counts;
  const std::uint64_t n = channels(layout.layout);
  const bool alpha = has_alpha(layout.layout);
  for (std::uint64_t p = 0; p < layout.planes; ++p) {
    std::uint64_t source_plane = alpha && p == n - 1 ? layout.alpha_sample : p;
    for (std::uint64_t x = 0; x < layout.chunks_across; ++x) {
      std::uint64_t index = 0;
      if (__builtin_mul_overflow(source_plane, layout.chunks_per_plane, &index) ||
          __builtin_add_overflow(index, b * layout.chunks_across + x, &index) || index > UINT32_MAX)
        return std::unexpected(err("chunk index out of range"));
      auto [size, pitch] = decoder.chunk_size(static_cast<std::uint32_t>(index));
      if (pitch == 0) return std::unexpected(err("empty chunk row"));
      const bool direct = !layout.palette && !layout.planar && is_plain(layout.kind) && layout.chunks_across == 1 &&
                          layout.chunk_samples == n && pitch == layout.out_row() && size == band.size();
      std::span<std::uint8_t> target = band;
      if (!direct) {
        if (size > layout.scratch_limit)
          return std::unexpected(CodecError::limit(fmt::format("a {} byte strip or tile", size)));
        if (scratch.size() < size) scratch.resize(static_cast<std::size_t>(size));
        target = std::span(scratch).first(static_cast<std::size_t>(size));
      }
      auto outcome = decoder.decode(static_cast<std::uint32_t>(index), target);
      if (!outcome) return std::unexpected(map_err(outcome.error()));
      if (*outcome == Decoder::Outcome::Missing) {
        ++counts.missing;
        continue;
      }
      ++counts.decoded;
      if (!direct) copy_chunk(layout, p, x, target, pitch, band);
    }
  }
  if (layout.invert || layout.premultiplied) finish_band(layout, band);
  return counts;
}

std::expected<BandCounts, CodecError> decode_bands(const Layout& layout, std::span<std::uint8_t> buffer,
                                                   std::uint64_t band_bytes, const DecodeContext& ctx) {
  const std::uint64_t band_len = std::max<std::uint64_t>(band_bytes, 1);
  const std::uint64_t band_count = (buffer.size() + band_len - 1) / band_len;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> decoded{0}, missing{0};
  std::mutex failure_lock;
  std::optional<std::pair<std::uint64_t, CodecError>> failure;  // the lowest failing band wins
  auto fail = [&](std::uint64_t band, CodecError e) {
    std::lock_guard lock(failure_lock);
    if (!failure || band < failure->first) failure.emplace(band, std::move(e));
    stop = true;
  };
  std::size_t threads = std::max<std::size_t>(base::par::thread_count(), 1);
  std::size_t grain = static_cast<std::size_t>(std::max<std::uint64_t>(1, band_count / (threads * 4)));
  base::par::for_each_range(static_cast<std::size_t>(band_count), grain, [&](std::size_t begin, std::size_t end) {
    if (stop) return;
    auto decoder = open_decoder(ctx);
    if (!decoder) {
      fail(begin, err(decoder.error().text()));
      return;
    }
    std::vector<std::uint8_t> scratch;
    for (std::size_t b = begin; b < end && !stop; ++b) {
      std::uint64_t start = b * band_len;
      std::uint64_t len = std::min(band_len, buffer.size() - start);
      auto r = decode_band(layout, **decoder, scratch, b,
                           buffer.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(len)));
      if (!r) {
        fail(b, std::move(r.error()));
        return;
      }
      decoded += r->decoded;
      missing += r->missing;
    }
  });
  if (failure) return std::unexpected(std::move(failure->second));
  return BandCounts{decoded.load(), missing.load()};
}

std::expected<std::vector<std::uint8_t>, CodecError> zeroed(std::uint64_t n) {
  if (!base::check_allocation(n) || n > SIZE_MAX)
    return std::unexpected(CodecError::limit(fmt::format("cannot allocate {} bytes for the image", n)));
  return std::vector<std::uint8_t>(static_cast<std::size_t>(n));
}

std::string option_count(std::optional<std::uint64_t> v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

void put_number(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned width, bool little_endian) {
  for (unsigned i = 0; i < width; ++i)
    out.push_back(std::uint8_t(v >> (little_endian ? 8 * i : 8 * (width - 1 - i))));
}

}  // namespace

CodecError err(std::string_view text) { return CodecError::malformed(Format::Tiff, std::string(text)); }

std::size_t Patched::read(std::span<std::uint8_t> out) {
  const std::uint64_t len = data.size();
  if (position >= len) return 0;
  std::uint64_t k = std::min<std::uint64_t>(out.size(), len - position);
  std::memcpy(out.data(), data.data() + position, static_cast<std::size_t>(k));
  for (const Patch& p : patches) {
    std::uint64_t lo = std::max(p.position, position);
    std::uint64_t p_end = p.position + std::min<std::uint64_t>(p.bytes.size(), UINT64_MAX - p.position);
    std::uint64_t hi = std::min(p_end, position + k);
    if (lo >= hi) continue;
    std::memcpy(out.data() + (lo - position), p.bytes.data() + (lo - p.position), static_cast<std::size_t>(hi - lo));
  }
  position = position > UINT64_MAX - k ? UINT64_MAX : position + k;
  return static_cast<std::size_t>(k);
}

void transfer(SampleKind kind, std::uint8_t bits, std::span<const std::uint8_t> src, std::uint64_t src_spp,
              std::uint64_t src_index, std::span<std::uint8_t> dst, SampleType out, std::uint64_t dst_spp,
              std::uint64_t dst_index, std::uint64_t count) {
  const std::uint64_t in_size = decoded_size(kind);
  const std::uint64_t o_size = bytes(out);
  for (std::uint64_t j = 0; j < count; ++j) {
    std::uint64_t d = (j * dst_spp + dst_index) * o_size;
    if (d + o_size > dst.size()) return;
    std::uint8_t* q = dst.data() + d;
    if (kind == SampleKind::Bits) {
      std::uint64_t bit = j * bits;
      if (bit / 8 >= src.size()) return;
      unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
      std::uint32_t max = (1u << bits) - 1;
      std::uint32_t v = (src[bit / 8] >> shift) & max;
      *q = std::uint8_t(v * 255 / max);
      continue;
    }
    std::uint64_t s = (j * src_spp + src_index) * in_size;
    if (s + in_size > src.size()) return;
    const std::uint8_t* p = src.data() + s;
    switch (kind) {
      case SampleKind::U8:
      case SampleKind::U16:
      case SampleKind::F16:
      case SampleKind::F32:
        std::memcpy(q, p, static_cast<std::size_t>(in_size));
        break;
      case SampleKind::U32: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        put16(q, std::uint16_t(v >> 16));
        break;
      }
      case SampleKind::U64: {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        put16(q, std::uint16_t(v >> 48));
        break;
      }
      case SampleKind::F64: {
        double v;
        std::memcpy(&v, p, 8);
        put32f(q, static_cast<float>(v));
        break;
      }
      case SampleKind::Bits:
        break;
    }
  }
}

std::expected<Image, CodecError> decode_page(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> page,
                                             const Limits& limits) {
  const std::uint64_t file_len = bytes.size();
  if (is_camera_raw(bytes))
    return std::unexpected(CodecError::unsupported(
        Format::Tiff,
        "camera raw files (such as CR2, NEF, ARW or DNG) are not flat images; decode them with quorvantis-raw"));
  auto file = File::parse(bytes);
  if (!file) return std::unexpected(err("not a TIFF or BigTIFF header"));
  auto info = tiff_ifd::info_of(*file);
  if (!info) return std::unexpected(info.error());

  std::size_t index = 0;
  if (page) {
    if (*page >= info->pages.size())
      return std::unexpected(CodecError::invalid_image(
          fmt::format("TIFF page {} does not exist (the file has {} directories)", *page, info->pages.size())));
    index = static_cast<std::size_t>(*page);
  } else {
    if (info->pages.empty()) return std::unexpected(err("no image directory"));
    index = tiff_ifd::default_page(info->pages);
  }
  auto ifd = file->ifd(info->pages[index].ifd_offset);
  if (!ifd) return std::unexpected(err("image directory cut off"));
  const auto& entries = ifd->entries;

  // Entry sanity for the tags the decode relies on.
  using namespace tiff_tag;
  static constexpr std::uint16_t kChecked[] = {kImageWidth,      kImageLength,         kBitsPerSample,   kCompression,
                                               kPhotometric,     kStripOffsets,        kSamplesPerPixel, kRowsPerStrip,
                                               kStripByteCounts, kPlanarConfiguration, kPredictor,       kTileWidth,
                                               kTileLength,      kTileOffsets,         kTileByteCounts,  kExtraSamples,
                                               kSampleFormat,    kJpegTables,          kYCbCrSubSampling};
  for (const Entry& e : entries) {
    if (std::find(std::begin(kChecked), std::end(kChecked), e.tag) == std::end(kChecked)) continue;
    std::uint64_t size = 0, end = 0;
    if (tiff_ifd::type_size(e.field_type) == 0 || __builtin_mul_overflow(e.count, tiff_ifd::type_size(e.field_type), &size) ||
        __builtin_add_overflow(e.value_offset, size, &end) || end > file_len)
      return std::unexpected(err(fmt::format("tag {} points past the end of the file", e.tag)));
  }

  auto first_value = [&](std::uint16_t tag) -> std::optional<std::uint64_t> {
    const Entry* e = tiff_ifd::find(entries, tag);
    return e ? file->uint(*e, 0) : std::nullopt;
  };

  // Size.
  std::uint64_t size[2] = {0, 0};
  static constexpr std::pair<std::uint16_t, std::string_view> kSizeTags[] = {{kImageWidth, "ImageWidth"},
                                                                             {kImageLength, "ImageLength"}};
  for (int i = 0; i < 2; ++i) {
    auto v = first_value(kSizeTags[i].first);
    if (!v) return std::unexpected(err(fmt::format("missing or unreadable {}", kSizeTags[i].second)));
    if (*v > UINT32_MAX) return std::unexpected(err(fmt::format("{} out of range", kSizeTags[i].second)));
    size[i] = *v;
  }
  const std::uint64_t width = size[0], height = size[1];
  if (width == 0 || height == 0)
    return std::unexpected(CodecError::invalid_image(fmt::format("zero-sized image {}x{}", width, height)));

  // Samples.
  const std::uint64_t spp = first_value(kSamplesPerPixel).value_or(1);
  if (spp < 1 || spp > 64)
    return std::unexpected(CodecError::unsupported(Format::Tiff, fmt::format("{} samples per pixel", spp)));
  auto bits_list = file->tag_uints(entries, kBitsPerSample, spp).value_or(std::vector<std::uint64_t>{1});
  const std::uint64_t bits = bits_list.empty() ? 1 : bits_list[0];
  for (std::uint64_t b : bits_list)
    if (b != bits)
      return std::unexpected(CodecError::unsupported(
          Format::Tiff, fmt::format("mixed bits per sample [{}]", fmt::join(bits_list, ", "))));
  const std::uint64_t sample_format = first_value(kSampleFormat).value_or(1);

  // Photometric interpretation, planar configuration, extra samples.
  const Entry* photometric_entry = tiff_ifd::find(entries, kPhotometric);
  auto photometric_value = photometric_entry ? file->uint(*photometric_entry, 0) : std::nullopt;
  if (!photometric_value)
    return std::unexpected(CodecError::unsupported(Format::Tiff, "missing PhotometricInterpretation"));
  const std::uint64_t P = *photometric_value;
  const bool planar = first_value(kPlanarConfiguration) == 2u;
  const auto extras = file->tag_uints(entries, kExtraSamples, 64).value_or(std::vector<std::uint64_t>{});

  // Chunk geometry.
  const bool tiled = tiff_ifd::find(entries, kTileOffsets) != nullptr;
  std::uint64_t chunk_w = width, chunk_h = height;
  if (tiled) {
    auto tw = first_value(kTileWidth);
    if (!tw) return std::unexpected(err("missing or unreadable TileWidth"));
    auto th = first_value(kTileLength);
    if (!th) return std::unexpected(err("missing or unreadable TileLength"));
    chunk_w = *tw;
    chunk_h = *th;
  } else if (auto rps = first_value(kRowsPerStrip)) {
    chunk_h = std::min(*rps, height);
  }
  if (chunk_w == 0 || chunk_h == 0) return std::unexpected(err("zero tile or strip size"));
  const std::uint64_t across = (width + chunk_w - 1) / chunk_w;
  const std::uint64_t down = (height + chunk_h - 1) / chunk_h;
  std::uint64_t per_plane = 0, total = 0;
  if (__builtin_mul_overflow(across, down, &per_plane) ||
      __builtin_mul_overflow(per_plane, planar ? spp : 1, &total) || total > UINT32_MAX)
    return std::unexpected(err("too many strips or tiles"));
  {
    // The tables' bytes were checked above, so their counts are their lengths.
    auto table_length = [&](std::uint16_t tag) -> std::optional<std::uint64_t> {
      const Entry* e = tiff_ifd::find(entries, tag);
      if (!e || (e->count > 0 && !file->uint(*e, 0))) return std::nullopt;
      return e->count;
    };
    auto offsets = table_length(tiled ? kTileOffsets : kStripOffsets);
    auto counts = table_length(tiled ? kTileByteCounts : kStripByteCounts);
    if (offsets != total || counts != total)
      return std::unexpected(err(fmt::format("{} strips or tiles expected, the tables list ({}, {})", total,
                                             option_count(offsets), option_count(counts))));
  }

  // Sample kind.
  SampleKind kind{};
  bool palette_allowed = false;
  if (sample_format == 2) return std::unexpected(CodecError::unsupported(Format::Tiff, "signed integer samples"));
  if (sample_format == 1 && (bits == 1 || bits == 2 || bits == 4)) {
    kind = SampleKind::Bits;
    palette_allowed = true;
  } else if (sample_format == 1 && bits == 8) {
    kind = SampleKind::U8;
    palette_allowed = true;
  } else if (sample_format == 1 && bits == 16) {
    kind = SampleKind::U16;
    palette_allowed = true;
  } else if (sample_format == 1 && bits == 32) {
    kind = SampleKind::U32;
  } else if (sample_format == 1 && bits == 64) {
    kind = SampleKind::U64;
  } else if (sample_format == 3 && bits == 16) {
    kind = SampleKind::F16;
  } else if (sample_format == 3 && bits == 32) {
    kind = SampleKind::F32;
  } else if (sample_format == 3 && bits == 64) {
    kind = SampleKind::F64;
  } else {
    return std::unexpected(CodecError::unsupported(
        Format::Tiff, fmt::format("{}-bit samples (sample format {})", bits, sample_format)));
  }

  // Palette.
  std::optional<std::vector<std::array<std::uint16_t, 3>>> palette;
  if (P == 3) {
    if (!palette_allowed || spp != 1)
      return std::unexpected(CodecError::unsupported(
          Format::Tiff, fmt::format("palette image with {} samples of {} bits", spp, bits)));
    const std::uint64_t n = std::uint64_t{1} << bits;
    const Entry* map = tiff_ifd::find(entries, kColorMap);
    if (!map || map->field_type != 3 || map->count != 3 * n)
      return std::unexpected(err("palette image without a valid ColorMap"));
    palette.emplace();
    palette->reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
      std::array<std::uint16_t, 3> rgb{};
      for (std::uint64_t c = 0; c < 3; ++c) {
        auto v = file->uint(*map, c * n + i);
        if (!v || *v > 65535) return std::unexpected(err("palette ColorMap cut off"));
        rgb[c] = static_cast<std::uint16_t>(*v);
      }
      palette->push_back(rgb);
    }
  }

  // Alpha.
  const std::uint64_t c_count = P == 2 ? 3 : P == 5 ? 4 : 1;
  std::optional<std::uint64_t> alpha_k;
  for (std::size_t k = 0; k < extras.size(); ++k)
    if (extras[k] == 1 || extras[k] == 2) {
      alpha_k = k;
      break;
    }
  const bool alpha_present = alpha_k && c_count + *alpha_k < spp;
  const std::uint64_t k = alpha_k.value_or(0);
  const bool reorder = !palette && (P == 2 || P == 5) && alpha_present && k != 0;

  // Patches: the chosen page becomes the only page.
  std::vector<Patch> patches;
  {
    Patch head;
    if (file->big) {
      head.position = 8;
      put_number(head.bytes, ifd->offset, 8, file->little_endian);
    } else {
      if (ifd->offset > UINT32_MAX) return std::unexpected(err("directory offset out of range"));
      head.position = 4;
      put_number(head.bytes, ifd->offset, 4, file->little_endian);
    }
    patches.push_back(std::move(head));
    patches.push_back(Patch{ifd->next_field, std::vector<std::uint8_t>(file->big ? 8 : 4, 0)});
    if (P == 0 || palette || reorder) {
      const Entry& e = *photometric_entry;
      if (e.count != 1 || (e.field_type != 3 && e.field_type != 4))
        return std::unexpected(err("malformed PhotometricInterpretation"));
      Patch ph{e.value_offset, {}};
      put_number(ph.bytes, 1, e.field_type == 3 ? 2 : 4, file->little_endian);
      patches.push_back(std::move(ph));
    }
    // Large blocks libtiff would load into every worker's handle but never
    // needs (profile, XMP, Photoshop data): their counts read as 0.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if ((e.tag == kXmp || e.tag == kIptc || e.tag == kPhotoshopResources || e.tag == kIccProfile ||
           e.tag == kImageSourceData) &&
          e.count > 4096) {
        std::uint64_t entry_pos = ifd->offset + (file->big ? 8 : 2);
        // Find the entry's position by its order among all entries of the
        // directory (unknown types included).
        auto n = file->read(ifd->offset, file->big ? 8 : 2).value_or(0);
        for (std::uint64_t j = 0; j < n; ++j) {
          std::uint64_t at = entry_pos + j * (file->big ? 20 : 12);
          if (file->read(at, 2) == e.tag && file->read(at + 4, file->big ? 8 : 4) == e.count) {
            patches.push_back(Patch{at + 4, std::vector<std::uint8_t>(file->big ? 8 : 4, 0)});
            break;
          }
        }
      }
    }
  }

  DecodeContext ctx{bytes, patches, entries, limits.max_alloc};
  auto decoder = open_decoder(ctx);
  if (!decoder) return std::unexpected(decoder.error());
  if ((*decoder)->width() != width || (*decoder)->height() != height || (*decoder)->tiled() != tiled)
    return std::unexpected(err("inconsistent image directory"));

  // Colour model.
  auto color = (*decoder)->color_type();
  if (!color) return std::unexpected(map_err(color.error()));
  ChannelLayout layout = ChannelLayout::Gray;
  std::uint64_t chunk_samples = 1;
  auto refuse = [&] {
    return std::unexpected(CodecError::unsupported(Format::Tiff, fmt::format("colour type {}", color->name())));
  };
  if (palette) {
    layout = ChannelLayout::Rgb;
    chunk_samples = 1;
  } else {
    switch (color->kind) {
      case ColorKind::Gray:
        layout = ChannelLayout::Gray;
        chunk_samples = 1;
        break;
      case ColorKind::Rgb:
        layout = ChannelLayout::Rgb;
        chunk_samples = 3;
        break;
      case ColorKind::Rgba:
        layout = ChannelLayout::Rgba;
        chunk_samples = 4;
        break;
      case ColorKind::Cmyk:
        layout = ChannelLayout::Cmyk;
        chunk_samples = 4;
        break;
      case ColorKind::Cmyka:
        layout = ChannelLayout::CmykA;
        chunk_samples = 5;
        break;
      case ColorKind::Multiband:
        chunk_samples = color->samples;
        if (alpha_present) {
          if (reorder)
            layout = P == 2 ? ChannelLayout::Rgba : ChannelLayout::CmykA;
          else if (P <= 1)
            layout = ChannelLayout::GrayA;
          else
            return refuse();
        } else if (!extras.empty()) {
          if (P > 1) return refuse();
          layout = ChannelLayout::Gray;
        } else {
          if (P > 1) return refuse();
          layout = spp == 2 ? ChannelLayout::GrayA : ChannelLayout::Gray;
        }
        break;
      default:
        return refuse();
    }
  }
  if (planar) chunk_samples = 1;
  const std::uint64_t c_prime = color_channels(layout);
  const std::uint64_t alpha_sample = alpha_present ? c_prime + k : c_prime;

  // Sample checks.
  if (has_alpha(layout) && (alpha_sample >= spp || (!planar && alpha_sample >= chunk_samples)))
    return std::unexpected(err("the alpha sample is past the samples of a pixel"));
  if (kind == SampleKind::Bits && !palette && !(layout == ChannelLayout::Gray && spp == 1))
    return std::unexpected(
        CodecError::unsupported(Format::Tiff, fmt::format("{}-bit samples with {} samples per pixel", bits, spp)));
  if (palette ? planar : (planar ? spp : chunk_samples) < channels(layout))
    return std::unexpected(err("fewer samples than the colour type needs"));
  SampleType sample_type = SampleType::U8;
  if (palette) {
    sample_type = kind == SampleKind::U16 ? SampleType::U16 : SampleType::U8;
  } else {
    switch (kind) {
      case SampleKind::Bits:
      case SampleKind::U8:
        sample_type = SampleType::U8;
        break;
      case SampleKind::U16:
      case SampleKind::U32:
      case SampleKind::U64:
        sample_type = SampleType::U16;
        break;
      case SampleKind::F16:
        sample_type = SampleType::F16;
        break;
      case SampleKind::F32:
      case SampleKind::F64:
        sample_type = SampleType::F32;
        break;
    }
  }
  if (auto ok = limits.check(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout,
                             sample_type);
      !ok)
    return std::unexpected(ok.error());

  // Can the file hold this many samples at all?
  {
    std::uint64_t total_bits = base::mul_sat(base::mul_sat(base::mul_sat(width, height), spp), bits);
    std::uint64_t total_bytes = total_bits / 8 + (total_bits % 8 != 0);
    auto compression = first_value(kCompression);
    std::uint64_t factor = !compression || *compression == tiff_value::kNoCompression ? 4
                           : *compression == tiff_value::kPackBits                    ? 130
                                                                                      : 4096;
    std::uint64_t limit = base::mul_sat(file_len, factor);
    limit = limit > UINT64_MAX - (1u << 20) ? UINT64_MAX : limit + (1u << 20);
    if (total_bytes > limit)
      return std::unexpected(
          err(fmt::format("a {} byte file cannot hold a {}x{} image", file_len, width, height)));
  }
  if ((*decoder)->chunk_count() != total) return std::unexpected(err("strip or tile count does not match the image size"));

  // Scratch budget.
  const std::uint64_t band_rows = std::min(height, chunk_h);
  const std::uint64_t columns = std::min(width, chunk_w);
  std::uint64_t estimate = 0;
  if (__builtin_mul_overflow(columns, band_rows, &estimate) ||
      __builtin_mul_overflow(estimate, chunk_samples, &estimate) ||
      __builtin_mul_overflow(estimate, decoded_size(kind), &estimate))
    return std::unexpected(CodecError::limit("tile size"));
  const std::uint64_t scratch = std::min(limits.max_alloc, std::max(base::mul_sat(estimate, 2), kMinScratch));
  decoder->reset();

  Layout lay;
  lay.palette = std::move(palette);
  lay.width = width;
  lay.chunk_samples = chunk_samples;
  lay.planes = planar ? channels(layout) : 1;
  lay.chunk_width = chunk_w;
  lay.chunks_across = across;
  lay.chunks_per_plane = per_plane;
  lay.alpha_sample = alpha_sample;
  lay.scratch_limit = scratch;
  lay.kind = kind;
  lay.bits = static_cast<std::uint8_t>(bits);
  lay.planar = planar;
  lay.invert = !lay.palette && P == 0;
  lay.premultiplied = alpha_present && k < extras.size() && extras[k] == 1;
  lay.sample_type = sample_type;
  lay.layout = layout;

  const std::uint64_t row_bytes = lay.out_row();
  std::uint64_t image_bytes = 0, band_bytes = 0;
  if (__builtin_mul_overflow(row_bytes, height, &image_bytes)) return std::unexpected(CodecError::limit("image size"));
  auto buffer = zeroed(image_bytes);
  if (!buffer) return std::unexpected(buffer.error());
  if (__builtin_mul_overflow(row_bytes, band_rows, &band_bytes)) return std::unexpected(CodecError::limit("band size"));
  auto counts = decode_bands(lay, *buffer, band_bytes, ctx);
  if (!counts) return std::unexpected(counts.error());
  if (counts->decoded == 0 && counts->missing > 0)
    return std::unexpected(err("the image data is missing (cut off or past the end of the file)"));

  auto image = Image::from_raw(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout,
                               sample_type, std::move(*buffer));
  if (!image) return image;
  if (counts->missing > 0) image->warnings.push_back(DecodeWarning{warning::Truncated{Format::Tiff}});
  image->metadata = metadata(*file, *ifd, image->icc);
  std::uint64_t main_pages = 0;
  for (const auto& p : info->pages) main_pages += !p.parent && p.kind == tiff_ifd::PageKind::Main;
  if (main_pages > 1) {
    std::optional<std::uint32_t> n;
    if (info->complete) n = static_cast<std::uint32_t>(std::min<std::uint64_t>(main_pages, UINT32_MAX));
    image->warnings.push_back(DecodeWarning{warning::FirstPage{n}});
  }
  return image;
}

}  // namespace quorvantis::codecs::tiff
