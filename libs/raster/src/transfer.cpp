// RGBA reads, raw interleaved transfers and whole-surface format conversion.

#include <algorithm>

#include "codec.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/raster/surface.h"
#include "rows.h"
#include "span.h"

namespace quorvantis::raster {

using color::ColorMode;
using color::SampleType;

namespace {

// `pixels` 8-bit RGB or RGBA pixels (`pb` bytes each) to grey values, with
// their alpha after each when `alpha`: the same single-precision steps as
// convert_values (byte / 255, then 0.299 r + 0.587 g, then + 0.114 b), four
// pixels at a time where the pixels are four bytes.
void rgb8_to_grey_values(const std::uint8_t* src, std::size_t pb, std::size_t pixels, bool alpha, float* out) {
  const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
  std::size_t i = 0;
#if defined(__SSE2__)
  if (pb == 4) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128 k255 = _mm_set1_ps(255.0f);
    const __m128 vr = _mm_set1_ps(kr), vg = _mm_set1_ps(kg), vb = _mm_set1_ps(kb);
    auto channel = [&](__m128i v, int shift) {
      return _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, shift), low)), k255);
    };
    for (; i + 4 <= pixels; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
      const __m128 grey = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vr, channel(v, 0)), _mm_mul_ps(vg, channel(v, 8))),
                                     _mm_mul_ps(vb, channel(v, 16)));
      if (!alpha) {
        _mm_storeu_ps(out + i, grey);
        continue;
      }
      const __m128 a = channel(v, 24);
      _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(grey, a));
      _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(grey, a));
    }
  }
#endif
  for (; i < pixels; ++i) {
    const std::uint8_t* p = src + i * pb;
    float grey = kr * detail::kU8ToFloat[p[0]] + kg * detail::kU8ToFloat[p[1]];
    grey = grey + kb * detail::kU8ToFloat[p[2]];
    if (!alpha) {
      out[i] = grey;
      continue;
    }
    out[2 * i] = grey;
    out[2 * i + 1] = pb == 4 ? detail::kU8ToFloat[p[3]] : 1.0f;
  }
}

std::uint32_t pack_rgba8(const Rgba& c) {
  std::uint8_t b[4];
  detail::encode_u8(c.data(), b, 4);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

std::size_t rect_offset(const Rect& rect, std::int32_t x, std::int32_t y) {
  return static_cast<std::size_t>(std::int64_t{y} - rect.y0) * static_cast<std::size_t>(rect.width()) +
         static_cast<std::size_t>(std::int64_t{x} - rect.x0);
}

// Decodes `n` pixels of a tile row to RGBA. `scratch` holds 256 pixels of
// values.
void tile_row_to_rgba(const PixelFormat& f, const std::uint8_t* src, std::size_t n, Rgba* out, float* scratch,
                      const color::convert::CmykSpace* cmyk = nullptr) {
  const auto& t = detail::kU8ToFloat;
  if (f.sample == SampleType::U8 && f.alpha && f.mode == ColorMode::Grayscale) {
    for (std::size_t i = 0; i < n; ++i, src += 2) out[i] = {t[src[0]], t[src[0]], t[src[0]], t[src[1]]};
    return;
  }
  if (f.sample == SampleType::U8 && f.alpha && f.mode == ColorMode::Rgb) {
    // The stored order already is r, g, b, a: decode the run and copy it.
    static_assert(sizeof(Rgba) == 4 * sizeof(float));
    detail::decode_u8(src, scratch, n * 4);
    std::memcpy(out, scratch, n * sizeof(Rgba));
    return;
  }
  detail::decode_samples(src, f.sample, scratch, n * f.channels());
  detail::values_to_rgba(f, scratch, n, out, cmyk);
}

Rgba default_rgba(const Surface& s, const color::convert::CmykSpace* cmyk = nullptr) {
  auto values = s.default_pixel();
  return to_rgba(s.format(), values, cmyk);
}

}  // namespace

Rgba Surface::rgba(std::int32_t x, std::int32_t y) const {
  std::array<float, kMaxChannels> values{};
  read_pixel(x, y, std::span(values.data(), format_.channels()));
  return to_rgba(format_, std::span(values.data(), format_.channels()));
}

