#pragma once
// Coverage of a layer's vector mask: 1 where the layer shows, 0 where the
// mask hides it, after the path's fill rule, operations and inversion and
// the mask's density. The feather takes no part; callers that honour it blur
// the values themselves.

#include <span>
#include <variant>
#include <vector>

#include "quorvantis/doc/vector.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/vector/raster.h"

namespace quorvantis::vector {

// A vector mask prepared once and rendered for any number of rectangles,
// from several threads at once.
struct CompiledVectorMask {
  // The path's fill, or one value everywhere (a disabled mask, or a path
  // without knots).
  std::variant<Rasterizer, float> source = 1.0f;
  bool apply_density = false;  // enabled and density below 1
  float density = 1.0f;        // raised to at least 0

  static CompiledVectorMask create(const doc::vector::VectorMask& mask);

  // width * height values, rows from the top; large requests use the
  // shared pool.
  std::vector<float> render(const geom::Rect& rect) const;
  // The same values computed on the calling thread only.
  std::vector<float> render_sequential(const geom::Rect& rect) const;
};

// CompiledVectorMask::create followed by render.
std::vector<float> vector_mask_values(const doc::vector::VectorMask& mask, const geom::Rect& rect);

}  // namespace quorvantis::vector
