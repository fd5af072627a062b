// Flat image files opened as one-layer documents.

#include <fmt/format.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/orientation.h"
#include "quorvantis/codecs/png.h"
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

// How rows of an image's samples become tile bytes: an opaque alpha added
// when the image has none.
struct RowsToTiles {
  std::uint32_t colors = 0;
  std::uint32_t sample_bytes = 0;
  bool has_alpha = false;
  std::size_t in_px = 0;
  std::size_t out_px = 0;
  std::array<std::uint8_t, 4> alpha{};
  std::size_t width = 0;
  std::size_t row_bytes = 0;

  RowsToTiles(codecs::ChannelLayout layout, codecs::SampleType sample, std::size_t width_, std::size_t out_px_)
      : colors(codecs::color_channels(layout)),
        sample_bytes(codecs::bytes(sample)),
        has_alpha(codecs::has_alpha(layout)),
        in_px(std::size_t{codecs::channels(layout)} * codecs::bytes(sample)),
        out_px(out_px_),
        alpha(opaque_alpha(sample)),
        width(width_),
        row_bytes(width_ * in_px) {}

  std::size_t across() const { return (width + 255) / 256; }

  // The tiles of one tile row, `rows` (up to 256) image rows from `src`,
  // made on the pool; a tile left all zero, the default pixel, is none.
  std::vector<std::shared_ptr<raster::Tile>> tile_row(const std::uint8_t* src, std::size_t rows) const {
    std::vector<std::shared_ptr<raster::Tile>> made(across());
    base::par::for_each_index(made.size(), [&](std::size_t tx) {
      const std::size_t x0 = tx * 256;
      const std::size_t cols = std::min<std::size_t>(256, width - x0);
      // Only a tile the image does not cover whole needs zeros first.
      std::shared_ptr<raster::Tile> tile =
          cols == 256 && rows == 256 ? raster::Tile::unset(out_px) : raster::Tile::zeroed(out_px);
      const std::span<std::uint8_t> bytes = raster::make_writable(tile);
      for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* in = src + r * row_bytes + x0 * in_px;
        std::uint8_t* out = bytes.data() + r * 256 * out_px;
        if (has_alpha)
          std::memcpy(out, in, cols * in_px);
        else
          copy_adding_alpha(in, out, cols, colors, sample_bytes, alpha.data());
      }
      if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t v) { return v != 0; })) made[tx] = std::move(tile);
    });
    return made;
  }
};

void insert_tile_row(raster::Surface& surface, std::size_t ty, std::vector<std::shared_ptr<raster::Tile>> row) {
  for (std::size_t tx = 0; tx < row.size(); ++tx)
    if (row[tx])
      surface.insert_tile(geom::TileCoord{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)},
                          std::move(row[tx]));
}

// Whole tiles made straight from the image's samples on the pool, a tile
// row at a time, eight tile rows between cancel checks.
std::expected<void, IoError> fill_tiles(raster::Surface& surface, const codecs::Image& image,
                                        const InterruptHooks& hooks) {
  const RowsToTiles to_tiles(image.layout, image.sample, image.width, surface.format().pixel_bytes());
  const std::size_t down = (std::size_t{image.height} + 255) / 256;
  for (std::size_t ty = 0; ty < down; ++ty) {
    if (ty % 8 == 0 && hooks.cancelled()) return std::unexpected(IoError::cancelled());
    const std::size_t rows = std::min<std::size_t>(256, image.height - ty * 256);
    insert_tile_row(surface, ty, to_tiles.tile_row(image.data.data() + ty * 256 * to_tiles.row_bytes, rows));
  }
  return {};
}

// The layer, mode and metadata of an image whose pixels are in `surface`.
ImportResult document_of(std::string_view name, const codecs::Image& image, const Target& target,
                         raster::Surface surface, std::vector<std::string> warnings) {
  ImportResult out{doc::Document::create(std::string(name), image.width, image.height, target.mode, target.depth),
                   std::move(warnings), false, false};
  doc::Document& document = out.document;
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

std::vector<std::string> warnings_of(const codecs::Image& image) {
  std::vector<std::string> warnings;
  for (const codecs::DecodeWarning& w : image.warnings) warnings.push_back(w.text());
  if (image.sample == codecs::SampleType::F16) warnings.emplace_back("16-bit float samples are stored as 32-bit float");
  return warnings;
}

// Rows between the decoder and the tiles: not zero-filled, and on huge pages
// where the kernel has them, so that the decoder's first writes to it cost a
// few page faults, not one per 4 KiB while the pool is faulting in tiles.
class BandBuffer {
 public:
  explicit BandBuffer(std::size_t size) {
    constexpr std::size_t kHugePage = 2'097'152;
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + kHugePage - 1) / kHugePage * kHugePage;
    bytes_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, rounded)));
    if (!bytes_) throw std::bad_alloc();
    ::madvise(bytes_.get(), rounded, MADV_HUGEPAGE);
  }
  std::uint8_t* data() const { return bytes_.get(); }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
};

