#pragma once
// The encode plan (what sample type and layout a format will store) and the
// fidelity warnings that tell, before saving, what the format loses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/codecs/format.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::fidelity {

namespace warning {
struct NotWritable {
  Format format;
  bool operator==(const NotWritable&) const = default;
};
struct DepthReduced {
  SampleType from;
  SampleType to;
  bool operator==(const DepthReduced&) const = default;
};
struct HdrClipped {
  bool operator==(const HdrClipped&) const = default;
};
struct AlphaDiscarded {
  bool operator==(const AlphaDiscarded&) const = default;
};
struct AlphaOnOff {
  bool operator==(const AlphaOnOff&) const = default;
};
struct CmykConverted {
  ChannelLayout to;
  bool operator==(const CmykConverted&) const = default;
};
struct Grayscale {
  bool operator==(const Grayscale&) const = default;
};
struct Palette {
  bool operator==(const Palette&) const = default;
};
struct Lossy {
  bool operator==(const Lossy&) const = default;
};
struct IccDropped {
  bool operator==(const IccDropped&) const = default;
};
struct ExifDropped {
  bool operator==(const ExifDropped&) const = default;
};
struct XmpDropped {
  bool operator==(const XmpDropped&) const = default;
};
struct DpiDropped {
  bool operator==(const DpiDropped&) const = default;
};
struct TextDropped {
  bool operator==(const TextDropped&) const = default;
};
struct MetadataTooLarge {
  std::uint64_t size;
  std::string_view name;  // "EXIF" or "XMP"
  bool operator==(const MetadataTooLarge&) const = default;
};
struct DimensionsTooLarge {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const DimensionsTooLarge&) const = default;
};
}  // namespace warning

struct FidelityWarning {
  using Value =
      std::variant<warning::NotWritable, warning::DepthReduced, warning::HdrClipped, warning::AlphaDiscarded,
                   warning::AlphaOnOff, warning::CmykConverted, warning::Grayscale, warning::Palette, warning::Lossy,
                   warning::IccDropped, warning::ExifDropped, warning::XmpDropped, warning::DpiDropped,
                   warning::TextDropped, warning::MetadataTooLarge, warning::DimensionsTooLarge>;
  Value value;

  // "16-bit float will be reduced to 8-bit", "lossy compression".
  std::string text() const;
  bool operator==(const FidelityWarning&) const = default;
};

// Largest width and height a format writes, where it has a limit.
std::optional<std::uint32_t> size_limit(Format format);

// The sample type and layout a file of this format will store.
std::pair<SampleType, ChannelLayout> plan(SampleType sample, ChannelLayout layout, Format format);

// What saving the image in the format with these options loses, in order.
std::vector<FidelityWarning> fidelity_warnings_with(const Image& image, Format format, const EncodeOptions& options);

}  // namespace quorvantis::codecs::fidelity
