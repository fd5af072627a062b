#pragma once
// The flat image formats the codecs know: recognising them from content or
// from a file name, and what each can store when saving.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quorvantis/codecs/image_types.h"

namespace quorvantis::codecs {

enum class Format : std::uint8_t { Png, Jpeg, Tiff, WebP, Gif, Bmp, Tga, Ico, Pnm, Qoi, OpenExr, Hdr, Avif, Heif };
inline constexpr std::array<std::string_view, 14> kFormatNames{"Png", "Jpeg", "Tiff", "WebP",    "Gif", "Bmp",  "Tga",
                                                               "Ico", "Pnm",  "Qoi",  "OpenExr", "Hdr", "Avif", "Heif"};
constexpr std::span<const std::string_view> enum_names(Format) { return kFormatNames; }

// Variant name, as errors print it: "Png", "OpenExr".
constexpr std::string_view variant_name(Format f) { return kFormatNames[static_cast<std::size_t>(f) % 14]; }

// Name shown to people in warnings: "PNG", "Netpbm", "Radiance HDR".
constexpr std::string_view display_name(Format f) {
  constexpr std::array<std::string_view, 14> names{"PNG", "JPEG",   "TIFF", "WebP",    "GIF",          "BMP",  "TGA",
                                                   "ICO", "Netpbm", "QOI",  "OpenEXR", "Radiance HDR", "AVIF", "HEIF"};
  return names[static_cast<std::size_t>(f) % 14];
}

struct FormatCaps {
  std::span<const SampleType> samples;  // preference order
  std::span<const ChannelLayout> layouts;
  bool can_decode = false;
  bool can_encode = false;
  bool alpha = false;
  bool icc = false;
  bool exif = false;
  bool xmp = false;
  bool resolution = false;
  bool text = false;
  bool animation = false;
  bool lossy = false;
};

// The format recognised from the first bytes (and, for TGA, the last 18).
std::optional<Format> detect(std::span<const std::uint8_t> bytes);

// Brand tests on an ISO base media `ftyp` box at the start of the buffer.
bool is_avif_ftyp(std::span<const std::uint8_t> bytes);
bool is_heif_ftyp(std::span<const std::uint8_t> bytes);

// The format named by a file name, path or bare extension.
std::optional<Format> from_extension(std::string_view name);

FormatCaps caps(Format f);

}  // namespace quorvantis::codecs
