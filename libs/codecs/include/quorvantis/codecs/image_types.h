#pragma once
// Channel layouts and sample types of decoded images. The codecs keep their
// own sample type (with half floats), distinct from the document's.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvantis::codecs {

enum class ChannelLayout : std::uint8_t { Gray, GrayA, Rgb, Rgba, Cmyk, CmykA };
inline constexpr std::array<std::string_view, 6> kChannelLayoutNames{"Gray", "GrayA", "Rgb", "Rgba", "Cmyk", "CmykA"};
constexpr std::span<const std::string_view> enum_names(ChannelLayout) { return kChannelLayoutNames; }
constexpr std::string_view variant_name(ChannelLayout l) {
  return kChannelLayoutNames[static_cast<std::size_t>(l) % 6];
}

enum class SampleType : std::uint8_t { U8, U16, F16, F32 };
inline constexpr std::array<std::string_view, 4> kSampleTypeNames{"U8", "U16", "F16", "F32"};
constexpr std::span<const std::string_view> enum_names(SampleType) { return kSampleTypeNames; }
constexpr std::string_view variant_name(SampleType s) { return kSampleTypeNames[static_cast<std::size_t>(s) % 4]; }

enum class ColorFamily : std::uint8_t { Gray, Rgb, Cmyk };

constexpr std::uint32_t channels(ChannelLayout l) {
  constexpr std::uint8_t table[] = {1, 2, 3, 4, 4, 5};
  return table[static_cast<std::size_t>(l) % 6];
}
constexpr bool has_alpha(ChannelLayout l) {
  return l == ChannelLayout::GrayA || l == ChannelLayout::Rgba || l == ChannelLayout::CmykA;
}
constexpr std::uint32_t color_channels(ChannelLayout l) { return channels(l) - (has_alpha(l) ? 1u : 0u); }
constexpr ColorFamily family(ChannelLayout l) {
  switch (l) {
    case ChannelLayout::Gray:
    case ChannelLayout::GrayA:
      return ColorFamily::Gray;
    case ChannelLayout::Rgb:
    case ChannelLayout::Rgba:
      return ColorFamily::Rgb;
    case ChannelLayout::Cmyk:
    case ChannelLayout::CmykA:
      return ColorFamily::Cmyk;
  }
  return ColorFamily::Rgb;
}

constexpr std::uint32_t bytes(SampleType s) {
  constexpr std::uint8_t table[] = {1, 2, 2, 4};
  return table[static_cast<std::size_t>(s) % 4];
}

}  // namespace quorvantis::codecs
