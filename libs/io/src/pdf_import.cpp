// PDF files opened as one raster layer per page, rendered by poppler.
//
// A crash inside poppler cannot be caught in-process: only the errors it
// reports are mapped, and nothing recovers from a signal.

#include <fmt/format.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "pixmap_tiles.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/io/routes.h"

namespace quorvantis::io::pdf_import {
namespace {

constexpr std::size_t kMaxPages = 30;
constexpr float kPreferredScale = 300.0f / 72.0f;
constexpr double kMaxSide = 12'000.0;
constexpr double kMaxArea = 100'000'000.0;
constexpr double kA4Width = 595.2756;
constexpr double kA4Height = 841.8898;

const color::PixelFormat kLayerFormat{color::ColorMode::Rgb, color::SampleType::U8, true};

// poppler writes its complaints about damaged files to standard error; the
// import reports its own texts instead.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

IoError unreadable(std::string_view why) {
  return IoError::unsupported(
      fmt::format("PDF: this file can't be read ({}); password-protected PDFs are not supported", why));
}

// One side of the intersection of the two boxes; a NaN coordinate gives way
// to the other box's.
double overlap(double a0, double a1, double b0, double b1) {
  const double lo = std::fmax(std::fmin(a0, a1), std::fmin(b0, b1));
  const double hi = std::fmin(std::fmax(a0, a1), std::fmax(b0, b1));
  return std::max(0.0, hi - lo);
}

struct PageSize {
  double width = 0;
  double height = 0;
  // The boxes leave no area: the page shows nothing but paper, and poppler
  // would draw it as a single pixel.
  bool blank = false;
};

PageSize page_size(const poppler::page& page) {
  const poppler::rectf media = page.page_rect(poppler::media_box);
  const poppler::rectf crop = page.page_rect(poppler::crop_box);
  PageSize s{overlap(media.left(), media.right(), crop.left(), crop.right()),
             overlap(media.top(), media.bottom(), crop.top(), crop.bottom())};
  if (!(s.width > 1.0 / 4096.0) || !(s.height > 1.0 / 4096.0)) s = {kA4Width, kA4Height, true};
  const auto o = page.orientation();
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(s.width, s.height);
  s.width = std::max(s.width, 1.0);
  s.height = std::max(s.height, 1.0);
  return s;
}

float render_scale(const PageSize& s) {
  const double longer = std::max(s.width, s.height);
  return static_cast<float>(
      std::min({static_cast<double>(kPreferredScale), kMaxSide / longer, std::sqrt(kMaxArea / (s.width * s.height))}));
}

// Straight 8-bit RGBA from a premultiplied pixel: colour / alpha, at most 1.
std::array<std::uint8_t, 4> straighten(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if (a == 255) return {r, g, b, 255};
  const float alpha = static_cast<float>(a) / 255.0f;
  auto channel = [&](std::uint8_t c) {
    return alpha > 0.0f ? color::encode_u8(std::min(static_cast<float>(c) / 255.0f / alpha, 1.0f)) : std::uint8_t{0};
  };
  return {channel(r), channel(g), channel(b), a};
}

}  // namespace

std::expected<ImportResult, IoError> import_pdf(std::string_view name, std::span<const std::uint8_t> bytes,
                                                const InterruptHooks& hooks) {
  quiet_poppler();
  poppler::byte_array data(bytes.begin(), bytes.end());
  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_data(&data));
  if (!pdf) return std::unexpected(unreadable("damaged, or not a PDF"));
  if (pdf->is_locked()) return std::unexpected(unreadable("encrypted"));
  const int count = pdf->pages();
  if (count <= 0) return std::unexpected(IoError::unsupported("PDF: the file has no pages"));

  std::vector<std::string> warnings;
  const std::size_t pages = std::min<std::size_t>(static_cast<std::size_t>(count), kMaxPages);
  const auto pages_warning = [&](std::size_t imported) {
    return fmt::format("PDF: {} pages; only the first {} were imported", count, imported);
  };
  if (static_cast<std::size_t>(count) > kMaxPages) warnings.push_back(pages_warning(kMaxPages));

  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_paper_color(0xFFFFFFFFu);

  std::optional<doc::Document> document;
  std::vector<doc::Layer> layers;
  // Rendered pages stay in memory as layers: each page must fit beside them.
  std::uint64_t budget = base::available_memory();
  for (std::size_t i = 1; i <= pages; ++i) {
    if (hooks.cancelled()) return std::unexpected(IoError::cancelled());
    std::unique_ptr<poppler::page> page(pdf->create_page(static_cast<int>(i - 1)));
    if (!page) {
      warnings.push_back(fmt::format("PDF: page {} is empty", i));
      continue;
    }
    const PageSize size = page_size(*page);
    const float s = render_scale(size);
    const double w = std::ceil(size.width * s) + 1, h = std::ceil(size.height * s) + 1;
    const std::uint64_t need = base::mul_sat(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), 4) +
                               pixmap::tile_bytes(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
    if (need > budget) {
      std::erase(warnings, pages_warning(kMaxPages));
      warnings.push_back(pages_warning(i - 1));
      break;
    }
    if (s < kPreferredScale)
      warnings.push_back(fmt::format("PDF: page {} is very large; rendered at {:.0f} ppi", i, s * 72.0f));

    const double dpi = static_cast<double>(s * 72.0f);
    poppler::image image;
    std::uint32_t pw = 0, ph = 0;
    if (size.blank) {
      pw = static_cast<std::uint32_t>(std::round(size.width * s));
      ph = static_cast<std::uint32_t>(std::round(size.height * s));
    } else {
      image = renderer.render_page(page.get(), dpi, dpi);
      if (image.is_valid() && image.width() > 0 && image.height() > 0) {
        pw = static_cast<std::uint32_t>(image.width());
        ph = static_cast<std::uint32_t>(image.height());
      }
    }
    if (pw == 0 || ph == 0) {
      warnings.push_back(fmt::format("PDF: page {} is empty", i));
      continue;
    }
    if (!document) {
      document = doc::Document::create(std::string(name), pw, ph, color::ColorMode::Rgb, color::SampleType::U8);
      document->resolution_dpi = s * 72.0f;
    }
    raster::Surface surface = raster::Surface::create(kLayerFormat);
    if (size.blank) {
      const float white[] = {1.0f, 1.0f, 1.0f, 1.0f};
      surface.fill_rect(geom::Rect{0, 0, static_cast<std::int32_t>(pw), static_cast<std::int32_t>(ph)}, white);
    } else {
      pixmap::fill(surface,
                   pixmap::Argb{reinterpret_cast<const std::uint8_t*>(image.const_data()),
                                static_cast<std::size_t>(image.bytes_per_row()), pw, ph},
                   0, 0, straighten);
      image = poppler::image();
    }
    budget -= std::min(budget, base::mul_sat(surface.tiles().size(), raster::kTilePixels * 4));
    doc::Layer layer = doc::Layer::create(fmt::format("Page {}", i), std::move(surface));
    layer.visible = i == 1;
    layers.push_back(std::move(layer));
    const float done = std::min(static_cast<float>(i) / static_cast<float>(pages) * 0.95f, 1.0f);
    if (std::isfinite(done)) hooks.progress(done);
  }
  if (!document) return std::unexpected(IoError::unsupported("PDF: no page could be rendered"));
  std::reverse(layers.begin(), layers.end());
  document->layers = std::move(layers);
  return ImportResult{std::move(*document), std::move(warnings), false, false};
}

}  // namespace quorvantis::io::pdf_import
