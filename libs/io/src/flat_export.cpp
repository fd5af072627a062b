// Saving a document in a flat format: the duotone and palette routes, the
// general route of flattening and conversions, and the colour conversions
// the export routes share.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/transform.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/codecs/fidelity.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/io/flat.h"
#include "quorvantis/io/pixels.h"
#include "composite_bands.h"
#include "rows.h"

namespace quorvantis::io::flat {
namespace {

using codecs::ChannelLayout;
using codecs::Format;

constexpr std::size_t kDuotoneStops = 33;

cms::builtin::ProfilePtr builtin(cms::builtin::Builtin which) { return cms::builtin::profile(which); }

// The image's own profile when it parses and has the colour space, else the
// fallback.
cms::builtin::ProfilePtr source_profile(const codecs::Image& image, const cms::profile::ColorSpace& space,
                                        cms::builtin::Builtin fallback) {
  if (image.icc) {
    auto parsed = cms::profile::Profile::parse(*image.icc);
    if (parsed && parsed->color_space == space)
      return std::make_shared<const cms::profile::Profile>(std::move(*parsed));
  }
  return builtin(fallback);
}

IoError cms_error(const cms::CmsError& e) { return IoError::unsupported(e.message()); }

// Room for `count` floats, checked against the memory available first.
std::expected<std::vector<float>, IoError> float_buffer(std::optional<std::uint64_t> count) {
  const auto bytes = count ? image_bytes(*count, 1, 1, sizeof(float)) : std::nullopt;
  if (!bytes || *count > std::vector<float>().max_size()) return std::unexpected(IoError::unsupported("image too large"));
  std::vector<float> out;
  if (!base::check_allocation(*bytes)) return std::unexpected(out_of_memory(*bytes));
  try {
    out.reserve(*count);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(*bytes));
  }
  return out;
}

// ---- duotone ---------------------------------------------------------------

std::expected<ExportResult, IoError> export_duotone(const doc::Document& document, Format format,
                                                    const ExportOptions& options, const InterruptHooks& hooks) {
  doc::Document copy = document;
  doc::adjust::GradientMap map;
  map.stops.clear();
  for (std::size_t i = 0; i < kDuotoneStops; ++i) {
    const float at = i + 1 == kDuotoneStops ? 1.0f : static_cast<float>(i) / static_cast<float>(kDuotoneStops - 1);
    map.stops.emplace_back(at, document.duotone->render(at));
  }
  copy.layers.push_back(doc::Layer::create("Duotone", doc::adjust::Adjustment{std::move(map)}));
  copy.mode = color::ColorMode::Rgb;
  copy.icc_profile.reset();
  copy.duotone.reset();
  auto result = export_flat(copy, format, options, hooks);
  if (!result) return result;
  std::erase_if(result->warnings, [](const std::string& w) { return w.find("flattened") != std::string::npos; });
  result->warnings.push_back(fmt::format("Duotone ({} inks) written as RGB", document.duotone->inks.size()));
  return result;
}

// ---- palette PNG -------------------------------------------------------------

std::uint8_t nearest_index(const compose::Px& p, const doc::mode::ColorTable& table, std::optional<std::uint8_t> clear) {
  if (clear && p[3] < 0.5f) return *clear;
  float best = std::numeric_limits<float>::max();
  std::uint8_t index = 0;
  for (std::size_t k = 0; k < table.colors.size(); ++k) {
    float d = 0.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      const float diff = p[c] - static_cast<float>(table.colors[k][c]) / 255.0f;
      d += diff * diff;
    }
    if (d < best) {
      best = d;
      index = static_cast<std::uint8_t>(k);
    }
  }
  return index;
}

std::expected<ExportResult, IoError> export_palette_png(const doc::Document& document, const ExportOptions& options,
                                                        const InterruptHooks& hooks) {
  const doc::mode::ColorTable& table = *document.color_table;
  // An index past the end of the table stands for no colour at all.
  std::optional<std::uint8_t> clear = table.transparent;
  if (clear && *clear >= table.colors.size()) clear.reset();

  const std::uint32_t width = document.size.width;
  const std::uint32_t height = document.size.height;
  auto indices = try_buffer(image_bytes(width, height, 1, 1));
  if (!indices) return std::unexpected(std::move(indices.error()));
  auto done = composite_bands(document, hooks, [&](const compose::Buffer& band) {
    const std::size_t base = indices->size();
    indices->resize(base + band.pixels.size());
    base::par::for_each_range(band.pixels.size(), 65'536, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) (*indices)[base + i] = nearest_index(band.pixels[i], table, clear);
    });
  });
  if (!done) return std::unexpected(std::move(done.error()));
  auto bytes = codecs::png::encode_indexed(width, height, *indices, table.colors, clear.has_value(),
                                           clear.value_or(0));
  if (!bytes) return std::unexpected(IoError::codec(std::move(bytes.error())));
  ExportResult result{std::move(*bytes), {}};
  result.warnings.push_back(fmt::format("written as an 8-bit palette PNG ({} colours)", table.colors.size()));
  if (options.encode.write_metadata && !options.drop_metadata && !document.metadata.text.empty())
    result.warnings.emplace_back("text metadata is not supported by the palette PNG exporter; it will be dropped");
  return result;
}

