#pragma once
// Where dragged things snap: a point (a tool position, a guide being
// dragged) or a moving rectangle (a layer being moved). The candidate lines
// of a document are collected once into SnapTargets; each query scans them
// and also returns the short marks the canvas draws to show what was
// snapped to.
//
// Coordinates are document pixels as doubles; the tolerance is in the same
// units (the canvas passes 8 screen pixels divided by the zoom). Ties go to
// the line collected first, except that a guide beats any other kind at the
// same distance; the grid wins only when strictly nearer than every line.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"

namespace quorvantis::engine::snap {

enum class SnapKind : std::uint8_t {
  Guide,
  Grid,
  DocumentEdge,
  DocumentCentre,
  LayerEdge,
  LayerCentre,
  SelectionEdge,
};

// A candidate line: the x of a vertical line or the y of a horizontal one,
// spanning start..end along the other axis.
struct Target {
  double position = 0;
  double start = 0;
  double end = 0;
  SnapKind kind = SnapKind::Guide;
  bool operator==(const Target&) const = default;
};

// A mark to draw; vertical for a snapped x.
struct SnapLine {
  double position = 0;
  double start = 0;
  double end = 0;
  SnapKind kind = SnapKind::Guide;
  bool vertical = false;
  bool operator==(const SnapLine&) const = default;
};

// Which candidates to collect.
struct SnapSources {
  double grid_spacing = 0;
  bool guides = false;
  bool grid = false;
  bool layers = false;
  bool document_bounds = false;
  bool selection = false;
};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Rect&) const = default;
};

struct PointSnap {
  double x = 0;
  double y = 0;
  std::vector<SnapLine> marks;  // the x mark first
};

struct RectSnap {
  double dx = 0;
  double dy = 0;
  std::vector<SnapLine> marks;  // those of the x axis first
};

struct SnapTargets {
  std::optional<double> grid;     // spacing
  std::vector<Target> vertical;   // candidates for x
  std::vector<Target> horizontal; // candidates for y
  Rect bounds;                    // (0, 0, width, height): the extent of grid lines

  // Document bounds, guides, the grid, visible layers not in `excluded`
  // (neither groups nor adjustment layers without a mask) and the
  // selection's edges, as `sources` asks.
  static SnapTargets from_document(const doc::Document& document, const SnapSources& sources,
                                   const std::vector<doc::LayerId>& excluded);

  // Edges and centre lines of a rectangle, the vertical ones first.
  void add_rect(const Rect& r, SnapKind edge, SnapKind centre);

  // The line (or grid line) a value snaps to on one axis.
  std::optional<Target> nearest(bool vertical, double value, double tolerance) const;
  PointSnap snap_point(double x, double y, double tolerance) const;
  // The offset that snaps the nearest of a rectangle's edges or centre on each axis.
  RectSnap snap_rect(const Rect& r, double tolerance) const;
};

// A layer as a moving rectangle; none for a missing layer, a group, an
// adjustment layer without a mask or an empty one.
std::optional<Rect> layer_rect(const doc::Document& document, doc::LayerId layer);

}  // namespace quorvantis::engine::snap
