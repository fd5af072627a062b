#pragma once
// An RGBA8 picture in memory: what textures are made from and what a
// screenshot delivers. Rows top to bottom, no padding.

#include <cstdint>
#include <vector>

#include "quorvantis/ui/geometry.h"

namespace quorvantis::ui {

struct ColorImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // width * height * 4 bytes.
  std::vector<std::uint8_t> rgba;
  // Whether the colour channels are already multiplied by alpha.
  bool premultiplied = false;

  static ColorImage filled(std::uint32_t width, std::uint32_t height, Color32 color);
  bool valid() const { return rgba.size() == std::size_t{width} * height * 4; }
  // The pixel at (x, y) as stored; transparent outside the picture.
  Color32 pixel(std::uint32_t x, std::uint32_t y) const;
  bool operator==(const ColorImage&) const = default;
};

}  // namespace quorvantis::ui
