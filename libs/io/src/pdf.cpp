// The one-page PDF: the flattened document as one 8-bit RGB image at its
// print size, written object by object.

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/io/flat.h"
#include "quorvantis/io/pixels.h"

namespace quorvantis::io::flat {
namespace {

constexpr int kZlibLevel = 6;
constexpr std::size_t kPiece = 1 << 20;
constexpr std::size_t kWindow = 32768;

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

IoError zlib_error(int rc) { return IoError::unsupported(fmt::format("PDF: {}", zError(rc))); }

// One piece of the stream: raw deflate primed with the 32 KiB before it,
// ending on a byte boundary (or the final block for the last piece).
std::expected<std::vector<std::uint8_t>, int> deflate_piece(std::span<const std::uint8_t> data,
                                                            const pixels::Range& piece, bool last) {
  z_stream z{};
  if (int rc = deflateInit2(&z, kZlibLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); rc != Z_OK)
    return std::unexpected(rc);
  const std::size_t primed = std::min<std::size_t>(piece.begin, kWindow);
  if (primed > 0) deflateSetDictionary(&z, data.data() + piece.begin - primed, static_cast<uInt>(primed));
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(piece.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data() + piece.begin);
  z.avail_in = static_cast<uInt>(piece.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const std::size_t written = z.total_out;
  deflateEnd(&z);
  if (rc != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) return std::unexpected(rc == Z_OK ? Z_BUF_ERROR : rc);
  out.resize(written);
  return out;
}

// One zlib stream (header, deflate at level 6, Adler-32) made of pieces of
// a fixed size compressed on the pool; the bytes do not depend on the
// number of threads.
std::expected<std::vector<std::uint8_t>, IoError> zlib_compress(std::span<const std::uint8_t> data) {
  std::vector<pixels::Range> pieces;
  for (std::size_t at = 0; at < data.size() || pieces.empty(); at += kPiece)
    pieces.push_back(pixels::Range{at, std::min(data.size(), at + kPiece)});
  auto parts = pixels::par_map(pieces, [&](const pixels::Range& piece) {
    return deflate_piece(data, piece, piece.end == data.size());
  });
  std::vector<std::uint8_t> out{0x78, 0x9C};
  for (const auto& part : parts) {
    if (!part) return std::unexpected(zlib_error(part.error()));
    out.insert(out.end(), part->begin(), part->end());
  }
  uLong adler = adler32(0, nullptr, 0);
  for (std::size_t at = 0; at < data.size(); at += kPiece)
    adler = adler32(adler, data.data() + at, static_cast<uInt>(std::min(kPiece, data.size() - at)));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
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
