#include "quorvantis/raw/sony.h"

#include <fmt/format.h>

#include <algorithm>

#include "quorvantis/base/memory.h"
#include "quorvantis/raw/par.h"

namespace quorvantis::raw::sony {
namespace {

__extension__ using U128 = unsigned __int128;

constexpr std::uint16_t kCurveTag = 28688;
constexpr std::uint64_t kGroup = 32;
constexpr std::uint64_t kBandSamples = 65536;
constexpr std::uint64_t kMaxBandRows = 256;

std::unexpected<RawError> malformed(const char* m) { return std::unexpected(RawError::malformed(m)); }

}  // namespace

std::optional<Curve> tone_curve(std::span<const std::uint32_t> b) {
  if (b.size() != 4 || !std::is_sorted(b.begin(), b.end()) || b[3] > 16384) return std::nullopt;
  // Slopes 1, 2, 4, 8 and 16 between the breakpoints.
  const auto piece = [](std::uint64_t x, std::uint64_t lo, std::uint64_t hi) {
    return x > lo ? std::min(x, hi) - lo : 0;
  };
  Curve curve{};
  for (std::uint64_t i = 0; i < curve.size(); ++i) {
    const std::uint64_t x = 8 * i;
    const std::uint64_t f = std::min<std::uint64_t>(x, b[0]) + 2 * piece(x, b[0], b[1]) + 4 * piece(x, b[1], b[2]) +
                            8 * piece(x, b[2], b[3]) + 16 * piece(x, b[3], UINT64_MAX);
    curve[i] = static_cast<std::uint16_t>(std::min<std::uint64_t>(f / 4, 16383));
  }
  return curve;
}

std::array<std::uint16_t, 16> decode_block(std::span<const std::uint8_t, 16> block) {
  U128 v = 0;
  for (int i = 15; i >= 0; --i) v = (v << 8) | block[static_cast<std::size_t>(i)];
  const auto field = [&](unsigned at, unsigned width) {
    return static_cast<std::uint32_t>(v >> at) & ((1u << width) - 1);
  };
  const std::uint32_t max = field(0, 11), min = field(11, 11), i_max = field(22, 4), i_min = field(26, 4);
  const std::uint32_t range = max > min ? max - min : 0;
  std::uint32_t sh = 0;
  while ((128u << sh) <= range) ++sh;
  std::array<std::uint16_t, 16> out{};
  unsigned at = 30;
  for (std::uint32_t i = 0; i < 16; ++i) {
    if (i == i_max) {
      out[i] = static_cast<std::uint16_t>(max);
    } else if (i == i_min) {
      out[i] = static_cast<std::uint16_t>(min);
    } else if (at + 7 <= 128) {
      out[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(min + (field(at, 7) << sh), 2047));
      at += 7;
    } else {
      out[i] = static_cast<std::uint16_t>(min);  // only when i_max = i_min: one step too few
    }
  }
  return out;
}

Result<sensor::Plane> read_craw(const tiff::Tiff& file, std::span<const tiff::Entry> raw, const Limits& limits) {
  const auto width = file.tag_uint(raw, tiff::tag::ImageWidth);
  if (!width) return malformed("raw image has no width");
  const auto height = file.tag_uint(raw, tiff::tag::ImageLength);
  if (!height) return malformed("raw image has no height");
  const std::uint64_t w = *width, h = *height;
  if (w % kGroup != 0)
    return std::unexpected(RawError::unsupported(fmt::format("Sony compressed ARW {} pixels wide (not a multiple of 32)", w)));
  const tiff::Entry* curve_entry = tiff::find(raw, kCurveTag);
  const auto curve = curve_entry ? tone_curve(file.uints(*curve_entry)) : std::nullopt;
  if (!curve) return std::unexpected(RawError::unsupported("Sony compressed ARW without a usable tone curve (0x7010)"));
  if (auto ok = limits.check(w, h, 2); !ok) return std::unexpected(ok.error());
  if (auto ok = check_memory(w * h * 2); !ok) return std::unexpected(ok.error());

  auto segments = sensor::segments(file, raw, w, h);
  if (!segments) return std::unexpected(segments.error());
  // Each collected row is the position of width bytes in the file.
  std::vector<std::uint64_t> rows;
  rows.reserve(static_cast<std::size_t>(h));
  for (const sensor::Segment& s : *segments) {
    const std::uint64_t n = s.y >= h ? 0 : std::min(s.height, h - s.y);
    for (std::uint64_t k = 0; k < n; ++k) {
      if (rows.size() > h) return malformed("compressed ARW strips do not cover the image");
      const std::uint64_t skip = k * w;  // both below 2^32
      if (s.byte_offset > UINT64_MAX - skip) return malformed("raw strip offset overflows");
      if (base::mul_sat(k + 1, w) > s.byte_count) return malformed("compressed ARW strip is shorter than its rows");
      if (!file.has(s.byte_offset + skip, w)) return malformed("compressed ARW data lies outside the file");
      rows.push_back(s.byte_offset + skip);
    }
  }
  if (rows.size() != h) return malformed("compressed ARW strips do not cover the image");

  sensor::Plane plane{std::vector<std::uint16_t>(static_cast<std::size_t>(w * h)), w, h, 1, 14};
  const std::uint64_t rows_per_band = w > kBandSamples ? 1 : std::min(kBandSamples / std::max<std::uint64_t>(w, 1), kMaxBandRows);
  par::chunks_mut(std::span<std::uint16_t>(plane.data), static_cast<std::size_t>(rows_per_band * w),
                  [&](std::size_t band, std::span<std::uint16_t> out) {
                    for (std::uint64_t r = 0; r < out.size() / w; ++r) {
                      const std::uint8_t* src = file.data.data() + rows[band * rows_per_band + r];
                      std::uint16_t* dst = out.data() + r * w;
                      for (std::uint64_t g = 0; g < w / kGroup; ++g) {
                        const auto a = decode_block(std::span<const std::uint8_t, 16>(src + g * kGroup, 16));
                        const auto b = decode_block(std::span<const std::uint8_t, 16>(src + g * kGroup + 16, 16));
                        for (std::size_t k = 0; k < 16; ++k) {
                          dst[g * kGroup + 2 * k] = (*curve)[a[k]];
                          dst[g * kGroup + 2 * k + 1] = (*curve)[b[k]];
                        }
                      }
                    }
                  });
  return plane;
}

}  // namespace quorvantis::raw::sony