// ---- general route -----------------------------------------------------------

bool has_cmyk_layout(codecs::FormatCaps caps) {
  return std::any_of(caps.layouts.begin(), caps.layouts.end(),
                     [](ChannelLayout l) { return l == ChannelLayout::Cmyk || l == ChannelLayout::CmykA; });
}

std::expected<ExportResult, IoError> export_general(const doc::Document& document, Format format,
                                                    const ExportOptions& options, const InterruptHooks& hooks) {
  std::vector<std::string> warnings;
  auto image = document_to_image(document, warnings, hooks);
  if (!image) return std::unexpected(std::move(image.error()));
  if (options.drop_metadata) {
    image->metadata.xmp.reset();
    image->metadata.text.clear();
  }
  const codecs::FormatCaps caps = codecs::caps(format);
  const std::string_view name = codecs::variant_name(format);
  if (codecs::has_alpha(image->layout) && !caps.alpha) {
    auto matted = matte_over_white(*image);
    if (!matted) return std::unexpected(std::move(matted.error()));
    give_back_buffer(std::move(image->data));
    *image = std::move(*matted);
    warnings.push_back(fmt::format("transparency composited over white for {}", name));
  }
  if (codecs::family(image->layout) == codecs::ColorFamily::Cmyk && !has_cmyk_layout(caps)) {
    auto rgb = cmyk_image_to_srgb(*image);
    if (!rgb) return std::unexpected(std::move(rgb.error()));
    *image = std::move(*rgb);
    warnings.push_back(fmt::format("CMYK converted to sRGB for {} through the document's colour profile", name));
  }
  if (format == Format::OpenExr || format == Format::Hdr) {
    auto linear = convert_rgb(*image, *builtin(cms::builtin::Builtin::LinearSrgb), cms::Intent::RelativeColorimetric,
                              false, codecs::SampleType::F32);
    if (!linear) return std::unexpected(std::move(linear.error()));
    if (*linear) *image = std::move(**linear);
  } else if (!caps.icc) {
    auto srgb = convert_rgb(*image, *builtin(cms::builtin::Builtin::Srgb), cms::Intent::Perceptual, true,
                            image->sample);
    if (!srgb) return std::unexpected(std::move(srgb.error()));
    if (*srgb) {
      *image = std::move(**srgb);
      warnings.push_back(fmt::format("colours converted to sRGB; {} can't embed the document's colour profile", name));
    }
  }
  auto result = encode_image(*image, format, options, std::move(warnings));
  give_back_buffer(std::move(image->data));
  return result;
}

}  // namespace

std::expected<ExportResult, IoError> export_flat(const doc::Document& document, Format format,
                                                 const ExportOptions& options, const InterruptHooks& hooks) {
  if (document.mode == color::ColorMode::Duotone && document.duotone)
    return export_duotone(document, format, options, hooks);
  if (document.mode == color::ColorMode::Indexed && format == Format::Png && document.color_table &&
      !document.color_table->colors.empty() && document.color_table->colors.size() <= 256)
    return export_palette_png(document, options, hooks);
  return export_general(document, format, options, hooks);
}

std::expected<ExportResult, IoError> encode_image(const codecs::Image& image, Format format,
                                                  const ExportOptions& options, std::vector<std::string> warnings) {
  const auto fidelity = codecs::fidelity::fidelity_warnings_with(image, format, options.encode);
  for (const auto& w : fidelity)
    if (std::holds_alternative<codecs::fidelity::warning::NotWritable>(w.value) ||
        std::holds_alternative<codecs::fidelity::warning::DimensionsTooLarge>(w.value))
      return std::unexpected(IoError::unsupported(w.text()));
  for (const auto& w : fidelity) warnings.push_back(w.text());
  auto bytes = codecs::encode(image, format, options.encode);
  if (!bytes) return std::unexpected(IoError::codec(std::move(bytes.error())));
  return ExportResult{std::move(*bytes), std::move(warnings)};
}

