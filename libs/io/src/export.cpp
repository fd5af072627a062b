// The export dispatcher: the route from the name's extension, and the
// native bundle, PSD/PSB and layered-TIFF routes.

#include "quorvantis/io/export.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "quorvantis/base/par.h"
#include "quorvantis/codecs/format.h"
#include "quorvantis/compose/reduced.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/writer.h"
#include "quorvantis/format/options.h"
#include "quorvantis/io/flat.h"

namespace quorvantis::io {
namespace {

using codecs::ChannelLayout;
using codecs::SampleType;

constexpr std::uint16_t kIccResource = 1039;
constexpr std::uint16_t kXmpResource = 1060;
constexpr std::uint32_t kPsdSideLimit = 30'000;

IoError compose_error(const compose::Error& e) {
  if (const auto* shortage = std::get_if<base::MemoryShortage>(&e.cause)) return flat::out_of_memory(shortage->requested);
  return IoError::cancelled();
}

std::expected<format::Rgba8Image, IoError> preview(const doc::Document& document, std::uint32_t side,
                                                   const InterruptHooks& hooks) {
  auto buffer = compose::thumbnail_buffer(document, side, hooks);
  if (!buffer) return std::unexpected(compose_error(buffer.error()));
  compose::Rgba8Image rgba = buffer->to_rgba8();
  return format::Rgba8Image{std::move(rgba.bytes), rgba.width, rgba.height};
}

std::expected<format::SaveOptions, IoError> native_previews(const doc::Document& document,
                                                            const InterruptHooks& hooks) {
  auto thumbnail = preview(document, 256, hooks);
  if (!thumbnail) return std::unexpected(std::move(thumbnail.error()));
  auto composite = preview(document, 1024, hooks);
  if (!composite) return std::unexpected(std::move(composite.error()));
  return format::SaveOptions{std::move(*thumbnail), std::move(*composite)};
}

std::expected<ExportResult, IoError> export_native(const doc::Document& document, const InterruptHooks& hooks) {
  auto options = native_previews(document, hooks);
  if (!options) return std::unexpected(std::move(options.error()));
  auto bytes = format::save_to_bytes(document, *options);
  if (!bytes) return std::unexpected(IoError::native(std::move(bytes.error())));
  return ExportResult{std::move(*bytes), {}};
}

std::expected<ExportResult, IoError> export_psd(const doc::Document& document, bool psb, const psd::Library& library) {
  auto converted = library.document_to_psd_nested(document, psd::ExportOptions{psd::Compression::Rle, psb, true}, 0);
  if (!converted) return std::unexpected(IoError::psd(std::move(converted.error())));
  std::vector<std::string> warnings = std::move(converted->notes);
  if (!document.metadata.text.empty())
    warnings.emplace_back("free-form text metadata is not supported by PSD/PSB; it will be dropped");
  for (std::string& w : library.strip_foreign_order_blocks(converted->value)) warnings.push_back(std::move(w));
  if (auto ok = library.validate(converted->value.header); !ok) return std::unexpected(IoError::psd(ok.error()));
  auto bytes = library.to_bytes(converted->value);
  if (!bytes) return std::unexpected(IoError::psd(std::move(bytes.error())));
  return ExportResult{std::move(*bytes), std::move(warnings)};
}

// The merged planes (big-endian, one per channel) interleaved in native
// order, CMYK inks turned back from PSD's inverted form.
std::expected<std::vector<std::uint8_t>, IoError> interleave(const psd::ImageData& merged, std::uint64_t width,
                                                             std::uint64_t height, std::uint64_t channels,
                                                             std::uint64_t inks, SampleType sample) {
  const std::uint64_t b = codecs::bytes(sample);
  const auto size = flat::image_bytes(width, height, channels, b);
  if (!size || merged.data.size() < *size)
    return std::unexpected(IoError::unsupported("the merged image is shorter than its header says"));
  auto buffer = flat::try_buffer(size);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  std::vector<std::uint8_t> out = std::move(*buffer);
  out.resize(*size);
  const std::uint64_t pixels = width * height;
  const std::uint8_t* planes = merged.data.data();
  base::par::for_each_range(pixels, 65'536, [&](std::size_t begin, std::size_t end) {
    for (std::uint64_t c = 0; c < channels; ++c) {
      const bool invert = c < inks;
      const std::uint8_t* plane = planes + c * pixels * b;
      for (std::size_t i = begin; i < end; ++i) {
        const std::uint8_t* s = plane + i * b;
        std::uint8_t* d = out.data() + (i * channels + c) * b;
        switch (sample) {
          case SampleType::U8:
            d[0] = invert ? static_cast<std::uint8_t>(255 - s[0]) : s[0];
            break;
          case SampleType::U16: {
            auto v = static_cast<std::uint16_t>(s[0] << 8 | s[1]);
            if (invert) v = static_cast<std::uint16_t>(65535 - v);
            d[0] = static_cast<std::uint8_t>(v);
            d[1] = static_cast<std::uint8_t>(v >> 8);
            break;
          }
          case SampleType::F16:
          case SampleType::F32: {
            const std::uint32_t bits = std::uint32_t{s[0]} << 24 | std::uint32_t{s[1]} << 16 |
                                       std::uint32_t{s[2]} << 8 | s[3];
            float v = std::bit_cast<float>(bits);
            if (invert) v = 1.0f - v;
            std::memcpy(d, &v, 4);
            break;
          }
        }
      }
    }
  });
  return out;
}

std::expected<ExportResult, IoError> export_layered_tiff(const doc::Document& document, const ExportOptions& options,
                                                         const InterruptHooks& hooks, const psd::Library& library) {
  const color::ColorMode mode = document.mode;
  if (mode == color::ColorMode::Lab || mode == color::ColorMode::Multichannel || document.layers.empty()) {
    auto flat = flat::export_flat(document, codecs::Format::Tiff, options, hooks);
    if (!flat || document.layers.empty()) return flat;
    flat->warnings.push_back(fmt::format("{} documents are saved as a flat TIFF: their layers are not kept",
                                         color::kColorModeNames[static_cast<std::size_t>(mode)]));
    return flat;
  }
  const std::uint32_t width = document.size.width;
  const std::uint32_t height = document.size.height;
  const bool psb = width > kPsdSideLimit || height > kPsdSideLimit || options.psb;
  auto converted = library.document_to_psd_nested(document, psd::ExportOptions{psd::Compression::Raw, psb, false}, 0);
  if (!converted) return std::unexpected(IoError::psd(std::move(converted.error())));
  const psd::PsdFile& file = converted->value;
  std::vector<std::string> warnings = std::move(converted->notes);

  auto source = library.source_data_from_psd(file);
  if (!source) return std::unexpected(IoError::psd(std::move(source.error())));
  for (const std::string& note : source->notes) warnings.push_back(fmt::format("layer data: {}", note));
  auto layer_data = library.source_data_to_bytes(source->value, true);
  if (!layer_data) return std::unexpected(IoError::psd(std::move(layer_data.error())));

  std::vector<psd::ImageResource> kept;
  for (const psd::ImageResource& r : file.resources)
    if (r.id != kIccResource && r.id != kXmpResource) kept.push_back(r);
  auto resources = library.resources_to_bytes(kept);
  if (!resources) return std::unexpected(IoError::psd(std::move(resources.error())));

  const std::uint32_t colors = color::channels(mode);
  const bool alpha = file.layer_info && file.layer_info->merged_alpha();
  const std::uint32_t channels = colors + (alpha ? 1 : 0);
  if (file.header.channels > channels)
    warnings.push_back(fmt::format("{} alpha channel(s) are not written to TIFF (one transparency channel only)",
                                   file.header.channels - channels));
  const SampleType sample = document.depth == color::SampleType::U8    ? SampleType::U8
                            : document.depth == color::SampleType::U16 ? SampleType::U16
                                                                        : SampleType::F32;
  const bool cmyk = mode == color::ColorMode::Cmyk;
  auto pixels = interleave(file.image_data, width, height, channels, cmyk ? colors : 0, sample);
  if (!pixels) return std::unexpected(std::move(pixels.error()));

  const ChannelLayout layout = colors == 1 ? (alpha ? ChannelLayout::GrayA : ChannelLayout::Gray)
                               : cmyk      ? (alpha ? ChannelLayout::CmykA : ChannelLayout::Cmyk)
                                           : (alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb);
  auto image = codecs::Image::from_raw(width, height, layout, sample, std::move(*pixels));
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  if (document.icc_profile) image->icc = *document.icc_profile;
  if (!options.drop_metadata) {
    image->metadata.text = document.metadata.text;
    if (document.metadata.xmp)
      image->metadata.xmp = std::vector<std::uint8_t>(document.metadata.xmp->begin(), document.metadata.xmp->end());
  }
  image->metadata.image_resources = std::move(*resources);
  image->metadata.image_source_data = std::move(*layer_data);
  image->metadata.dpi = std::pair{document.resolution_dpi, document.resolution_dpi};
  return flat::encode_image(*image, codecs::Format::Tiff, options, std::move(warnings));
}

bool is_affinity_extension(std::string_view ext) {
  return ext == "af" || ext == "afphoto" || ext == "afpub" || ext == "afdesign";
}

}  // namespace

