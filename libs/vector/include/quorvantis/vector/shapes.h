#pragma once
// Outlines of live shapes: rectangles with per-corner radii, ellipses,
// regular polygons and stars, and thick lines. Every result is one closed
// subpath (Combine, NonZero, not inverted) running clockwise on screen for
// positive sizes, y growing downwards.

#include <array>
#include <cstdint>

#include "quorvantis/doc/shape.h"
#include "quorvantis/doc/vector.h"

namespace quorvantis::vector::shapes {

using doc::vector::Path;

// Quarter-circle handle length as a fraction of the radius, 4(sqrt 2 - 1)/3.
inline constexpr double kKappa = 0.5522847498307935;

// Corners top-left, top-right, bottom-right, bottom-left; negative sizes are
// used as given.
Path rect(double x, double y, double width, double height);
// Radii top-left, top-right, bottom-right, bottom-left, scaled down together
// until the two radii of every side fit it; sizes taken as absolute values.
// Plain `rect` when no radius is left.
Path rounded_rect(const std::array<double, 4>& radii, double x, double y, double width, double height);
// Four smooth knots: top, right, bottom, left.
Path ellipse(double x, double y, double width, double height);
// A regular polygon of 3..100 sides inscribed in the rectangle's ellipse,
// first vertex at the top centre; a star of twice the vertices when
// 0 < star_ratio < 1, its inner vertices at star_ratio of the radius.
Path polygon(std::uint32_t sides, double x, double y, double width, double height, double star_ratio);
// The segment widened to `weight` (negative counts as 0).
Path line(double x0, double y0, double x1, double y1, double weight);

Path live_path(const doc::vector::LiveShape& shape);

}  // namespace quorvantis::vector::shapes
