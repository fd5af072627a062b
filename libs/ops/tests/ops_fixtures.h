#pragma once
// Documents built tile by tile, so that tests decide exactly which tiles
// documents and snapshots share.

#include <cstdint>
#include <memory>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/ops/tiles.h"

namespace qv_ops {

using namespace quorvantis;
using TilePtr = std::shared_ptr<raster::Tile>;

constexpr color::PixelFormat kRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};
constexpr std::uint64_t kTile = 256 * 256 * 4;  // bytes of one RGBA8 tile

inline TilePtr tile(std::uint8_t v = 1) {
  const std::uint8_t px[4] = {v, v, v, 255};
  return raster::Tile::filled(px);
}

// A surface holding `tiles` at (0, 0), (1, 0), ...
inline raster::Surface surface_of(const std::vector<TilePtr>& tiles, color::PixelFormat f = kRgba8) {
  raster::Surface s = raster::Surface::create(f);
  for (std::size_t i = 0; i < tiles.size(); ++i) s.insert_tile({static_cast<std::int32_t>(i), 0}, tiles[i]);
  return s;
}

// One raster layer per list of tiles.
inline doc::Document doc_of(const std::vector<std::vector<TilePtr>>& layers) {
  doc::Document d = doc::Document::create("d", 1024, 256, color::ColorMode::Rgb, color::SampleType::U8);
  for (const auto& tiles : layers) d.layers.push_back(doc::Layer::create("l", surface_of(tiles)));
  return d;
}

inline std::shared_ptr<const doc::Document> shared(doc::Document d) {
  return std::make_shared<const doc::Document>(std::move(d));
}

inline std::uint64_t u64(ops::u128 v) { return static_cast<std::uint64_t>(v); }

}  // namespace qv_ops