std::string export_extension(std::string_view name) {
  const std::size_t cut = name.find_last_of("./\\");
  std::string ext(cut == std::string_view::npos ? name : name.substr(cut + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::expected<ExportResult, IoError> export_(const doc::Document& document, std::string_view name,
                                             const ExportOptions& options, const InterruptHooks& hooks,
                                             const psd::Library& psd) {
  const std::string ext = export_extension(name);
  if (is_affinity_extension(ext))
    return std::unexpected(
        IoError::unsupported("Affinity export is not implemented; save a new PSD, PNG or .qorvix copy"));
  if (format::is_native_extension(ext)) return export_native(document, hooks);
  if (ext == "pdf") return flat::export_pdf(document, hooks);
  if (ext == "psd" || ext == "psb") return export_psd(document, options.psb || ext == "psb", psd);
  const auto format = codecs::from_extension(ext);
  if (!format) return std::unexpected(IoError::unknown_format(std::string(name)));
  if (*format == codecs::Format::Tiff && options.tiff_layers) {
    if (flat::single_layer(document) && document.layers.front().locks.transparency)
      return flat::export_flat(document, *format, options, hooks);
    return export_layered_tiff(document, options, hooks, psd);
  }
  return flat::export_flat(document, *format, options, hooks);
}

std::expected<void, IoError> save_native_file(const doc::Document& document, const std::filesystem::path& path,
                                              const InterruptHooks& hooks) {
  auto options = native_previews(document, hooks);
  if (!options) return std::unexpected(std::move(options.error()));
  if (auto saved = format::save_to_path(document, path, *options); !saved)
    return std::unexpected(IoError::native(std::move(saved.error())));
  return {};
}

std::expected<void, std::string> save_native_pieces(const doc::Document& document, const PiecesWriter& write,
                                                    const InterruptHooks& hooks) {
  auto options = native_previews(document, hooks);
  if (!options) return std::unexpected(options.error().text());
  format::store::QorvixWriter writer;
  auto pieces = writer.save_zip_pieces(document, *options);
  if (!pieces) return std::unexpected(IoError::native(std::move(pieces.error())).text());
  return write(pieces->archive.pieces());
}

}  // namespace quorvantis::io
