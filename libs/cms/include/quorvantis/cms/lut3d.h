#pragma once
// A three-input transform (document RGB to display, with or without
// proofing) sampled on a cubic grid for the GPU canvas.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quorvantis/cms/transform.h"

namespace quorvantis::cms::lut3d {

struct Lut3d {
  // size^3 RGBA entries; entry (r, g, b) is at b * size^2 + g * size + r.
  std::vector<std::array<float, 4>> entries;
  std::size_t size = 0;  // points per axis, at least 2

  // Samples the transform's exact pipeline at (r, g, b) / (size - 1). A
  // transform that is not 3->3 or 3->1 ("display LUTs need a 3→3 or 3→1
  // transform") or a size below 2 ("LUT size") is a caller error. One
  // output fills red, green and blue alike.
  static Lut3d from_transform(const transform::Transform& transform, std::size_t size);

  // Four bytes per entry, each trunc(clamp(v, 0, 1) * 255 + 0.5).
  std::vector<std::uint8_t> to_rgba8() const;
};

}  // namespace quorvantis::cms::lut3d
