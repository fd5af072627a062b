// Flat image files opened as one-layer documents.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/io/flat.h"
#include "pixel_rows.h"
#include "quorvantis/base/par.h"
#include "rows.h"

namespace quorvantis::io::flat {
namespace {

using codecs::ChannelLayout;

struct Target {
  color::ColorMode mode = color::ColorMode::Rgb;
  color::SampleType depth = color::SampleType::U8;
  ChannelLayout layout = ChannelLayout::Rgba;
  codecs::SampleType sample = codecs::SampleType::U8;
};

Target target_of(const codecs::Image& image) {
  Target t;
  switch (codecs::family(image.layout)) {
    case codecs::ColorFamily::Gray:
      t.mode = color::ColorMode::Grayscale;
      t.layout = ChannelLayout::GrayA;
      break;
    case codecs::ColorFamily::Rgb:
      break;
    case codecs::ColorFamily::Cmyk:
      t.mode = color::ColorMode::Cmyk;
      t.layout = ChannelLayout::CmykA;
      break;
  }
  switch (image.sample) {
    case codecs::SampleType::U8:
      break;
    case codecs::SampleType::U16:
      t.depth = color::SampleType::U16;
      t.sample = codecs::SampleType::U16;
      break;
    case codecs::SampleType::F16:
    case codecs::SampleType::F32:
      t.depth = color::SampleType::F32;
      t.sample = codecs::SampleType::F32;
      break;
  }
  return t;
}

// The samples of one opaque pixel's alpha.
std::array<std::uint8_t, 4> opaque_alpha(codecs::SampleType sample) {
  switch (sample) {
    case codecs::SampleType::U8:
      return {0xFF, 0, 0, 0};
    case codecs::SampleType::U16:
      return {0xFF, 0xFF, 0, 0};
    case codecs::SampleType::F16:
      return {0x00, 0x3C, 0, 0};
    case codecs::SampleType::F32:
      return std::bit_cast<std::array<std::uint8_t, 4>>(1.0f);
  }
  return {};
}

// Whole tiles made straight from the image's samples on the pool (an
// opaque alpha added when the image has none), eight tile rows between
// cancel checks. Tiles left all zero, the default pixel, are not kept.
std::expected<void, IoError> fill_tiles(raster::Surface& surface, const codecs::Image& image,
                                        const InterruptHooks& hooks) {
  const std::uint32_t colors = codecs::color_channels(image.layout);
  const std::uint32_t b = codecs::bytes(image.sample);
  const bool has_alpha = codecs::has_alpha(image.layout);
  const std::size_t in_px = std::size_t{codecs::channels(image.layout)} * b;
  const std::size_t out_px = surface.format().pixel_bytes();
  const std::array<std::uint8_t, 4> alpha = opaque_alpha(image.sample);
  const std::size_t width = image.width;
  const std::size_t height = image.height;
  const std::size_t row_bytes = width * in_px;
  const std::size_t across = (width + 255) / 256;
  const std::size_t down = (height + 255) / 256;
  constexpr std::size_t kTileRowsPerCheck = 8;
  for (std::size_t ty0 = 0; ty0 < down; ty0 += kTileRowsPerCheck) {
    if (hooks.cancelled()) return std::unexpected(IoError::cancelled());
    std::vector<std::shared_ptr<raster::Tile>> made(across * std::min(kTileRowsPerCheck, down - ty0));
    base::par::for_each_index(made.size(), [&](std::size_t k) {
      const std::size_t x0 = k % across * 256;
      const std::size_t y0 = (ty0 + k / across) * 256;
      const std::size_t cols = std::min<std::size_t>(256, width - x0);
      const std::size_t rows = std::min<std::size_t>(256, height - y0);
      std::shared_ptr<raster::Tile> tile = raster::Tile::zeroed(out_px);
      const std::span<std::uint8_t> bytes = raster::make_writable(tile);
      for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* src = image.data.data() + (y0 + r) * row_bytes + x0 * in_px;
        std::uint8_t* dst = bytes.data() + r * 256 * out_px;
        if (has_alpha)
          std::memcpy(dst, src, cols * in_px);
        else
          copy_adding_alpha(src, dst, cols, colors, b, alpha.data());
      }
      if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t v) { return v != 0; })) made[k] = std::move(tile);
    });
    for (std::size_t k = 0; k < made.size(); ++k)
      if (made[k])
        surface.insert_tile(geom::TileCoord{static_cast<std::int32_t>(k % across),
                                            static_cast<std::int32_t>(ty0 + k / across)},
                            std::move(made[k]));
  }
  return {};
}

}  // namespace

