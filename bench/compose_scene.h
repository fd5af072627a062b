#pragma once
// The compositing benchmark's scene, shared by compose_bench and the libvips
// comparison: eight full-canvas opaque RGB 8-bit layers cycling through
// Normal at 50 %, Multiply, Screen, Overlay and Difference. Pixel values
// follow a fixed formula, so the comparison writes the very same layers.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/base/par.h"
#include "quorvantis/doc/document.h"

namespace bench_scene {

using namespace quorvantis;

inline constexpr std::int32_t kWidth = 7680;
inline constexpr std::int32_t kHeight = 4320;
inline constexpr int kLayers = 8;

struct LayerSpec {
  color::BlendMode mode;
  float opacity;
};

inline constexpr std::array<LayerSpec, 5> kCycle{{{color::BlendMode::Normal, 0.5f},
                                                 {color::BlendMode::Multiply, 1.0f},
                                                 {color::BlendMode::Screen, 1.0f},
                                                 {color::BlendMode::Overlay, 1.0f},
                                                 {color::BlendMode::Difference, 1.0f}}};

inline LayerSpec spec(int layer) { return kCycle[static_cast<std::size_t>(layer) % kCycle.size()]; }

// The RGBA bytes of pixel (x, y) of layer k.
inline std::array<std::uint8_t, 4> pixel(int k, std::int32_t x, std::int32_t y) {
  const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y), uk = static_cast<std::uint32_t>(k);
  return {static_cast<std::uint8_t>(ux * 3 + uk * 37), static_cast<std::uint8_t>(uy * 5 + uk * 11),
          static_cast<std::uint8_t>((ux ^ uy) + uk * 53), 255};
}

// Layer k's surface: whole tiles built in parallel, then inserted.
inline raster::Surface layer_surface(int k, std::int32_t width, std::int32_t height) {
  const color::PixelFormat format{color::ColorMode::Rgb, color::SampleType::U8, true};
  raster::Surface s = raster::Surface::create(format);
  const std::int32_t cols = (width + 255) / 256, rows = (height + 255) / 256;
  std::vector<std::shared_ptr<raster::Tile>> tiles(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
  base::par::for_each_index(tiles.size(), [&](std::size_t i) {
    const auto tx = static_cast<std::int32_t>(i % static_cast<std::size_t>(cols));
    const auto ty = static_cast<std::int32_t>(i / static_cast<std::size_t>(cols));
    auto tile = raster::Tile::zeroed(4);
    auto bytes = raster::make_writable(tile);
    for (std::int32_t y = 0; y < 256; ++y)
      for (std::int32_t x = 0; x < 256; ++x) {
        const std::int32_t gx = tx * 256 + x, gy = ty * 256 + y;
        if (gx >= width || gy >= height) continue;
        const auto p = pixel(k, gx, gy);
        std::copy(p.begin(), p.end(), bytes.begin() + (static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)) * 4);
      }
    tiles[i] = std::move(tile);
  });
  for (std::size_t i = 0; i < tiles.size(); ++i)
    s.insert_tile({static_cast<std::int32_t>(i % static_cast<std::size_t>(cols)),
                   static_cast<std::int32_t>(i / static_cast<std::size_t>(cols))},
                  std::move(tiles[i]));
  return s;
}

inline doc::Document document(std::int32_t width = kWidth, std::int32_t height = kHeight, int layers = kLayers) {
  doc::Document d = doc::Document::create("bench", static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height), color::ColorMode::Rgb,
                                          color::SampleType::U8);
  for (int k = 0; k < layers; ++k) {
    doc::Layer l = doc::Layer::create("Layer " + std::to_string(k + 1), layer_surface(k, width, height));
    l.blend = spec(k).mode;
    l.opacity = spec(k).opacity;
    d.layers.push_back(std::move(l));
  }
  return d;
}

}  // namespace bench_scene
