#include "quorvantis/codecs/decode.h"

#include "quorvantis/codecs/exr.h"
#include "quorvantis/codecs/gif_bmp_tga_ico_qoi_hdr.h"
#include "quorvantis/codecs/heif.h"
#include "quorvantis/codecs/jpeg.h"
#include "quorvantis/codecs/orientation.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/codecs/pnm.h"
#include "quorvantis/codecs/tiff.h"
#include "quorvantis/codecs/webp.h"

namespace quorvantis::codecs {

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes) { return decode_with(bytes, {}); }

std::expected<Image, CodecError> decode_with(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  auto format = detect(bytes);
  if (!format) return std::unexpected(CodecError::unrecognized());
  return decode_as_with(bytes, *format, options);
}

std::expected<Image, CodecError> decode_as_with(std::span<const std::uint8_t> bytes, Format format,
                                                const DecodeOptions& options) {
  std::expected<Image, CodecError> image;
  switch (format) {
    case Format::Png:
      image = png::decode(bytes, options);
      break;
    case Format::Jpeg:
      image = jpeg::decode(bytes, options);
      break;
    case Format::WebP:
      image = webp::decode(bytes, options);
      break;
    case Format::Gif:
    case Format::Bmp:
    case Format::Tga:
    case Format::Ico:
    case Format::Qoi:
    case Format::Hdr:
      image = gif_bmp_tga_ico_qoi_hdr::decode(bytes, format, options);
      break;
    case Format::Pnm:
      image = pnm::decode(bytes, options);
      break;
    case Format::Avif:
      return std::unexpected(CodecError::unsupported(Format::Avif, "decoding is not available for this format"));
    // No page index: a leading thumbnail is passed over for the full image,
    // and the orientation is read from that same page.
    case Format::Tiff:
      image = tiff::decode_page(bytes, std::nullopt, options.limits);
      if (!image) return image;
      return finish_decode(std::move(*image), tiff::orientation(bytes), options);
    case Format::OpenExr:
      image = exr::decode(bytes, options.limits);
      break;
    // The HEIF route has applied (or, keeping the orientation, left out)
    // the container's transforms: its EXIF must not turn the pixels again.
    case Format::Heif:
      image = heif::decode(bytes, options);
      if (!image) return image;
      return finish_decode(std::move(*image), 1, options);
  }
  if (!image) return image;
  std::uint16_t orientation = 1;
  if (image->metadata.exif) orientation = orientation::exif_orientation(*image->metadata.exif);
  return finish_decode(std::move(*image), orientation, options);
}

std::expected<Image, CodecError> finish_decode(Image image, std::uint16_t orientation, const DecodeOptions& options) {
  std::uint64_t bpp = image.pixel_bytes();
  if (auto ok = options.limits.check_bytes(image.width, image.height, bpp); !ok) return std::unexpected(ok.error());
  if (options.keep_orientation) return image;
  if (orientation >= 5 && orientation <= 8)
    if (auto ok = options.limits.check_bytes(image.height, image.width, bpp); !ok) return std::unexpected(ok.error());
  return std::move(image).oriented(orientation);
}

}  // namespace quorvantis::codecs
