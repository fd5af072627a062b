// The import dispatcher and the two routes it serves itself: PSD files and
// Affinity documents.

#include "quorvantis/io/import.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quorvantis/codecs/decode.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/options.h"
#include "quorvantis/io/flat.h"
#include "quorvantis/io/routes.h"

namespace quorvantis::io {
namespace {

constexpr std::size_t kMaxGroupDepth = 100;
constexpr double kMaxAffinitySide = 300'000.0;
constexpr double kSpreadGap = 64.0;

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// "%PDF-" starting anywhere such that it ends within the first 1,024 bytes.
bool has_pdf_marker(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kMarker[] = {'%', 'P', 'D', 'F', '-'};
  const std::size_t window = std::min<std::size_t>(bytes.size(), 1024);
  if (window < sizeof kMarker) return false;
  for (std::size_t at = 0; at + sizeof kMarker <= window; ++at)
    if (std::memcmp(bytes.data() + at, kMarker, sizeof kMarker) == 0) return true;
  return false;
}

format::LoadOptions native_load_options() {
  return format::LoadOptions{268'435'456, 1'073'741'824, 17'179'869'184, true};
}

std::expected<ImportResult, IoError> import_native(std::span<const std::uint8_t> bytes) {
  auto loaded = format::load_from_bytes_with(bytes, native_load_options());
  if (!loaded) return std::unexpected(IoError::native(std::move(loaded.error())));
  return ImportResult{std::move(*loaded), {}, false, false};
}

std::expected<ImportResult, IoError> import_psd(std::string_view name, std::span<const std::uint8_t> bytes,
                                                const InterruptHooks& hooks, const psd::Library& library) {
  auto file = library.from_bytes(bytes);
  if (!file) return std::unexpected(IoError::psd(std::move(file.error())));
  if (library.group_depth(*file) > kMaxGroupDepth)
    return std::unexpected(IoError::unsupported(fmt::format("layer groups nested deeper than {}", kMaxGroupDepth)));
  if (hooks.cancelled()) return std::unexpected(IoError::cancelled());
  hooks.progress(0.05f);
  auto converted = library.psd_to_document_with(*file, hooks);
  if (!converted) return std::unexpected(IoError::cancelled());
  converted->document.name = std::string(name);
  text_import::prepare(converted->document);
  return ImportResult{std::move(converted->document), std::move(converted->warnings), false, false};
}

std::expected<ImportResult, IoError> affinity_preview(std::string_view name, std::span<const std::uint8_t> bytes,
                                                      const affinity::Reader& reader,
                                                      const affinity::AffinityError& model_error) {
  auto preview = reader.preview(bytes);
  if (!preview)
    return std::unexpected(IoError::unsupported(fmt::format("{}; its embedded preview can't be read either ({})",
                                                            model_error.text(), preview.error().text())));
  codecs::DecodeOptions options;
  options.limits = codecs::Limits{16'777'216, 134'217'728, 4096, 4096};
  options.keep_orientation = false;
  auto image = codecs::decode_with(preview->png, options);
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  auto result = flat::image_to_document(name, *image);
  if (!result) return result;
  if (!result->document.layers.empty()) {
    doc::Layer& bottom = result->document.layers.front();
    bottom.name = "Affinity preview";
    bottom.locks = doc::Locks{};
  }
  result->source_read_only = true;
  result->preview_only = true;
  result->warnings.insert(
      result->warnings.begin(),
      fmt::format("The native Affinity document could not be read ({}). Opened only its embedded {}\u00d7{} PNG "
                  "preview, which may be smaller than the document: no layers, vectors, text or pages. Save a new "
                  "copy; the Affinity source cannot be saved back. Export PSD or PNG from Affinity for "
                  "full-resolution artwork.",
                  model_error.text(), preview->width, preview->height));
  return result;
}

std::uint32_t canvas_side(double side) {
  return static_cast<std::uint32_t>(std::clamp(std::ceil(side), 1.0, 4'294'967'295.0));
}

bool is_artboard(const doc::Layer& layer) {
  const doc::GroupContent* group = layer.group();
  return group && group->artboard.has_value();
}

std::expected<ImportResult, IoError> import_affinity(std::string_view name, std::span<const std::uint8_t> bytes,
                                                     const affinity::Reader& reader) {
  auto model = reader.read(bytes, 256ull << 20, 1ull << 30);
  if (!model) return affinity_preview(name, bytes, reader, model.error());

  std::vector<double> offsets;
  double width = 0.0;
  double height = 0.0;
  for (const affinity::Spread& spread : model->spreads) {
    if (!offsets.empty()) width += kSpreadGap;
    offsets.push_back(width);
    width += std::max(spread.rect.x1 - spread.rect.x0, 1.0);
    height = std::max(height, std::max(spread.rect.y1 - spread.rect.y0, 1.0));
  }
  if (!std::isfinite(width) || !(width <= kMaxAffinitySide) || !(height <= kMaxAffinitySide))
    return std::unexpected(IoError::unsupported("the Affinity document is larger than 300 000 pixels on a side"));

  ImportResult result{doc::Document::create(std::string(name), canvas_side(width), canvas_side(height),
                                            color::ColorMode::Rgb, color::SampleType::U8),
                      {}, true, false};
  doc::Document& document = result.document;
  document.resolution_dpi = static_cast<float>(model->resolution);
  std::vector<std::string> notes;
  affinity::Builder builder(document, notes, document.size,
                            color::PixelFormat{color::ColorMode::Rgb, color::SampleType::U8, true});

  const bool pages = model->spreads.size() >= 2 || (model->spreads.size() == 1 && model->spreads[0].pages.size() >= 2);
  for (std::size_t i = 0; i < model->spreads.size(); ++i) {
    const affinity::Spread& spread = model->spreads[i];
    const affinity::Affine transform{1.0, 0.0, 0.0, 1.0, offsets[i] - spread.rect.x0, -spread.rect.y0};
    std::vector<doc::Layer> layers;
    for (const affinity::Object& object : spread.objects)
      if (auto layer = builder.layer(object, transform, 1)) layers.push_back(std::move(*layer));
    if (!pages) {
      for (doc::Layer& layer : layers) document.layers.push_back(std::move(layer));
      continue;
    }
    const affinity::Box& frame = spread.pages.empty() ? spread.rect : spread.pages.front();
    doc::GroupContent group{std::move(layers), true,
                            doc::comps::Artboard{builder.bbox(transform, frame), doc::comps::WhiteBackground{}, ""}};
    document.layers.push_back(doc::Layer::create(fmt::format("Page {}", i + 1), std::move(group)));
    if (spread.pages.size() > 1) builder.warn("facing pages import as one artboard per spread");
  }

  const bool transparent = !model->spreads.empty() && model->spreads.front().transparent;
  if (!transparent && std::none_of(document.layers.begin(), document.layers.end(), is_artboard)) {
    const float white[] = {1.0f, 1.0f, 1.0f, 1.0f};
    raster::Surface paper = raster::Surface::with_default(
        color::PixelFormat{color::ColorMode::Rgb, color::SampleType::U8, true}, white);
    document.layers.insert(document.layers.begin(), doc::Layer::create("Background", std::move(paper)));
  }

  for (const std::string& note : model->notes)
    result.warnings.push_back(fmt::format("Affinity: not imported or approximated: {}.", note));
  for (const std::string& note : notes) result.warnings.push_back(fmt::format("Affinity: {}.", note));
  text_import::prepare(document);
  return result;
}

}  // namespace

Route route_of(std::string_view name, std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPsd[] = {'8', 'B', 'P', 'S'};
  static constexpr std::uint8_t kAffinity[] = {0x00, 0xFF, 0x4B, 0x41};
  if (ambl03::is_ambl03(bytes)) return Route::Ambl03;
  if (has_extension(name, "ambl") || has_extension(name, "qorvix") || format::is_qorvix(bytes)) return Route::Native;
  if (starts_with(bytes, kPsd)) return Route::Psd;
  if (starts_with(bytes, kAffinity) || affinity::has_extension(name)) return Route::Affinity;
  if (raw::identify(bytes)) return Route::Raw;
  if (has_extension(name, "pdf") || has_pdf_marker(bytes)) return Route::Pdf;
  if (has_extension(name, "svg") || has_extension(name, "svgz") || svg::is_svg(bytes)) return Route::Svg;
  return Route::Flat;
}

std::expected<ImportResult, IoError> import_with(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 const InterruptHooks& hooks, const Services& services) {
  if (hooks.cancelled()) return std::unexpected(IoError::cancelled());
  std::expected<ImportResult, IoError> result;
  switch (route_of(name, bytes)) {
    case Route::Ambl03:
      result = ambl03::import(name, bytes);
      break;
    case Route::Native:
      result = import_native(bytes);
      break;
    case Route::Psd:
      result = import_psd(name, bytes, hooks, *services.psd);
      break;
    case Route::Affinity:
      result = import_affinity(name, bytes, *services.affinity);
      break;
    case Route::Raw:
      result = raw::import_raw(name, bytes);
      break;
    case Route::Pdf:
      result = pdf_import::import_pdf(name, bytes, hooks);
      break;
    case Route::Svg:
      result = svg::import_svg(name, bytes);
      break;
    case Route::Flat:
      result = flat::import_flat(name, bytes, hooks, *services.psd);
      break;
  }
  if (!result) return result;
  if (hooks.cancelled()) return std::unexpected(IoError::cancelled());
  hooks.progress(1.0f);
  return result;
}

}  // namespace quorvantis::io