void Surface::read_rgba_into(const Rect& rect, std::span<Rgba> out, const color::convert::CmykSpace* cmyk) const {
  base::require(out.size() >= rect.area(), "RGBA buffer too short for the rectangle");
  if (rect.is_empty()) return;
  const Rgba def = default_rgba(*this, cmyk);
  const std::size_t pb = format_.pixel_bytes();
  std::array<float, 256 * kMaxChannels> scratch;
  detail::for_each_row_span(
      rect, [&](TileCoord c) { return find_tile(c); },
      [&](const Tile* tile, std::int32_t y, std::int32_t x0, std::int32_t x1) {
        Rgba* dst = out.data() + rect_offset(rect, x0, y);
        const std::size_t w = static_cast<std::size_t>(std::int64_t{x1} - x0);
        if (tile)
          tile_row_to_rgba(format_, tile->data().data() + detail::tile_offset(x0, y, pb), w, dst, scratch.data(), cmyk);
        else
          std::fill_n(dst, w, def);
      });
}

void Surface::read_rgba8_into(const Rect& rect, std::span<std::uint32_t> out) const {
  base::require(out.size() >= rect.area(), "RGBA8 buffer too short for the rectangle");
  if (rect.is_empty()) return;
  const std::uint32_t def = pack_rgba8(default_rgba(*this));
  const std::size_t pb = format_.pixel_bytes();
  const bool direct = format_ == PixelFormat{ColorMode::Rgb, SampleType::U8, true};
  std::array<float, 256 * kMaxChannels> scratch;
  std::array<Rgba, 256> colours;
  detail::for_each_row_span(
      rect, [&](TileCoord c) { return find_tile(c); },
      [&](const Tile* tile, std::int32_t y, std::int32_t x0, std::int32_t x1) {
        std::uint32_t* dst = out.data() + rect_offset(rect, x0, y);
        const std::size_t w = static_cast<std::size_t>(std::int64_t{x1} - x0);
        if (!tile) {
          std::fill_n(dst, w, def);
          return;
        }
        const std::uint8_t* src = tile->data().data() + detail::tile_offset(x0, y, pb);
        if (direct) {
          std::memcpy(dst, src, w * 4);
          return;
        }
        tile_row_to_rgba(format_, src, w, colours.data(), scratch.data());
        for (std::size_t i = 0; i < w; ++i) dst[i] = pack_rgba8(colours[i]);
      });
}

std::expected<std::vector<std::uint8_t>, base::MemoryShortage> Surface::to_interleaved(const Rect& rect) const {
  const std::size_t pb = format_.pixel_bytes();
  const std::uint64_t n = base::mul_sat(rect.area(), pb);
  std::vector<std::uint8_t> out;
  if (auto ok = detail::reserve_checked(out, n); !ok) return std::unexpected(ok.error());
  out.resize(static_cast<std::size_t>(n));
  if (n == 0) return out;
  std::array<std::uint8_t, 256 * kMaxPixelBytes> default_row;
  detail::fill_pattern(default_row.data(), default_.data(), pb, 256);
  detail::for_each_row_span_par(
      rect, [&](TileCoord c) { return find_tile(c); },
      [&](const Tile* tile, std::int32_t y, std::int32_t x0, std::int32_t x1) {
        std::memcpy(out.data() + rect_offset(rect, x0, y) * pb,
                    tile ? tile->data().data() + detail::tile_offset(x0, y, pb) : default_row.data(),
                    static_cast<std::size_t>(std::int64_t{x1} - x0) * pb);
      });
  return out;
}

void Surface::write_interleaved(const Rect& rect, std::span<const std::uint8_t> bytes) {
  const std::size_t pb = format_.pixel_bytes();
  base::require(bytes.size() == base::mul_sat(rect.area(), pb), "interleaved length mismatch");
  if (bytes.empty()) return;
  const std::vector<std::uint8_t*> bytes_of = writable_tiles(rect);
  detail::for_each_row_span_par(
      rect, [&](TileCoord c) { return bytes_of[detail::tile_index(rect, c)]; },
      [&](std::uint8_t* dst, std::int32_t y, std::int32_t x0, std::int32_t x1) {
        std::memcpy(dst + detail::tile_offset(x0, y, pb), bytes.data() + rect_offset(rect, x0, y) * pb,
                    static_cast<std::size_t>(std::int64_t{x1} - x0) * pb);
      });
}

