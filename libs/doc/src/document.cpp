#include "quorvantis/doc/document.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "quorvantis/raster/pixel.h"

namespace quorvantis::doc {

Document Document::create(std::string name, std::uint32_t width, std::uint32_t height, color::ColorMode mode,
                          color::SampleType depth) {
  DocId id = DocId::draw();
  Document doc;
  doc.id = id;
  doc.name = std::move(name);
  doc.size = geom::Size{width, height};
  doc.mode = mode;
  doc.depth = depth;
  return doc;
}

Document Document::with_background(std::string name, std::uint32_t width, std::uint32_t height,
                                   color::ColorMode mode, color::SampleType depth, const color::Color& background) {
  Document doc = create(std::move(name), width, height, mode, depth);
  color::PixelFormat format = doc.layer_format();
  Layer layer = Layer::raster("Background", format);
  layer.locks.transparency = true;
  layer.locks.position = true;
  std::array<float, 3> rgb = background.to_rgb();
  std::vector<float> values = raster::from_rgba(format, {rgb[0], rgb[1], rgb[2], background.alpha});
  // Sizes are used as signed 32-bit coordinates.
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  geom::Rect canvas{0, 0, static_cast<std::int32_t>(std::min(width, kMax)),
                    static_cast<std::int32_t>(std::min(height, kMax))};
  std::get<raster::Surface>(layer.content).fill_rect(canvas, values);
  doc.layers.push_back(std::move(layer));
  return doc;
}

color::PixelFormat Document::layer_format() const {
  using color::ColorMode;
  ColorMode m = mode;
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone: m = ColorMode::Grayscale; break;
    case ColorMode::Indexed:
    case ColorMode::Multichannel: m = ColorMode::Rgb; break;
    case ColorMode::Grayscale:
    case ColorMode::Rgb:
    case ColorMode::Cmyk:
    case ColorMode::Lab: break;
  }
  return color::PixelFormat{m, depth, true};
}

std::vector<ArtboardEntry> Document::artboards() const {
  std::vector<ArtboardEntry> out;
  for (const Layer& l : layers)
    if (const GroupContent* g = l.group(); g && g->artboard) out.push_back({l.id, l.name, &*g->artboard});
  return out;
}

}  // namespace quorvantis::doc
