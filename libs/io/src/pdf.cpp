// The one-page PDF: the flattened document as one 8-bit RGB image at its
// print size, written object by object.

#include <fmt/format.h>
#include <zlib.h>

#include <cmath>
#include <string_view>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/io/flat.h"

namespace quorvantis::io::flat {
namespace {

constexpr int kZlibLevel = 6;

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Appends the object with the next number and records where it starts.
void write_object(std::vector<std::uint64_t>& offsets, std::vector<std::uint8_t>& out, std::string_view body,
                  std::span<const std::uint8_t> stream = {}, std::string_view tail = {}) {
  offsets.push_back(out.size());
  append(out, fmt::format("{} 0 obj\n", offsets.size()));
  append(out, body);
  out.insert(out.end(), stream.begin(), stream.end());
  append(out, tail);
  append(out, "\nendobj\n");
}

std::expected<std::vector<std::uint8_t>, IoError> zlib_compress(std::span<const std::uint8_t> data) {
  z_stream z{};
  if (int rc = deflateInit(&z, kZlibLevel); rc != Z_OK)
    return std::unexpected(IoError::unsupported(fmt::format("PDF: {}", zError(rc))));
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const std::size_t written = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::unexpected(IoError::unsupported(fmt::format("PDF: {}", zError(rc))));
  out.resize(written);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, IoError> pdf_from_rgb8(std::span<const std::uint8_t> rgb,
                                                                std::uint32_t width, std::uint32_t height,
                                                                float resolution) {
  if (rgb.size() > UINT32_MAX) return std::unexpected(IoError::unsupported("image too large"));
  auto compressed = zlib_compress(rgb);
  if (!compressed) return std::unexpected(std::move(compressed.error()));
  const double scale = std::isfinite(resolution) && resolution > 0.0f ? 72.0 / double(resolution) : 1.0;
  const std::string w = fmt::format("{:.3f}", double(width) * scale);
  const std::string h = fmt::format("{:.3f}", double(height) * scale);

  std::vector<std::uint8_t> out;
  out.reserve(compressed->size() + 1024);
  append(out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  std::vector<std::uint64_t> offsets;
  write_object(offsets, out, "<< /Type /Catalog /Pages 2 0 R >>");
  write_object(offsets, out, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  write_object(offsets, out,
               fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /XObject << /Im0 5 0 R "
                           ">> >> /Contents 4 0 R >>",
                           w, h));
  const std::string content = fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", w, h);
  write_object(offsets, out, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  write_object(offsets, out,
               fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 /Filter /FlateDecode /Length {} >>\nstream\n",
                           width, height, compressed->size()),
               *compressed, "\nendstream");
  write_object(offsets, out, "<< /Producer (Ambrelune) >>");

  const std::size_t xref = out.size();
  const std::size_t n = offsets.size();
  append(out, fmt::format("xref\n0 {}\n0000000000 65535 f \n", n + 1));
  for (std::uint64_t at : offsets) append(out, fmt::format("{:010} 00000 n \n", at));
  append(out, fmt::format("trailer\n<< /Size {} /Root 1 0 R /Info {} 0 R >>\nstartxref\n{}\n%%EOF\n", n + 1, n, xref));
  return out;
}

std::expected<ExportResult, IoError> export_pdf(const doc::Document& document, const InterruptHooks& hooks) {
  std::vector<std::string> warnings{"PDF: the image is flattened over white (layers are not kept)"};
  auto image = document_to_image(document, warnings, hooks);
  if (!image) return std::unexpected(std::move(image.error()));
  if (codecs::has_alpha(image->layout)) {
    auto matted = matte_over_white(*image);
    if (!matted) return std::unexpected(std::move(matted.error()));
    *image = std::move(*matted);
  }
  if (codecs::family(image->layout) == codecs::ColorFamily::Cmyk) {
    auto rgb = cmyk_image_to_srgb(*image);
    if (!rgb) return std::unexpected(std::move(rgb.error()));
    *image = std::move(*rgb);
    warnings.emplace_back("PDF: CMYK converted to sRGB through the document's colour profile");
    if (codecs::family(image->layout) == codecs::ColorFamily::Cmyk)
      return std::unexpected(
          IoError::unsupported("PDF export needs an RGB, CMYK or Grayscale document (Image \u203a Mode)"));
  }
  if (codecs::family(image->layout) == codecs::ColorFamily::Rgb) {
    auto srgb = convert_rgb(*image, *cms::builtin::profile(cms::builtin::Builtin::Srgb), cms::Intent::Perceptual,
                            true, image->sample);
    if (!srgb) return std::unexpected(std::move(srgb.error()));
    if (*srgb) *image = std::move(**srgb);
  }
  if (image->layout != codecs::ChannelLayout::Rgb || image->sample != codecs::SampleType::U8)
    *image = image->convert(codecs::ChannelLayout::Rgb, codecs::SampleType::U8);
  if (image->width == 0 || image->height == 0)
    return std::unexpected(IoError::unsupported("PDF export needs a non-empty canvas"));
  auto bytes = pdf_from_rgb8(image->data, image->width, image->height, document.resolution_dpi);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return ExportResult{std::move(*bytes), std::move(warnings)};
}

}  // namespace quorvantis::io::flat
