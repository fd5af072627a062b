#include "quorvantis/raw/rw2.h"

#include <algorithm>
#include <fmt/format.h>

#include "quorvantis/raw/par.h"

namespace quorvantis::raw::rw2 {
namespace {

__extension__ using U128 = unsigned __int128;

constexpr std::uint16_t kRawFormat = 0x002D;
constexpr std::uint16_t kSensorWidth = 0x0002, kSensorHeight = 0x0003;
constexpr std::uint16_t kBits = 0x000A;
constexpr std::uint16_t kPattern = 0x0009;
constexpr std::uint16_t kDataOffset = 0x0118;
constexpr std::uint16_t kBlack[3] = {0x001C, 0x001D, 0x001E};
constexpr std::uint16_t kWhite[3] = {0x000E, 0x000F, 0x0010};
constexpr std::uint16_t kBalance[3] = {0x0024, 0x0025, 0x0026};
constexpr std::uint16_t kLeft = 0x0005, kTop = 0x0004, kRight = 0x0007, kBottom = 0x0006;
constexpr std::uint64_t kSection = 0x4000;
constexpr std::uint64_t kBlock = 16;
constexpr std::uint64_t kBandSamples = 65536;
constexpr std::uint64_t kMaxBandRows = 256;
constexpr const char* kPatterns[] = {"RGGB", "GRBG", "GBRG", "BGGR"};

std::uint64_t le64(std::span<const std::uint8_t> data, std::uint64_t pos) {
  if (pos > data.size() || data.size() - pos < 8) return 0;
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | data[static_cast<std::size_t>(pos) + static_cast<std::size_t>(i)];
  return v;
}

}  // namespace

std::array<std::uint64_t, 2> block_words(std::span<const std::uint8_t> data, std::uint64_t f) {
  const std::uint64_t base = f & ~(kSection - 1);
  return {le64(data, base + ((f + 0x1FF8) & (kSection - 1))), le64(data, base + ((f & (kSection - 1)) ^ 0x2000))};
}

std::uint16_t block_pixel(const std::array<std::uint64_t, 2>& w, std::uint32_t k, std::uint32_t bits) {
  const U128 v = (static_cast<U128>(w[1]) << 64) | w[0];
  return static_cast<std::uint16_t>((v >> (k * bits)) & ((1u << bits) - 1));
}

Result<sensor::Sensor> decode(const tiff::Tiff& tiff, const Limits& limits) {
  const auto ifd0 = tiff.ifd_at(tiff.first_ifd);
  if (!ifd0) return std::unexpected(RawError::malformed("RW2 has no IFD0"));
  const auto& e = ifd0->entries;
  const auto u = [&](std::uint16_t tag) { return tiff.tag_uint(e, tag); };

  const auto format = u(kRawFormat);
  if (format != 5u)
    return std::unexpected(RawError::unsupported(fmt::format(
        "Panasonic RW2 raw format {} (vendor-compressed) is not decoded yet", format ? std::to_string(*format) : "unknown")));
  const auto width = u(kSensorWidth);
  if (!width) return std::unexpected(RawError::malformed("RW2 has no sensor width"));
  const auto height = u(kSensorHeight);
  if (!height) return std::unexpected(RawError::malformed("RW2 has no sensor height"));
  const std::uint32_t bits = u(kBits).value_or(12);
  if (bits != 12 && bits != 14)
    return std::unexpected(RawError::unsupported(fmt::format("Panasonic RW2 with {}-bit samples", bits)));
  const std::uint64_t per_block = bits == 12 ? 10 : 9;
  const std::uint64_t w = *width, h = *height;
  if (w % per_block != 0)
    return std::unexpected(RawError::unsupported(
        fmt::format("Panasonic RW2 {} pixels wide (not whole {}-pixel blocks)", w, per_block)));
  if (auto ok = limits.check(w, h, 2); !ok) return std::unexpected(ok.error());
  if (auto ok = check_memory(w * h * 2); !ok) return std::unexpected(ok.error());

  const auto code = u(kPattern);
  if (!code || *code < 1 || *code > 4)
    return std::unexpected(RawError::unsupported("Panasonic RW2 without a CFA pattern"));
  auto cfa = sensor::Cfa::bayer(kPatterns[*code - 1]);
  if (!cfa) return std::unexpected(RawError::malformed("bad CFA"));

  auto offset = u(kDataOffset);
  if (!offset) offset = u(tiff::tag::StripOffsets);
  if (!offset) return std::unexpected(RawError::malformed("RW2 has no raw data offset"));
  if (*offset > tiff.data.size()) return std::unexpected(RawError::malformed("RW2 raw data lies outside the file"));
  const std::uint64_t available = tiff.data.size() - *offset;
  const std::uint64_t row_bytes = w / per_block * kBlock;
  const std::uint64_t needed = row_bytes * h;  // w, h < 2^32 and row_bytes <= 2w: no overflow
  if (available < (needed > kSection ? needed - kSection : 0))
    return std::unexpected(RawError::malformed("RW2 raw data is truncated"));

  sensor::Sensor s;
  s.kind = RawKind::Rw2;
  s.width = w;
  s.height = h;
  s.samples = 1;
  s.data.assign(static_cast<std::size_t>(w * h), 0);
  const auto data = tiff.data.subspan(static_cast<std::size_t>(*offset));
  const std::uint64_t rows_per_band = w > kBandSamples ? 1 : std::min(kBandSamples / std::max<std::uint64_t>(w, 1), kMaxBandRows);
  par::chunks_mut(std::span<std::uint16_t>(s.data), static_cast<std::size_t>(rows_per_band * w),
                  [&](std::size_t band, std::span<std::uint16_t> out) {
                    const std::uint64_t first = band * rows_per_band;
                    for (std::uint64_t r = 0; r < out.size() / w; ++r) {
                      std::uint16_t* row = out.data() + r * w;
                      for (std::uint64_t b = 0; b < w / per_block; ++b) {
                        const auto words = block_words(data, (first + r) * row_bytes + kBlock * b);
                        for (std::uint32_t k = 0; k < per_block; ++k) row[b * per_block + k] = block_pixel(words, k, bits);
                      }
                    }
                  });

  s.cfa = *cfa;
  const auto rb = u(kBlack[0]), gb = u(kBlack[1]), bb = u(kBlack[2]);
  if (rb && gb && bb) {
    const float levels[3] = {static_cast<float>(*rb), static_cast<float>(*gb), static_cast<float>(*bb)};
    const auto phase = cfa->phase(0, 0);
    s.black = sensor::BlackLevels{{}, {}, {}, 2, 2};
    for (std::uint8_t c : phase) s.black.values.push_back(levels[std::min<std::uint8_t>(c, 2)]);
  } else {
    s.warnings.emplace_back("RW2: black level not recorded; assumed 0");
    s.black = sensor::BlackLevels::uniform(0);
  }
  const std::uint32_t full = (1u << bits) - 1;
  for (int c = 0; c < 3; ++c) {
    const auto v = u(kWhite[c]);
    s.white[c] = static_cast<float>(v && *v > 0 && *v <= full ? *v : full);
  }
  const auto br = u(kBalance[0]), bg = u(kBalance[1]), bbl = u(kBalance[2]);
  if (br && bg && bbl && *bg > 0) {
    const double red = double(*br) / *bg, blue = double(*bbl) / *bg;
    if (red >= 0.25 && red < 8 && blue >= 0.25 && blue < 8) s.color.as_shot_multipliers = color::Vec3{red, 1.0, blue};
  }
  s.active = {0, 0, w, h};
  s.crop = s.active;
  const auto l = u(kLeft), t = u(kTop), r = u(kRight), bo = u(kBottom);
  if (l && t && r && bo && *r > *l && *bo > *t) {
    const std::uint64_t cw = std::min<std::uint64_t>(*r, w) > *l ? std::min<std::uint64_t>(*r, w) - *l : 0;
    const std::uint64_t ch = std::min<std::uint64_t>(*bo, h) > *t ? std::min<std::uint64_t>(*bo, h) - *t : 0;
    if (cw > 0 && ch > 0) s.crop = {*l, *t, cw, ch};
  }
  s.make = tiff.tag_ascii(e, tiff::tag::Make);
  s.model = tiff.tag_ascii(e, tiff::tag::Model);
  const auto orientation = u(tiff::tag::Orientation);
  s.orientation = orientation && *orientation >= 1 && *orientation <= 8 ? static_cast<std::uint16_t>(*orientation) : 1;
  return s;
}

}  // namespace quorvantis::raw::rw2
