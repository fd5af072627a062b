// TIFF files: the first page, and with PSD layer data in tag 37724 the
// layered document rebuilt by the PSD import.

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "quorvantis/base/par.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/tiff.h"
#include "quorvantis/io/flat.h"

namespace quorvantis::io::flat {
namespace {

using codecs::ChannelLayout;
using codecs::SampleType;

constexpr std::uint16_t kIccResource = 1039;
constexpr std::uint16_t kResolutionResource = 1005;
constexpr std::uint16_t kXmpResource = 1060;
constexpr std::uint16_t kExifResource = 1058;

void put_be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_be16(out, static_cast<std::uint16_t>(v >> 16));
  put_be16(out, static_cast<std::uint16_t>(v));
}

// 16.16 fixed point, halves away from zero, clamped to the 32-bit range.
std::uint32_t fixed_16_16(float v) {
  const double scaled = std::round(double(v) * 65536.0);
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 4'294'967'295.0) return 4'294'967'295u;
  return static_cast<std::uint32_t>(scaled);
}

// Resource 1005: each direction as 16.16 pixels per inch, shown in inches.
std::vector<std::uint8_t> resolution_resource(float horizontal, float vertical) {
  std::vector<std::uint8_t> out;
  for (float v : {horizontal, vertical}) {
    put_be32(out, fixed_16_16(v));
    put_be16(out, 1);
    put_be16(out, 1);
  }
  return out;
}

psd::PsdMode psd_mode(ChannelLayout layout) {
  switch (codecs::family(layout)) {
    case codecs::ColorFamily::Gray:
      return psd::PsdMode::Grayscale;
    case codecs::ColorFamily::Rgb:
      return psd::PsdMode::Rgb;
    case codecs::ColorFamily::Cmyk:
      return psd::PsdMode::Cmyk;
  }
  return psd::PsdMode::Rgb;
}

// One plane per channel, big-endian, CMYK inks inverted as PSD stores them.
std::expected<std::vector<std::uint8_t>, IoError> composite_planes(const codecs::Image& page) {
  const std::uint64_t channels = codecs::channels(page.layout);
  const std::uint64_t b = codecs::bytes(page.sample);
  const std::uint64_t pixels = std::uint64_t{page.width} * page.height;
  auto planes = try_buffer(image_bytes(page.width, page.height, channels, b));
  if (!planes) return planes;
  planes->resize(pixels * channels * b);
  const std::uint64_t inks = codecs::family(page.layout) == codecs::ColorFamily::Cmyk ? 4 : 0;
  const std::uint8_t* src = page.data.data();
  std::uint8_t* dst = planes->data();
  base::par::for_each_range(pixels, 65'536, [&](std::size_t begin, std::size_t end) {
    for (std::uint64_t c = 0; c < channels; ++c) {
      const bool invert = c < inks;
      std::uint8_t* plane = dst + c * pixels * b;
      for (std::size_t i = begin; i < end; ++i) {
        const std::uint8_t* s = src + (i * channels + c) * b;
        std::uint8_t* d = plane + i * b;
        switch (page.sample) {
          case SampleType::U8:
            d[0] = invert ? static_cast<std::uint8_t>(255 - s[0]) : s[0];
            break;
          case SampleType::U16: {
            std::uint16_t v = static_cast<std::uint16_t>(s[0] | s[1] << 8);
            if (invert) v = static_cast<std::uint16_t>(65535 - v);
            d[0] = static_cast<std::uint8_t>(v >> 8);
            d[1] = static_cast<std::uint8_t>(v);
            break;
          }
          case SampleType::F16:
          case SampleType::F32: {
            float v;
            std::memcpy(&v, s, 4);
            if (invert) v = 1.0f - v;
            const auto bits = std::bit_cast<std::uint32_t>(v);
            d[0] = static_cast<std::uint8_t>(bits >> 24);
            d[1] = static_cast<std::uint8_t>(bits >> 16);
            d[2] = static_cast<std::uint8_t>(bits >> 8);
            d[3] = static_cast<std::uint8_t>(bits);
            break;
          }
        }
      }
    }
  });
  return planes;
}

std::uint16_t psd_depth(SampleType sample) {
  switch (sample) {
    case SampleType::U8:
      return 8;
    case SampleType::U16:
      return 16;
    case SampleType::F16:
    case SampleType::F32:
      return 32;
  }
  return 8;
}

}  // namespace

