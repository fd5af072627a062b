#pragma once
// The stroker: the area covered by the stroke of a path, built as many small
// polygons (one per run of nearly straight segments, one per join, cap and
// dot), all turned the same way and added to a rasteriser as one nonzero
// component, so that their union is painted without any polygon clipping.
//
// The stroke is always centred on the path; inside and outside alignment is
// the shape renderer's business (twice the width, clipped by the fill).
//
// Orientation: y grows downwards; n(d) = (dy, -dx) / |d| is the normal of a
// direction d (zero for a zero d), hw half the stroke width.

#include <vector>

#include "quorvantis/doc/shape.h"
#include "quorvantis/doc/vector.h"
#include "quorvantis/vector/flatten.h"
#include "quorvantis/vector/raster.h"

namespace quorvantis::vector {

using doc::vector::LineCap;
using doc::vector::LineJoin;

// Geometric stroke settings, lengths in document pixels.
struct StrokeParams {
  std::vector<double> dashes;  // dash, gap, dash, ...; empty: solid
  double width = 0;            // full width of the outline
  double miter_limit = 1;      // largest miter length to width ratio
  double dash_offset = 0;      // distance into the pattern where every subpath starts
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;

  bool operator==(const StrokeParams&) const = default;
};

// The stroke area of every subpath, flattened at a tolerance derived from the
// flatness and the width; round pieces use the flatness itself.
Rasterizer stroke_rasterizer(const doc::vector::Path& path, const StrokeParams& params, double flatness);

namespace stroke {

using Polygon = std::vector<geom::Point>;

// Outline polygons of every polyline, dashed when some dash entry is
// positive; empty unless the width is positive and finite.
std::vector<Polygon> stroke_polygons(const std::vector<flatten::Polyline>& polylines, const StrokeParams& params,
                                     double tolerance);

// The dashes of one polyline, each an open polyline; the pattern starts
// `offset` into it. An odd-length pattern is used twice in a row. A pattern
// summing to at most 1e-9, or a polyline of fewer than two points, comes
// back whole. At most 10,000,000 walking steps are taken per polyline.
std::vector<flatten::Polyline> dash_polyline(const flatten::Polyline& polyline, const std::vector<double>& dashes,
                                             double offset);

// Appends the pieces of one polyline: runs, joins, caps, or a dot for a
// single point.
void stroke_one(const flatten::Polyline& polyline, const StrokeParams& params, std::vector<Polygon>& out,
                double tolerance);

// Appends `polygon` turned to a positive shoelace area; drops it when its
// area is below 1e-12.
void emit(std::vector<Polygon>& out, Polygon polygon);

// A regular polygon of at least 8 vertices with exactly the area of the
// circle.
Polygon circle(double cx, double cy, double radius, double tolerance);

// The cap at an end point (x, y) whose outward unit direction is (dx, dy).
void cap_piece(LineCap cap, std::vector<Polygon>& out, double x, double y, double dx, double dy, double half_width,
               double tolerance);

}  // namespace stroke
}  // namespace quorvantis::vector