// A PNG decoded a tile row at a time, each tile row made into tiles on the
// pool while the next one is decoded: no whole-image buffer, and the tiles
// cost little beyond the decode. None when the rows cannot go straight to
// tiles (interlaced, or to be turned upright): the caller decodes it whole.
std::optional<std::expected<ImportResult, IoError>> import_png_by_rows(std::string_view name,
                                                                        std::span<const std::uint8_t> bytes,
                                                                        const InterruptHooks& hooks) {
  using Failed = std::unexpected<IoError>;
  auto opened = codecs::png::RowReader::open(bytes, codecs::DecodeOptions{});
  if (!opened) return Failed(IoError::codec(std::move(opened.error())));
  codecs::png::RowReader& reader = **opened;
  if (reader.interlaced() || reader.orientation() != 1) return std::nullopt;
  // Surfaces address pixels with 32-bit coordinates.
  if (reader.width() > INT32_MAX || reader.height() > INT32_MAX) return Failed(IoError::unsupported("image too large"));
  codecs::Image shape;
  shape.width = reader.width();
  shape.height = reader.height();
  shape.layout = reader.layout();
  shape.sample = reader.sample();
  const Target target = target_of(shape);
  raster::Surface surface = raster::Surface::create(color::PixelFormat{target.mode, target.depth, true});
  const RowsToTiles to_tiles(shape.layout, shape.sample, shape.width, surface.format().pixel_bytes());
  const std::size_t down = (std::size_t{shape.height} + 255) / 256;
  const std::size_t band_bytes = 256 * to_tiles.row_bytes;

  // Two bands: the pool makes the tiles of one while the decoder fills the
  // other.
  std::vector<std::vector<std::shared_ptr<raster::Tile>>> tile_rows(down);
  std::expected<void, IoError> decoded;
  try {
    const BandBuffer bands(2 * band_bytes);
    base::par::with_tasks([&](base::par::Tasks& tasks) {
      for (std::size_t ty = 0; ty < down; ++ty) {
        if (hooks.cancelled()) {
          decoded = std::unexpected(IoError::cancelled());
          return;
        }
        std::uint8_t* band = bands.data() + ty % 2 * band_bytes;
        const std::size_t rows = std::min<std::size_t>(256, shape.height - ty * 256);
        if (auto ok = reader.read(static_cast<std::uint32_t>(rows), band); !ok) {
          decoded = std::unexpected(IoError::codec(std::move(ok.error())));
          return;
        }
        // The tile row before has been made from the other buffer while
        // this one was decoded; that buffer is free again once it ends.
        tasks.wait();
        tasks.run([&, ty, rows, band] { tile_rows[ty] = to_tiles.tile_row(band, rows); });
        hooks.progress(static_cast<float>(ty + 1) / static_cast<float>(down));
      }
    });
  } catch (const std::bad_alloc&) {
    return Failed(IoError::codec(codecs::CodecError::limit(
        fmt::format("not enough memory for a {} MB image", std::uint64_t{shape.height} * to_tiles.row_bytes / 1048576))));
  }
  if (!decoded) return Failed(std::move(decoded.error()));
  for (std::size_t ty = 0; ty < down; ++ty) insert_tile_row(surface, ty, std::move(tile_rows[ty]));

  auto image = std::move(reader).finish({});
  if (!image) return Failed(IoError::codec(std::move(image.error())));
  // An EXIF block after the image data that turns the picture: the rows
  // must be decoded again whole and turned.
  if (image->metadata.exif && codecs::orientation::exif_orientation(*image->metadata.exif) != 1) return std::nullopt;
  return document_of(name, *image, target, std::move(surface), warnings_of(*image));
}

}  // namespace

std::vector<std::uint8_t> builtin_icc(std::string_view id) {
  const auto which = cms::builtin::from_id(id);
  if (!which) return {};
  return *cms::builtin::profile(*which)->to_bytes();
}

std::expected<ImportResult, IoError> image_to_document(std::string_view name, const codecs::Image& image,
                                                       const InterruptHooks& hooks) {
  std::vector<std::string> warnings = warnings_of(image);
  const Target target = target_of(image);
  // Surfaces address pixels with 32-bit coordinates.
  if (image.width > INT32_MAX || image.height > INT32_MAX)
    return std::unexpected(IoError::unsupported("image too large"));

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
  return document_of(name, image, target, std::move(surface), std::move(warnings));
}

std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 const InterruptHooks& hooks, const psd::Library& psd) {
  const auto format = codecs::detect(bytes);
  if (format == codecs::Format::Tiff) return import_tiff_page(name, bytes, psd);
  if (!format) return std::unexpected(IoError::codec(codecs::CodecError::unrecognized()));
  if (*format == codecs::Format::Png)
    if (auto by_rows = import_png_by_rows(name, bytes, hooks)) return std::move(*by_rows);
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
