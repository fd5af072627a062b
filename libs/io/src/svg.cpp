// SVG sniffing, parsing, the canvas fit, the import and rasterising.

#include "quorvantis/io/svg.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"
#include "svg_layers.h"
#include "svg_render.h"
#include "svg_tree.h"
#include "svg_xml.h"

namespace quorvantis::io::svg {
namespace {

// The length of a Unicode White_Space character at the start of `s`, 0 when
// none.
std::size_t white_space_at(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  static constexpr std::string_view kWide[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
      "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::string_view w : kWide)
    if (s.starts_with(w)) return w.size();
  return 0;
}

// Invalid UTF-8 sequences become U+FFFD, as a lossy decoder would.
std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t c = bytes[i];
    std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    bool ok = n != 9 && i + n < bytes.size() + (n == 0);
    for (std::size_t k = 1; ok && k <= n; ++k) ok = i + k < bytes.size() && (bytes[i + k] & 0xC0) == 0x80;
    if (ok && n == 1) ok = c >= 0xC2;
    if (ok) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), n + 1);
      i += n + 1;
    } else {
      out += "\uFFFD";
      ++i;
    }
  }
  return out;
}

std::expected<Tree, IoError> parse(std::span<const std::uint8_t> bytes) {
  const bool gzip = xml::is_gzip(bytes);
  static constexpr std::string_view kText = "text";
  const bool may_have_text =
      gzip || (bytes.size() >= 4 && std::search(bytes.begin(), bytes.end(), kText.begin(), kText.end()) != bytes.end());
  const Fonts* fonts = may_have_text ? &shared_fonts() : nullptr;
  std::string text;
  if (gzip) {
    auto inflated = xml::inflate(bytes);
    if (!inflated) return std::unexpected(IoError::svg(std::move(inflated.error())));
    text = std::move(*inflated);
  } else {
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  auto tree = build_tree(text, fonts);
  if (!tree) return std::unexpected(IoError::svg(std::move(tree.error())));
  return std::move(*tree);
}

std::uint32_t pixel_side(float side, float s) {
  const std::uint32_t v = base::sat_cast<std::uint32_t>(std::round(static_cast<double>(side * s)));
  return std::min(std::max(v, 1u), kMaxCanvasSide);
}

std::uint8_t straight(std::uint8_t c, std::uint8_t a) {
  if (a == 255) return c;
  const double v = c / (a / 255.0) + 0.5;
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

bool is_svg(std::span<const std::uint8_t> bytes) {
  const std::string text = lossy_utf8(bytes.first(std::min(bytes.size(), kSniffBytes)));
  std::string_view rest = text;
  while (rest.starts_with("\uFEFF")) rest.remove_prefix(3);
  while (const std::size_t n = white_space_at(rest)) rest.remove_prefix(n);
  if (rest.size() < 4) return false;
  if (rest.starts_with("<svg")) return true;
  if (rest.starts_with("<?xml") || rest.starts_with("<!DOCTYPE") || rest.starts_with("<!--"))
    return rest.find("<svg") != std::string_view::npos;
  return false;
}

CanvasFit canvas(float width, float height, std::vector<std::string>& warnings) {
  const float w = std::isnan(width) ? 1.0f : std::max(width, 1.0f);
  const float h = std::isnan(height) ? 1.0f : std::max(height, 1.0f);
  const float limit = static_cast<float>(kMaxCanvasSide);
  const float s = std::min({limit / w, limit / h, 1.0f});
  if (s < 1.0f)
    warnings.push_back(fmt::format("SVG: the {:.0f} \u00d7 {:.0f} px drawing was scaled down to fit {} px", w, h,
                                   kMaxCanvasSide));
  return CanvasFit{pixel_side(w, s), pixel_side(h, s), s};
}

raster::Surface surface(std::span<const std::uint8_t> premultiplied, const geom::Rect& rect,
                        const color::PixelFormat& format) {
  const color::PixelFormat rgba8{color::ColorMode::Rgb, color::SampleType::U8, true};
  raster::Surface out = raster::Surface::create(rgba8);
  if (!rect.is_empty()) {
    std::vector<std::uint8_t> bytes(premultiplied.begin(), premultiplied.end());
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
      const std::uint8_t a = bytes[i + 3];
      if (a == 0) {
        bytes[i] = bytes[i + 1] = bytes[i + 2] = 0;
        continue;
      }
      for (std::size_t k = 0; k < 3; ++k) bytes[i + k] = straight(bytes[i + k], a);
    }
    out.write_interleaved(rect, bytes);
    out.prune();
  }
  if (format == rgba8) return out;
  raster::Surface converted = out.convert(format);
  converted.prune();
  return converted;
}

std::expected<ImportResult, IoError> import_svg(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto tree = parse(bytes);
  if (!tree) return std::unexpected(std::move(tree.error()));
  std::vector<std::string> warnings;
  const CanvasFit fit = canvas(tree->width, tree->height, warnings);
  doc::Document document =
      doc::Document::create(std::string(name), fit.width, fit.height, color::ColorMode::Rgb, color::SampleType::U8);
  const geom::Rect rect{0, 0, static_cast<std::int32_t>(fit.width), static_cast<std::int32_t>(fit.height)};
  Conv conv(*tree, warnings, rect, fit.scale, base::available_memory());

  // Counting stops as soon as it passes the limit.
  std::uint64_t count = 0;
  std::vector<const std::vector<Node>*> pending{&tree->root.children};
  while (!pending.empty() && count <= kMaxEditableElements) {
    const std::vector<Node>* list = pending.back();
    pending.pop_back();
    for (const Node& n : *list) {
      if (++count > kMaxEditableElements) break;
      if (const auto* g = std::get_if<Group>(&n.content)) pending.push_back(&g->children);
    }
  }
  if (count <= kMaxEditableElements) {
    document.layers = conv.convert_children(tree->root.children, 0, 0, tree->root.transform);
  } else {
    warnings.push_back(fmt::format("SVG: more than {} elements; opened as one pixel layer instead of shapes",
                                   kMaxEditableElements));
    if (auto layer = conv.whole_drawing()) document.layers.push_back(std::move(*layer));
  }
  if (document.layers.empty()) warnings.push_back("SVG: nothing to draw (an empty drawing)");
  return ImportResult{std::move(document), std::move(warnings), false, false};
}

std::expected<compose::Buffer, IoError> rasterize(std::span<const std::uint8_t> bytes, float scale) {
  auto tree = parse(bytes);
  if (!tree) return std::unexpected(std::move(tree.error()));
  std::vector<std::string> scratch;
  const CanvasFit fit = canvas(tree->width, tree->height, scratch);
  const float f = std::min(std::max(scale, kMinScale), kMaxScale) * fit.scale;
  auto side = [&](float v) {
    return std::max(base::sat_cast<std::uint32_t>(std::ceil(static_cast<double>(v * f))), 1u);
  };
  const std::uint32_t w = side(tree->width), h = side(tree->height);
  if (std::uint64_t{w} * h > kMaxRasterPixels)
    return std::unexpected(IoError::svg(fmt::format("{} \u00d7 {} px is too large to rasterise", w, h)));
  const geom::Rect rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  compose::Buffer out = compose::Buffer::transparent(rect);
  auto renderer = Renderer::open(*tree);
  auto pixels = renderer ? renderer->render({}, f, 0, 0, w, h) : std::nullopt;
  if (!pixels) return out;
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const std::uint8_t* p = pixels->data() + 4 * i;
    const std::uint8_t a = p[3];
    if (a == 0) continue;
    out.pixels[i] = raster::Rgba{straight(p[0], a) / 255.0f, straight(p[1], a) / 255.0f, straight(p[2], a) / 255.0f,
                                 a / 255.0f};
  }
  return out;
}

}  // namespace quorvantis::io::svg
