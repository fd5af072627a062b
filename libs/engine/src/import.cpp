// The import behind the open job: native bundles through the document
// store, every other file through the image codecs as a one-layer document.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/format.h"
#include "quorvantis/engine/open.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/options.h"

namespace quorvantis::engine {

namespace {

// The text after the last '.' of the last path component; none when that
// component's only dot is its first character.
std::string_view import_extension(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return last.substr(dot + 1);
}

ImportError import_codec_error(const codecs::CodecError& e) {
  return ImportError{fmt::format("codec: {}", e.text()), false};
}

std::expected<ImportResult, ImportError> import_image_document(std::string_view name, const codecs::Image& image) {
  using codecs::ChannelLayout;
  std::vector<std::string> warnings;
  for (const codecs::DecodeWarning& w : image.warnings) warnings.push_back(w.text());

  color::ColorMode mode = color::ColorMode::Rgb;
  ChannelLayout layout = ChannelLayout::Rgba;
  bool has_alpha = true;
  switch (image.layout) {
    case ChannelLayout::Gray:
    case ChannelLayout::GrayA:
      mode = color::ColorMode::Grayscale;
      layout = ChannelLayout::GrayA;
      break;
    case ChannelLayout::Cmyk:
    case ChannelLayout::CmykA:
      mode = color::ColorMode::Cmyk;
      layout = ChannelLayout::CmykA;
      break;
    default:
      break;
  }
  has_alpha = image.layout == ChannelLayout::GrayA || image.layout == ChannelLayout::Rgba ||
              image.layout == ChannelLayout::CmykA;
  color::SampleType depth = color::SampleType::U8;
  codecs::SampleType sample = codecs::SampleType::U8;
  switch (image.sample) {
    case codecs::SampleType::U8:
      break;
    case codecs::SampleType::U16:
      depth = color::SampleType::U16;
      sample = codecs::SampleType::U16;
      break;
    case codecs::SampleType::F16:
      warnings.emplace_back("16-bit float samples are stored as 32-bit float");
      [[fallthrough]];
    case codecs::SampleType::F32:
      depth = color::SampleType::F32;
      sample = codecs::SampleType::F32;
      break;
  }
  ImportResult out{doc::Document::create(std::string(name), image.width, image.height, mode, depth),
                   std::move(warnings), false};
  doc::Document& d = out.document;

  raster::Surface surface = raster::Surface::create(color::PixelFormat{mode, depth, true});
  const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(image.width, INT32_MAX));
  const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(image.height, INT32_MAX));
  if (image.layout == layout && image.sample == sample) {
    surface.write_interleaved(geom::Rect{0, 0, w, h}, image.data);
  } else if (h > 0) {
    const std::size_t row_bytes = std::max<std::size_t>(1, image.data.size() / static_cast<std::size_t>(h));
    const std::size_t rows = std::max<std::size_t>(1, 33'554'432 / row_bytes);
    for (std::size_t y = 0; y < static_cast<std::size_t>(h); y += rows) {
      const std::size_t n = std::min<std::size_t>(rows, static_cast<std::size_t>(h) - y);
      const auto first = image.data.begin() + static_cast<std::ptrdiff_t>(y * row_bytes);
      std::vector<std::uint8_t> band(
          first, first + static_cast<std::ptrdiff_t>(std::min(n * row_bytes, image.data.size() - y * row_bytes)));
      auto img = codecs::Image::from_raw(image.width, static_cast<std::uint32_t>(n), image.layout, image.sample,
                                         std::move(band));
      if (!img) return std::unexpected(import_codec_error(img.error()));
      const codecs::Image converted = img->convert(layout, sample);
      surface.write_interleaved(geom::Rect{0, static_cast<std::int32_t>(y), w, static_cast<std::int32_t>(y + n)},
                                converted.data);
    }
  }
  surface.prune();

  doc::Layer background = doc::Layer::create("Background", std::move(surface));
  if (!has_alpha) {
    background.locks.transparency = true;
    background.locks.position = true;
  }
  d.layers.push_back(std::move(background));

  if (image.icc) d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(*image.icc);
  if (image.metadata.exif) d.metadata.exif = std::make_shared<const std::vector<std::uint8_t>>(*image.metadata.exif);
  if (image.metadata.xmp) d.metadata.xmp = std::string(image.metadata.xmp->begin(), image.metadata.xmp->end());
  d.metadata.text = image.metadata.text;
  // A resolution too large for a float reads as infinite; the document keeps
  // its default rather than a value no file can store.
  if (image.metadata.dpi && std::isfinite(image.metadata.dpi->first) && image.metadata.dpi->first > 0) {
    const auto [hr, vr] = *image.metadata.dpi;
    d.resolution_dpi = hr;
    if (std::abs(double(hr) - double(vr)) >= 0.01)
      out.warnings.push_back(
          fmt::format("the vertical resolution ({:.2f} ppi) differs from the horizontal ({:.2f} ppi); the document "
                      "keeps {:.2f} ppi for both",
                      vr, hr, hr));
  }
  return out;
}

bool import_native_name(std::string_view name) { return format::is_native_extension(import_extension(name)); }

ImportError import_bundle_error(const format::FormatError& e) { return ImportError{e.text(), false}; }

}  // namespace

std::expected<ImportResult, ImportError> import_with(std::string_view name, std::span<const std::uint8_t> bytes,
                                                     const raster::interrupt::Hooks& hooks) {
  if (hooks.cancelled()) return std::unexpected(ImportError{"cancelled", true});
  std::expected<ImportResult, ImportError> result;
  if (import_native_name(name) || format::is_qorvix(bytes)) {
    auto loaded = format::load_from_bytes_with(bytes, format::LoadOptions{});
    if (!loaded) return std::unexpected(import_bundle_error(loaded.error()));
    result = ImportResult{std::move(*loaded), {}, false};
  } else {
    auto image = codecs::decode(bytes);
    if (!image) return std::unexpected(import_codec_error(image.error()));
    result = import_image_document(name, *image);
    if (!result) return result;
  }
  if (hooks.cancelled()) return std::unexpected(ImportError{"cancelled", true});
  hooks.progress(1.0f);
  return result;
}

bool is_bundle_folder(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::error_code ec;
  return import_native_name(trimmed) && std::filesystem::is_directory(path, ec);
}

std::expected<ImportResult, ImportError> import_bundle_folder(const std::string& path,
                                                              const raster::interrupt::Hooks& hooks) {
  if (hooks.cancelled()) return std::unexpected(ImportError{"cancelled", true});
  auto loaded = format::load_path_with(path, format::LoadOptions{});
  if (!loaded) return std::unexpected(import_bundle_error(loaded.error()));
  if (hooks.cancelled()) return std::unexpected(ImportError{"cancelled", true});
  hooks.progress(1.0f);
  return ImportResult{std::move(*loaded), {}, false};
}

}  // namespace quorvantis::engine
