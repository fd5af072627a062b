#include "quorvantis/codecs/encode.h"

#include <fmt/format.h>

#include "quorvantis/codecs/exr.h"
#include "quorvantis/codecs/fidelity.h"
#include "quorvantis/codecs/gif_bmp_tga_ico_qoi_hdr.h"
#include "quorvantis/codecs/jpeg.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/codecs/pnm.h"
#include "quorvantis/codecs/tiff.h"
#include "quorvantis/codecs/webp.h"

namespace quorvantis::codecs {
namespace {

// The six buffer kinds of the general route.
bool general_buffer_kind(ChannelLayout layout, SampleType sample) {
  if (sample == SampleType::U8) return layout != ChannelLayout::Cmyk && layout != ChannelLayout::CmykA;
  if (sample == SampleType::F32) return layout == ChannelLayout::Rgb || layout == ChannelLayout::Rgba;
  return false;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, Format format,
                                                            const EncodeOptions& options) {
  if (format == Format::Avif || format == Format::Heif)
    return std::unexpected(CodecError::unsupported(format, "encoding is not available in this build"));
  if (image.width == 0 || image.height == 0)
    return std::unexpected(CodecError::invalid_image("cannot encode an empty image"));
  if (auto limit = fidelity::size_limit(format); limit && (image.width > *limit || image.height > *limit))
    return std::unexpected(CodecError::encode(format, fmt::format("dimensions exceed {}x{}", *limit, *limit)));
  const auto [sample, layout] = fidelity::plan(image.sample, image.layout, format);

  switch (format) {
    case Format::Png:
      return png::encode(image, sample, layout, options);
    case Format::Jpeg:
      return jpeg::encode(image, sample, layout, options);
    case Format::Tiff:
      return tiff::encode(image, sample, layout, options);
    case Format::WebP:
      return webp::encode(image, sample, layout, options);
    case Format::Pnm:
      return pnm::encode(image, sample, layout);
    case Format::OpenExr:
      return exr::encode(image, sample, layout, options.exr_compression);
    case Format::Gif:
    case Format::Bmp:
    case Format::Tga:
    case Format::Ico:
    case Format::Qoi:
    case Format::Hdr:
      break;
    case Format::Avif:
    case Format::Heif:
      return std::unexpected(CodecError::unsupported(format, "encoding is not available in this build"));
  }

  std::optional<Image> converted;
  if (image.layout != layout || image.sample != sample) converted = image.convert(layout, sample);
  const Image& ready = converted ? *converted : image;
  if (!general_buffer_kind(ready.layout, ready.sample))
    return std::unexpected(
        CodecError::invalid_image(fmt::format("the general image library has no buffer kind for {} {}",
                                              variant_name(ready.layout), variant_name(ready.sample))));
  if (ready.data.size() < ready.sample_count() * bytes(ready.sample))
    return std::unexpected(CodecError::invalid_image("buffer size mismatch"));
  return gif_bmp_tga_ico_qoi_hdr::encode(ready, format);
}

}  // namespace quorvantis::codecs
