#include <fmt/format.h>

#include <cstring>

#include "quorvantis/codecs/pnm.h"

namespace quorvantis::codecs::pnm {

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& source, SampleType sample,
                                                            ChannelLayout layout) {
  std::optional<Image> converted;
  if (source.sample != sample || source.layout != layout) converted = source.convert(layout, sample);
  const Image& image = converted ? *converted : source;
  auto fail = [](std::string m) { return std::unexpected(CodecError::encode(Format::Pnm, std::move(m))); };
  if (image.sample == SampleType::F16) return fail(fmt::format("unsupported sample {}", variant_name(image.sample)));
  std::string header;
  if (image.sample == SampleType::F32) {
    if (image.layout != ChannelLayout::Gray && image.layout != ChannelLayout::Rgb)
      return fail(fmt::format("PFM cannot store {}", variant_name(image.layout)));
    header =
        fmt::format("{}\n{} {}\n-1.0\n", image.layout == ChannelLayout::Gray ? "Pf" : "PF", image.width, image.height);
  } else {
    unsigned maxval = image.sample == SampleType::U8 ? 255 : 65535;
    switch (image.layout) {
      case ChannelLayout::Gray:
      case ChannelLayout::Rgb:
        header = fmt::format("{}\n{} {}\n{}\n", image.layout == ChannelLayout::Gray ? "P5" : "P6", image.width,
                             image.height, maxval);
        break;
      default: {
        std::string_view tuple = image.layout == ChannelLayout::GrayA  ? "GRAYSCALE_ALPHA"
                                 : image.layout == ChannelLayout::Rgba ? "RGB_ALPHA"
                                 : image.layout == ChannelLayout::Cmyk ? "CMYK"
                                                                       : "CMYK_ALPHA";
        header = fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH {}\nMAXVAL {}\nTUPLTYPE {}\nENDHDR\n", image.width,
                             image.height, channels(image.layout), maxval, tuple);
      }
    }
  }
  std::vector<std::uint8_t> out(header.begin(), header.end());
  out.reserve(header.size() + image.data.size());
  if (image.sample == SampleType::U8) {
    out.insert(out.end(), image.data.begin(), image.data.end());
  } else if (image.sample == SampleType::U16) {
    for (std::size_t i = 0; i + 1 < image.data.size(); i += 2) {
      out.push_back(image.data[i + 1]);
      out.push_back(image.data[i]);
    }
  } else {
    // Rows bottom to top; samples are already little-endian floats.
    std::size_t row = std::size_t{image.width} * channels(image.layout) * 4;
    for (std::uint32_t y = image.height; y-- > 0;) {
      const std::uint8_t* r = image.data.data() + std::size_t{y} * row;
      out.insert(out.end(), r, r + row);
    }
  }
  return out;
}

}  // namespace quorvantis::codecs::pnm
