#include "quorvantis/codecs/orientation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"
#include "quorvantis/codecs/image.h"

namespace quorvantis::codecs::orientation {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;

struct Tiff {
  std::span<const std::uint8_t> d;
  bool be = false;

  // Each reader needs the caller to have checked that the bytes fit.
  std::uint16_t u16(std::uint64_t p) const {
    return be ? std::uint16_t(d[p] << 8 | d[p + 1]) : std::uint16_t(d[p] | d[p + 1] << 8);
  }
  std::uint32_t u32(std::uint64_t p) const {
    std::uint32_t r = 0;
    for (int k = 0; k < 4; ++k) r |= std::uint32_t(d[p + k]) << (be ? 8 * (3 - k) : 8 * k);
    return r;
  }
  std::uint64_t u64(std::uint64_t p) const {
    std::uint64_t r = 0;
    for (int k = 0; k < 8; ++k) r |= std::uint64_t(d[p + k]) << (be ? 8 * (7 - k) : 8 * k);
    return r;
  }
};

// Fits: [pos, pos + len) lies inside n bytes, without overflow.
bool fits(std::uint64_t pos, std::uint64_t len, std::uint64_t n) { return pos <= n && len <= n - pos; }

std::span<const std::uint8_t> skip_exif_header(std::span<const std::uint8_t> b, std::size_t* skipped = nullptr) {
  static constexpr std::uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  bool has = b.size() >= 6 && std::memcmp(b.data(), kHeader, 6) == 0;
  if (skipped) *skipped = has ? 6 : 0;
  return has ? b.subspan(6) : b;
}

struct OrientationEntry {
  std::uint64_t value_pos;
  bool is_long;
  std::uint32_t value;
};

// Every usable orientation entry of IFD0 (count 1, SHORT or LONG, fitting).
template <class F>
void for_each_orientation_entry(std::span<const std::uint8_t> tiff, F&& f) {
  auto ifd = ifd0_entries(tiff);
  if (!ifd) return;
  Tiff t{tiff, ifd->big_endian};
  std::uint64_t n = tiff.size();
  for (std::uint64_t i = 0; i < ifd->entry_count; ++i) {
    std::uint64_t e = ifd->entries_start + i * ifd->entry_size;
    if (!fits(e, ifd->entry_size, n)) continue;
    if (t.u16(e) != kOrientationTag) continue;
    std::uint16_t type = t.u16(e + 2);
    std::uint64_t count = ifd->big_tiff ? t.u64(e + 4) : t.u32(e + 4);
    std::uint64_t vpos = e + (ifd->big_tiff ? 12 : 8);
    bool is_long = type == 4;
    if (count != 1 || (type != 3 && type != 4)) {
      if (!f(std::optional<OrientationEntry>{})) return;
      continue;
    }
    if (!fits(vpos, is_long ? 4 : 2, n)) {
      if (!f(std::optional<OrientationEntry>{})) return;
      continue;
    }
    std::uint32_t v = is_long ? t.u32(vpos) : t.u16(vpos);
    if (!f(std::optional<OrientationEntry>{OrientationEntry{vpos, is_long, v}})) return;
  }
}

}  // namespace

std::optional<Ifd0> ifd0_entries(std::span<const std::uint8_t> b) {
  std::uint64_t n = b.size();
  if (n < 4) return std::nullopt;
  Ifd0 r;
  if (b[0] == 'I' && b[1] == 'I' && b[3] == 0 && (b[2] == 0x2A || b[2] == 0x2B)) {
    r.big_tiff = b[2] == 0x2B;
  } else if (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 0x2A || b[3] == 0x2B)) {
    r.big_endian = true;
    r.big_tiff = b[3] == 0x2B;
  } else {
    return std::nullopt;
  }
  Tiff t{b, r.big_endian};
  if (!r.big_tiff) {
    if (n < 8) return std::nullopt;
    std::uint64_t pos = t.u32(4);
    if (pos < 8 || !fits(pos, 2, n)) return std::nullopt;
    r.entry_count = t.u16(pos);
    r.entries_start = pos + 2;
    r.entry_size = 12;
    if (!fits(r.entries_start, r.entry_count * 12 + 4, n)) return std::nullopt;
    return r;
  }
  if (n < 16 || t.u16(4) != 8 || t.u16(6) != 0) return std::nullopt;
  std::uint64_t pos = t.u64(8);
  if (pos < 16 || !fits(pos, 8, n)) return std::nullopt;
  r.entry_count = t.u64(pos);
  r.entries_start = pos + 8;
  r.entry_size = 20;
  std::uint64_t len = 0;
  if (__builtin_mul_overflow(r.entry_count, std::uint64_t{20}, &len) || __builtin_add_overflow(len, 8, &len) ||
      !fits(r.entries_start, len, n))
    return std::nullopt;
  return r;
}

std::uint16_t exif_orientation(std::span<const std::uint8_t> exif) {
  std::uint16_t result = 1;
  for_each_orientation_entry(skip_exif_header(exif), [&](std::optional<OrientationEntry> e) {
    if (e && e->value >= 1 && e->value <= 8) result = static_cast<std::uint16_t>(e->value);
    return false;  // only the first orientation entry counts
  });
  return result;
}