std::vector<std::uint8_t> builtin_icc(std::string_view id) {
  const auto which = cms::builtin::from_id(id);
  if (!which) return {};
  return *cms::builtin::profile(*which)->to_bytes();
}

std::expected<ImportResult, IoError> image_to_document(std::string_view name, const codecs::Image& image,
                                                       const InterruptHooks& hooks) {
  std::vector<std::string> warnings;
  for (const codecs::DecodeWarning& w : image.warnings) warnings.push_back(w.text());
  const Target target = target_of(image);
  if (image.sample == codecs::SampleType::F16) warnings.emplace_back("16-bit float samples are stored as 32-bit float");
  // Surfaces address pixels with 32-bit coordinates.
  if (image.width > INT32_MAX || image.height > INT32_MAX)
    return std::unexpected(IoError::unsupported("image too large"));

  ImportResult out{doc::Document::create(std::string(name), image.width, image.height, target.mode, target.depth),
                   std::move(warnings), false, false};
  doc::Document& document = out.document;
  raster::Surface surface = raster::Surface::create(color::PixelFormat{target.mode, target.depth, true});
  const auto w = static_cast<std::int32_t>(image.width);
  if (image.sample == target.sample) {
    if (image.data.size() != image.sample_count() * codecs::bytes(image.sample))
      return std::unexpected(IoError::codec(codecs::CodecError::invalid_image(
          fmt::format("buffer has {} bytes, expected {}", image.data.size(),
                      image.sample_count() * codecs::bytes(image.sample)))));
    if (auto filled = fill_tiles(surface, image, hooks); !filled) return std::unexpected(std::move(filled.error()));
  } else {
    auto converted = convert_rows(
        image, hooks,
        [&](codecs::Image rows) -> std::expected<std::vector<std::uint8_t>, IoError> {
          return std::move(rows.convert(target.layout, target.sample).data);
        },
        [&](std::size_t first, std::size_t rows, const std::vector<std::uint8_t>& bytes) {
          surface.write_interleaved(
              geom::Rect{0, static_cast<std::int32_t>(first), w, static_cast<std::int32_t>(first + rows)}, bytes);
        });
    if (!converted) return std::unexpected(std::move(converted.error()));
    surface.prune();
  }

  doc::Layer background = doc::Layer::create("Background", std::move(surface));
  if (!codecs::has_alpha(image.layout)) {
    background.locks.transparency = true;
    background.locks.position = true;
  }
  document.layers.push_back(std::move(background));

  if (image.icc) document.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(*image.icc);
  if (image.metadata.exif)
    document.metadata.exif = std::make_shared<const std::vector<std::uint8_t>>(*image.metadata.exif);
  if (image.metadata.xmp) document.metadata.xmp = std::string(image.metadata.xmp->begin(), image.metadata.xmp->end());
  document.metadata.text = image.metadata.text;
  // A resolution no document can hold (not finite, or not positive) leaves
  // the default in place.
  if (image.metadata.dpi && std::isfinite(image.metadata.dpi->first) && image.metadata.dpi->first > 0.0f) {
    const auto [horizontal, vertical] = *image.metadata.dpi;
    document.resolution_dpi = horizontal;
    if (std::abs(double(horizontal) - double(vertical)) >= 0.01)
      out.warnings.push_back(fmt::format(
          "the vertical resolution ({:.2f} ppi) differs from the horizontal ({:.2f} ppi); the document keeps {:.2f} "
          "ppi for both",
          vertical, horizontal, horizontal));
  }
  return out;
}

std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 const InterruptHooks& hooks, const psd::Library& psd) {
  const auto format = codecs::detect(bytes);
  if (format == codecs::Format::Tiff) return import_tiff_page(name, bytes, psd);
  if (!format) return std::unexpected(IoError::codec(codecs::CodecError::unrecognized()));
  auto image = codecs::decode_as_with(bytes, *format, codecs::DecodeOptions{});
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  auto result = image_to_document(name, *image, hooks);
  if (!result) return result;
  doc::Document& document = result->document;
  if (!document.icc_profile && document.mode == color::ColorMode::Rgb &&
      (*format == codecs::Format::OpenExr || *format == codecs::Format::Hdr))
    document.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(builtin_icc("linear-srgb"));
  return result;
}

}  // namespace quorvantis::io::flat
