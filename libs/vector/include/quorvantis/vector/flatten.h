#pragma once
// Curve flattening: a subpath of cubic segments becomes a polyline whose
// straight pieces stay within a tolerance of the curve.

#include <vector>

#include "quorvantis/doc/vector.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::vector::flatten {

using geom::Point;

// One flattened subpath. No two consecutive points are equal (within 1e-12
// in both coordinates); a closed polyline does not repeat its first point.
struct Polyline {
  std::vector<Point> points;
  // One per point: true at the first point and at the end of every segment,
  // false at points inside a flattened curve. The stroker joins them
  // differently.
  std::vector<bool> anchors;
  bool closed = false;

  bool operator==(const Polyline&) const = default;
};

// Straight segments give their end anchor only; a curve is cut into equal
// parameter steps, ceil(sqrt(0.75 M / t0)) of them (M the larger second
// difference of its control points, t0 the tolerance, lowered to a
// thousandth of the control polygon's length for small curves and at least
// 1e-4), at most 65,536 per segment.
Polyline flatten_subpath(const doc::vector::Subpath& subpath, double tolerance);

}  // namespace quorvantis::vector::flatten