std::optional<std::vector<std::uint8_t>> upright_exif(std::span<const std::uint8_t> exif) {
  std::size_t skipped = 0;
  auto tiff = skip_exif_header(exif, &skipped);
  auto ifd = ifd0_entries(tiff);
  if (!ifd) return std::nullopt;
  std::vector<OrientationEntry> found;
  for_each_orientation_entry(tiff, [&](std::optional<OrientationEntry> e) {
    if (e) found.push_back(*e);
    return true;
  });
  if (std::all_of(found.begin(), found.end(), [](const OrientationEntry& e) { return e.value == 1; }))
    return std::nullopt;
  std::vector<std::uint8_t> out(exif.begin(), exif.end());
  for (const auto& e : found) {
    std::uint8_t* p = out.data() + skipped + e.value_pos;
    std::size_t w = e.is_long ? 4 : 2;
    std::memset(p, 0, w);
    if (ifd->big_endian)
      p[w - 1] = 1;
    else
      p[0] = 1;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> upright_xmp(std::span<const std::uint8_t> xmp) {
  constexpr std::string_view kKey = "tiff:Orientation";
  std::string_view text(reinterpret_cast<const char*>(xmp.data()), xmp.size());
  if (text.find(kKey) == std::string_view::npos) return std::nullopt;
  auto in_run = [](char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == '=' ||
           c == '>';
  };
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  std::size_t copied = 0, from = 0;
  while (true) {
    std::size_t at = text.find(kKey, from);
    if (at == std::string_view::npos) break;
    std::size_t p = at + kKey.size();
    std::size_t run = p;
    while (run < text.size() && in_run(text[run])) ++run;
    from = p;
    if (run == p) continue;
    char last = text[run - 1];
    if (last != '"' && last != '\'' && last != '>') continue;
    std::size_t digits = run;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == run || (digits - run == 1 && text[run] == '1')) continue;
    out.append(text.substr(copied, run - copied));
    out.push_back('1');
    copied = digits;
    from = digits;
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace quorvantis::codecs::orientation

namespace quorvantis::codecs {
namespace {

// Source pixel of output pixel (x, y) for orientations 2..8.
inline void source_of(std::uint16_t o, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                      std::uint32_t& sx, std::uint32_t& sy) {
  switch (o) {
    case 2:
      sx = w - 1 - x, sy = y;
      break;
    case 3:
      sx = w - 1 - x, sy = h - 1 - y;
      break;
    case 4:
      sx = x, sy = h - 1 - y;
      break;
    case 5:
      sx = y, sy = x;
      break;
    case 6:
      sx = y, sy = h - 1 - x;
      break;
    case 7:
      sx = w - 1 - y, sy = h - 1 - x;
      break;
    default:
      sx = w - 1 - y, sy = x;
      break;  // 8
  }
}

template <std::size_t N>
void orient_band(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::uint32_t ow,
                 std::uint16_t o, std::uint32_t y0, std::uint32_t y1) {
  for (std::uint32_t bx = 0; bx < ow; bx += 64) {
    std::uint32_t bx1 = std::min(ow, bx + 64);
    for (std::uint32_t y = y0; y < y1; ++y) {
      std::uint8_t* row = dst + std::size_t{y} * ow * N;
      for (std::uint32_t x = bx; x < bx1; ++x) {
        std::uint32_t sx, sy;
        source_of(o, x, y, w, h, sx, sy);
        std::memcpy(row + std::size_t{x} * N, src + (std::size_t{sy} * w + sx) * N, N);
      }
    }
  }
}

using BandFn = void (*)(const std::uint8_t*, std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t,
                        std::uint32_t, std::uint32_t);

BandFn band_fn(std::size_t pixel_bytes) {
  switch (pixel_bytes) {
    case 1:
      return orient_band<1>;
    case 2:
      return orient_band<2>;
    case 3:
      return orient_band<3>;
    case 4:
      return orient_band<4>;
    case 5:
      return orient_band<5>;
    case 6:
      return orient_band<6>;
    case 8:
      return orient_band<8>;
    case 10:
      return orient_band<10>;
    case 12:
      return orient_band<12>;
    case 16:
      return orient_band<16>;
    default:
      return orient_band<20>;
  }
}

}  // namespace

std::expected<Image, CodecError> Image::oriented(std::uint16_t o) && {
  if (o < 2 || o > 8) return std::move(*this);
  if (width == 0 || height == 0)
    return std::unexpected(CodecError::invalid_image(
        fmt::format("cannot orient {} {} {}x{}", variant_name(layout), variant_name(sample), width, height)));
  bool swaps = o >= 5;
  std::uint32_t ow = swaps ? height : width, oh = swaps ? width : height;
  std::size_t len = data.size();
  if (!base::check_allocation(len))
    return std::unexpected(CodecError::limit(fmt::format("cannot allocate {} bytes to orient the image", len)));
  std::vector<std::uint8_t> out(len);
  BandFn fn = band_fn(static_cast<std::size_t>(pixel_bytes()));
  std::size_t bands = (std::size_t{oh} + 63) / 64;
  const std::uint8_t* src = data.data();
  std::uint8_t* dst = out.data();
  std::uint32_t w = width, h = height;
  base::par::for_each_index(bands, [&](std::size_t b) {
    std::uint32_t y0 = static_cast<std::uint32_t>(b * 64);
    std::uint32_t y1 = std::min<std::uint32_t>(oh, y0 + 64);
    fn(src, dst, w, h, ow, o, y0, y1);
  });

  Metadata meta = std::move(metadata);
  if (meta.exif)
    if (auto up = orientation::upright_exif(*meta.exif)) meta.exif = std::move(*up);
  if (meta.xmp)
    if (auto up = orientation::upright_xmp(*meta.xmp)) meta.xmp = std::move(*up);
  if (swaps && meta.dpi) std::swap(meta.dpi->first, meta.dpi->second);
  auto result = Image::from_raw(ow, oh, layout, sample, std::move(out));
  if (!result) return result;
  result->metadata = std::move(meta);
  result->warnings = std::move(warnings);
  result->icc = std::move(icc);
  data.clear();
  data.shrink_to_fit();
  return result;
}

}  // namespace quorvantis::codecs