Surface Surface::from_interleaved(const PixelFormat& format, const Rect& rect, std::span<const std::uint8_t> bytes) {
  Surface s = create(format);
  s.write_interleaved(rect, bytes);
  return s;
}

Surface Surface::convert(const PixelFormat& target) const {
  const std::vector<float> def = convert_pixel(format_, target, default_pixel());
  Surface result = with_default(target, def);
  const std::size_t src_pb = format_.pixel_bytes(), dst_pb = target.pixel_bytes();
  const std::size_t src_ch = format_.channels(), dst_ch = target.channels();
  const bool same_layout = format_.mode == target.mode && format_.alpha == target.alpha;

  // A U8 source in the same layout maps byte to encoded sample through one
  // table, built with the same decode and encode as the general route.
  std::array<std::uint8_t, 256 * 4> lut{};
  const bool use_lut = same_layout && format_.sample == SampleType::U8 && target.sample != SampleType::U8;
  const std::size_t dst_sb = color::bytes(target.sample);
  if (use_lut) {
    for (std::size_t b = 0; b < 256; ++b)
      detail::encode_samples(&detail::kU8ToFloat[b], target.sample, lut.data() + b * dst_sb, 1);
  }

  const bool rgb8_to_grey =
      format_.mode == ColorMode::Rgb && format_.sample == SampleType::U8 && target.mode == ColorMode::Grayscale;

  // Tiles convert independently on the pool, then join the map in order.
  std::vector<std::pair<TileCoord, const Tile*>> sources;
  sources.reserve(tiles_.size());
  for (const auto& [c, tile] : tiles_) sources.emplace_back(c, tile.get());
  std::vector<std::shared_ptr<Tile>> converted(sources.size());
  base::par::for_each_index(sources.size(), [&](std::size_t k) {
    const Tile* tile = sources[k].second;
    auto out = Tile::unset(dst_pb);
    const std::uint8_t* src = tile->data().data();
    std::uint8_t* dst = out->bytes_.get();
    if (format_ == target) {
      // Decoding and re-encoding gives back every stored byte.
      std::memcpy(dst, src, tile->size());
    } else if (use_lut) {
      const std::size_t samples = kTilePixels * src_ch;
      if (dst_sb == 2) {
        for (std::size_t i = 0; i < samples; ++i) std::memcpy(dst + 2 * i, lut.data() + 2 * src[i], 2);
      } else {
        for (std::size_t i = 0; i < samples; ++i) std::memcpy(dst + 4 * i, lut.data() + 4 * src[i], 4);
      }
    } else if (rgb8_to_grey) {
      std::array<float, 256 * 2> grey;
      for (std::size_t row = 0; row < 256; ++row) {
        rgb8_to_grey_values(src + row * 256 * src_pb, src_pb, 256, target.alpha, grey.data());
        detail::encode_samples(grey.data(), target.sample, dst + row * 256 * dst_pb, 256 * dst_ch);
      }
    } else {
      std::array<float, 256 * kMaxChannels> in, mid;
      for (std::size_t row = 0; row < 256; ++row) {
        detail::decode_samples(src + row * 256 * src_pb, format_.sample, in.data(), 256 * src_ch);
        const float* values = in.data();
        if (!same_layout) {
          detail::convert_values(format_, target, in.data(), mid.data(), 256);
          values = mid.data();
        }
        detail::encode_samples(values, target.sample, dst + row * 256 * dst_pb, 256 * dst_ch);
      }
    }
    converted[k] = std::move(out);
  });
  for (std::size_t k = 0; k < sources.size(); ++k)
    result.tiles_.emplace_hint(result.tiles_.end(), sources[k].first, std::move(converted[k]));
  return result;
}

}  // namespace quorvantis::raster
