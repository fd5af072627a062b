#pragma once
// A stored 16-bit gray image: the image of a sampled brush tip and of a tile
// texture. A plain value; copying copies the samples.

#include <cstdint>
#include <vector>

namespace quorvantis::paint::tile {

// Samples row by row from the top-left pixel, width per row: 0 is black (for
// a tip: no coverage), 65535 white (full coverage). Users check that the
// sample count equals width x height before relying on it.
struct GrayTile {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> data;

  bool operator==(const GrayTile&) const = default;
};

}  // namespace quorvantis::paint::tile
