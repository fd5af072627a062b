#pragma once
// Colour modes, sample types and pixel formats: how every stored pixel is
// laid out and how its samples are encoded.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <tuple>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/record.h"

namespace quorvantis::color {

using base::field;

enum class ColorMode : std::uint8_t { Bitmap, Grayscale, Indexed, Rgb, Cmyk, Lab, Multichannel, Duotone };
inline constexpr std::array<std::string_view, 8> kColorModeNames{"Bitmap", "Grayscale", "Indexed",      "Rgb",
                                                                 "Cmyk",   "Lab",       "Multichannel", "Duotone"};
constexpr std::span<const std::string_view> enum_names(ColorMode) { return kColorModeNames; }

// Colour channels of a mode: 1, 1, 3, 3, 4, 3, 3, 1.
constexpr std::uint32_t channels(ColorMode m) {
  constexpr std::uint8_t table[] = {1, 1, 3, 3, 4, 3, 3, 1};
  return table[static_cast<std::size_t>(m) & 7];
}

enum class SampleType : std::uint8_t { U8, U16, F32 };
inline constexpr std::array<std::string_view, 3> kSampleTypeNames{"U8", "U16", "F32"};
constexpr std::span<const std::string_view> enum_names(SampleType) { return kSampleTypeNames; }

constexpr std::uint32_t bytes(SampleType s) {
  constexpr std::uint8_t table[] = {1, 2, 4};
  return table[static_cast<std::size_t>(s) % 3];
}

struct PixelFormat {
  ColorMode mode = ColorMode::Rgb;
  SampleType sample = SampleType::U8;
  bool alpha = false;

  // Samples per pixel: the mode's colour channels plus one for alpha.
  constexpr std::uint32_t channels() const { return color::channels(mode) + (alpha ? 1u : 0u); }
  constexpr std::uint32_t pixel_bytes() const { return channels() * color::bytes(sample); }

  bool operator==(const PixelFormat&) const = default;

  static constexpr std::string_view type_name = "PixelFormat";
  static constexpr auto fields() {
    return std::tuple{field("mode", &PixelFormat::mode), field("sample", &PixelFormat::sample),
                      field("alpha", &PixelFormat::alpha)};
  }
};

// Reads one sample at byte pointer p without bounds checks (hot loops that
// checked their extents up front).
inline float load_sample(const std::uint8_t* p, SampleType s) {
  switch (s) {
    case SampleType::U8: return static_cast<float>(p[0]) / 255.0f;
    case SampleType::U16: return static_cast<float>(std::uint16_t(p[0] | (p[1] << 8))) / 65535.0f;
    case SampleType::F32: {
      std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                           std::uint32_t(p[3]) << 24;
      return std::bit_cast<float>(bits);
    }
  }
  return 0.0f;
}

// Decodes sample `index` (counted in samples) of a block to a float: U8 / 255,
// U16 little-endian / 65535, F32 bit for bit. The sample must lie in the block.
inline float read_sample(std::span<const std::uint8_t> block, SampleType s, std::size_t index) {
  std::size_t b = bytes(s);
  base::require(index < block.size() / b, "sample outside the block");
  return load_sample(block.data() + index * b, s);
}

// Sample encoding: clamp to 0..1, scale, add 0.5, truncate; NaN gives 0.
inline std::uint8_t encode_u8(float v) {
  if (!(v == v)) return 0;
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  float s = v * 255.0f + 0.5f;
  if (s > 255.0f) s = 255.0f;
  return static_cast<std::uint8_t>(s);
}
inline std::uint16_t encode_u16(float v) {
  if (!(v == v)) return 0;
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  float s = v * 65535.0f + 0.5f;
  if (s > 65535.0f) s = 65535.0f;
  return static_cast<std::uint16_t>(s);
}

// Writes one encoded sample at byte pointer p (little-endian; F32 bit for bit).
inline void store_sample(std::uint8_t* p, SampleType s, float v) {
  switch (s) {
    case SampleType::U8: p[0] = encode_u8(v); break;
    case SampleType::U16: {
      std::uint16_t u = encode_u16(v);
      p[0] = static_cast<std::uint8_t>(u);
      p[1] = static_cast<std::uint8_t>(u >> 8);
      break;
    }
    case SampleType::F32: {
      std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
      p[0] = static_cast<std::uint8_t>(bits);
      p[1] = static_cast<std::uint8_t>(bits >> 8);
      p[2] = static_cast<std::uint8_t>(bits >> 16);
      p[3] = static_cast<std::uint8_t>(bits >> 24);
      break;
    }
  }
}

}  // namespace quorvantis::color
