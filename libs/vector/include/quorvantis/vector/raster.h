#pragma once
// The exact-area scanline rasteriser behind every vector outline: fills,
// strokes, vector masks and path selections.
//
// A rasteriser holds the edges of one or more polygon sets (components),
// each with a fill rule and the path operation that merges it into the area
// of the components before it, plus an inversion flag. Coverage is analytic:
// each pixel row is cut into bands in which no edge starts, ends or crosses
// another, and inside a band the trapezoids between consecutive edges are
// accumulated with their exact area. Components are combined per pixel by
// their operations, never by polygon clipping.
//
// Limits that keep any input cheap and finite: edge parts farther than 2^40
// from the origin are moved onto that square's sides (no pixel can tell),
// and one band is split at crossings about as many times as it has edges
// (fewer when crowded, depth at most 24); crossings left after that are
// evaluated as if the band had none.
//
// Coverage lists hold one f32 in 0..1 per pixel of a rectangle, rows from
// the top, left to right: pixel (x, y) at (y - y0) * width + (x - x0).
// A built rasteriser is only read, so it may be rendered from many threads
// at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quorvantis/doc/vector.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::vector::raster {

using doc::vector::FillRule;
using doc::vector::PathOp;
using geom::Point;
using geom::Rect;

// One polygon set taking part in the fill. The first component's op is
// never used.
struct Component {
  FillRule fill_rule = FillRule::NonZero;
  PathOp op = PathOp::Combine;

  bool operator==(const Component&) const = default;
};

// A non-horizontal polygon edge; its x at height y is x + (y - y_min) * dx_dy.
struct Edge {
  double x = 0;  // at the upper end
  double y_min = 0;
  double y_max = 0;
  double dx_dy = 0;
  std::int32_t dir = 1;  // +1 running downwards in polygon order, -1 upwards
  std::uint32_t component = 0;

  bool operator==(const Edge&) const = default;
};

// An edge as seen inside one band.
struct BandEdge {
  double x_top = 0;
  double x_bottom = 0;
  double x_mid = 0;
  std::uint32_t edge = 0;  // index into Rasterizer::edges
};

// Scratch state of one sequential rendering call, reused from row to row so
// that nothing is allocated per row or per pixel.
struct RowState {
  std::vector<std::uint32_t> active;  // edges overlapping the current row, in edge order
  std::vector<double> splits;         // band boundaries of the current row
  // The active edges that reach the current band, kept up to date band by
  // band from `starts` (each edge's first band top, sorted), so that a row
  // with many short edges does not look at all of them in every band.
  std::vector<std::uint32_t> candidates;
  std::vector<std::pair<double, std::uint32_t>> starts;
  std::vector<BandEdge> band_edges;   // edges of the band being processed
  std::vector<std::int32_t> winding;  // per component, at least one entry
  // Signed area per pixel of the row, width + 1 entries; the running sum of
  // the first k + 1 is the coverage of pixel k.
  std::vector<float> cover;
  // The cover cells written in the current row (lo > hi: none), so that a
  // row costs its edges, not its width, apart from the output itself.
  std::size_t touched_lo = 0;
  std::size_t touched_hi = 0;
};

struct Rasterizer {
  // Minimum and maximum corner of the end points of every finite edge added,
  // horizontal ones included; none while no finite edge was added.
  std::optional<std::pair<Point, Point>> bounds;
  std::vector<Edge> edges;  // sorted by y_min ascending (stable, total order)
  std::vector<Component> components;
  bool inverted = false;    // the final area is replaced by its complement
  bool all_combine = true;  // no later component has an op other than Combine

  // Appends one component. Every polygon of two or more points is closed
  // implicitly; an edge with a non-finite end is left out and does not widen
  // the bounds.
  void add_component(std::span<const std::vector<Point>> polygons, PathOp op, FillRule fill_rule);

  // width * height coverage values. Requests of more than 32 rows and more
  // than 65,536 pixels run in 32-row chunks on the shared pool; the values
  // are identical to a sequential run.
  std::vector<float> render(const Rect& rect) const;
  // The coverage of `rect` into the first width * height values of `out`, on
  // the calling thread only (safe inside pool tasks). Throws
  // ContractViolation when `out` is shorter.
  void render_into(const Rect& rect, std::span<float> out) const;
  // Adds the contribution of the band top..bottom of the current row to
  // state.cover (a step of render_into; x0 is the rectangle's left edge).
  // state.candidates holds every edge that overlaps the band.
  void band(std::int32_t x0, RowState& state, std::uint32_t depth, double top, double bottom) const;
};

}  // namespace quorvantis::vector::raster

namespace quorvantis::vector {

using raster::Rasterizer;

// The fill area of a path: each run of subpaths joined by Join becomes one
// component under the path's fill rule, merged by the op of its first
// subpath (the first run always as Combine); the path's inversion is kept.
// Open subpaths are filled as if closed.
Rasterizer fill_rasterizer(const doc::vector::Path& path, double tolerance);

}  // namespace quorvantis::vector