std::expected<ImportResult, IoError> import_tiff_page(std::string_view name, std::span<const std::uint8_t> bytes,
                                                      const psd::Library& library) {
  codecs::DecodeOptions options;
  options.keep_orientation = true;
  const auto format = codecs::detect(bytes);
  if (!format) return std::unexpected(IoError::codec(codecs::CodecError::unrecognized()));
  auto decoded = codecs::decode_as_with(bytes, *format, options);
  if (!decoded) return std::unexpected(IoError::codec(std::move(decoded.error())));
  return tiff_page_to_document(name, std::move(*decoded), codecs::tiff::orientation(bytes), library);
}

std::expected<ImportResult, IoError> tiff_page_to_document(std::string_view name, codecs::Image page,
                                                           std::uint16_t orientation, const psd::Library& library) {
  const auto& layer_data = page.metadata.image_source_data;
  if (!layer_data || layer_data->empty()) {
    auto upright = std::move(page).oriented(orientation);
    if (!upright) return std::unexpected(IoError::codec(std::move(upright.error())));
    return image_to_document(name, *upright);
  }

  std::expected<ImportResult, IoError> result;
  auto source = library.source_data_from_bytes(*layer_data);
  if (!source) {
    result = image_to_document(name, page);
    if (!result) return result;
    result->warnings.push_back(
        fmt::format("the PSD layer data could not be read ({}); opened flattened", source.error().text()));
  } else {
    std::vector<std::string> warnings;
    for (const std::string& note : source->notes) warnings.push_back(fmt::format("layer data: {}", note));

    std::vector<psd::ImageResource> resources;
    if (page.metadata.image_resources && !page.metadata.image_resources->empty()) {
      auto read = library.resources_from_bytes(*page.metadata.image_resources);
      if (read) {
        resources = std::move(read->value);
        for (const std::string& note : read->notes) warnings.push_back(fmt::format("image resources: {}", note));
      } else {
        warnings.push_back(fmt::format("the PSD image resources could not be read: {}", read.error().text()));
      }
    }
    using Bytes = std::span<const std::uint8_t>;
    psd::set_resource(resources, kIccResource, page.icc ? std::optional<Bytes>(*page.icc) : std::nullopt);
    if (page.metadata.dpi && page.metadata.dpi->first > 0.0f) {
      const std::vector<std::uint8_t> res = resolution_resource(page.metadata.dpi->first, page.metadata.dpi->second);
      psd::set_resource(resources, kResolutionResource, Bytes(res));
    }
    if (page.metadata.xmp) psd::set_resource(resources, kXmpResource, Bytes(*page.metadata.xmp));
    if (page.metadata.exif) psd::set_resource(resources, kExifResource, Bytes(*page.metadata.exif));

    if (page.sample == SampleType::F16) {
      warnings.emplace_back("16-bit float samples are stored as 32-bit float");
      page = page.convert(page.layout, SampleType::F32);
    }
    auto planes = composite_planes(page);
    if (!planes) return std::unexpected(std::move(planes.error()));

    psd::PsdFile file;
    file.header = psd::Header{static_cast<std::uint16_t>(codecs::channels(page.layout)), page.height, page.width,
                              psd_depth(page.sample), psd_mode(page.layout), false};
    file.resources = std::move(resources);
    file.layer_info = std::move(source->value.layer_info);
    file.global_mask = std::move(source->value.global_mask);
    file.global_blocks = std::move(source->value.global_blocks);
    file.layer_key = source->value.layer_key;
    file.block_signature = source->value.block_signature;
    file.image_data = psd::ImageData{static_cast<std::uint16_t>(psd::Compression::Raw), std::move(*planes)};

    // Without a cancel request the conversion cannot fail.
    auto converted = library.psd_to_document_with(file, raster::interrupt::default_hooks());
    if (!converted) return std::unexpected(IoError::cancelled());
    for (std::string& w : converted->warnings) warnings.push_back(std::move(w));
    doc::Document& document = converted->document;
    document.name = std::string(name);
    if (!document.icc_profile && page.icc)
      document.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(*page.icc);
    document.metadata.text = page.metadata.text;
    result = ImportResult{std::move(document), std::move(warnings), false, false};
  }
  if (orientation != 1)
    result->warnings.emplace_back("the TIFF's orientation tag was ignored so the layers stay aligned with the image");
  return result;
}

}  // namespace quorvantis::io::flat