std::expected<std::optional<codecs::Image>, IoError> convert_rgb(const codecs::Image& image,
                                                                 const cms::profile::Profile& destination,
                                                                 cms::Intent intent, bool black_point_compensation,
                                                                 codecs::SampleType target) {
  if (image.layout != ChannelLayout::Rgb && image.layout != ChannelLayout::Rgba) return std::nullopt;
  const auto source = source_profile(image, cms::profile::ColorSpace::Rgb, cms::builtin::Builtin::Srgb);
  if (source->same_colors(destination)) return std::nullopt;
  cms::transform::TransformOptions transform_options;
  transform_options.intent = intent;
  transform_options.black_point_compensation = black_point_compensation;
  auto transform = cms::transform::Transform::with_options(*source, destination, transform_options);
  if (!transform) return std::unexpected(cms_error(transform.error()));

  const std::size_t channels = codecs::channels(image.layout);
  auto buffer = try_buffer(image_bytes(image.width, image.height, channels, codecs::bytes(target)));
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  std::vector<std::uint8_t> out = std::move(*buffer);
  auto converted_rows = convert_rows(
      image, raster::interrupt::default_hooks(),
      [&](const codecs::Image& rows) -> std::expected<std::vector<std::uint8_t>, IoError> {
        std::vector<float> values = rows.to_normalized();
        transform->apply(values, channels);
        return codecs::quantize(values, target);
      },
      [&](std::size_t, std::size_t, const std::vector<std::uint8_t>& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
      });
  if (!converted_rows) return std::unexpected(std::move(converted_rows.error()));
  auto converted = codecs::Image::from_raw(image.width, image.height, image.layout, target, std::move(out));
  if (!converted) return std::unexpected(IoError::codec(std::move(converted.error())));
  converted->metadata = image.metadata;
  return std::optional<codecs::Image>(std::move(*converted));
}

std::expected<codecs::Image, IoError> cmyk_image_to_srgb(const codecs::Image& image) {
  const auto source = source_profile(image, cms::profile::ColorSpace::Cmyk, cms::builtin::Builtin::CoatedCmyk);
  cms::transform::TransformOptions transform_options;
  transform_options.intent = cms::Intent::RelativeColorimetric;
  transform_options.black_point_compensation = true;
  auto transform =
      cms::transform::Transform::with_options(*source, *builtin(cms::builtin::Builtin::Srgb), transform_options);
  if (!transform) return std::unexpected(cms_error(transform.error()));

  const std::size_t a = image.layout == ChannelLayout::CmykA ? 1 : 0;
  const std::size_t in_ch = 4 + a;
  const std::size_t out_ch = 3 + a;
  const ChannelLayout layout = a ? ChannelLayout::Rgba : ChannelLayout::Rgb;
  const codecs::SampleType sample =
      image.sample == codecs::SampleType::F16 ? codecs::SampleType::F32 : image.sample;
  const std::uint64_t width = image.width;
  std::uint64_t rows = 1;
  if (in_ch * width <= 8'388'608)
    rows = std::min<std::uint64_t>(std::max<std::uint32_t>(image.height, 1),
                                   width == 0 ? std::numeric_limits<std::uint64_t>::max()
                                              : 33'554'432 / (4 * in_ch * width));
  const std::uint64_t pixel_bytes = in_ch * codecs::bytes(image.sample);

  auto floats = float_buffer(image_bytes(width, image.height, out_ch, 1));
  if (!floats) return std::unexpected(std::move(floats.error()));
  for (std::uint64_t y = 0; y < image.height; y += rows) {
    const std::uint64_t n = std::min<std::uint64_t>(rows, image.height - y);
    const auto offset = image_bytes(y, width, pixel_bytes, 1);
    const auto length = image_bytes(n, width, pixel_bytes, 1);
    if (!offset || !length || *offset > image.data.size() || *length > image.data.size() - *offset)
      return std::unexpected(IoError::unsupported("CMYK image data is shorter than its dimensions"));
    auto band = codecs::Image::from_raw(image.width, static_cast<std::uint32_t>(n), image.layout, image.sample,
                                        std::vector<std::uint8_t>(image.data.begin() + *offset,
                                                                  image.data.begin() + *offset + *length));
    if (!band) return std::unexpected(IoError::codec(std::move(band.error())));
    const std::vector<float> values = band->to_normalized();
    const std::size_t start = floats->size();
    floats->resize(start + values.size() / in_ch * out_ch);
    transform->convert_f32(values, in_ch, std::span<float>(*floats).subspan(start), out_ch, true);
  }

  auto buffer = try_buffer(image_bytes(floats->size(), codecs::bytes(sample), 1, 1));
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  std::vector<std::uint8_t> out = std::move(*buffer);
  const std::vector<pixels::Range> ranges = pixels::bands(floats->size() / out_ch);
  const auto parts = pixels::par_map(ranges, [&](const pixels::Range& r) {
    return codecs::quantize(std::span<const float>(*floats).subspan(r.begin * out_ch, r.size() * out_ch), sample);
  });
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  auto result = codecs::Image::from_raw(image.width, image.height, layout, sample, std::move(out));
  if (!result) return std::unexpected(IoError::codec(std::move(result.error())));
  result->icc = builtin_icc("srgb");
  result->metadata = image.metadata;
  return std::move(*result);
}

}  // namespace quorvantis::io::flat
