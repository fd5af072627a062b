#pragma once
// Snapping of canvas pointer events: at a press the gesture's candidate
// lines are collected once (guides, grid, document and layer edges and
// centres, the selection's bounds, as View > Snap To asks), and every drag
// and release pulls the pointer point, or the box it moves, onto the
// nearest of them. With regular snapping off, a box moved by the Move or
// Crop tool still aligns with other layers and the document's centre
// lines: the smart guides, drawn while they hold. Guides pulled from a
// ruler snap along their own axis through a cache kept per document
// revision. UI thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quorvantis/doc/ids.h"
#include "quorvantis/engine/snap.h"
#include "quorvantis/ui/input.h"

#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui {
class Painter;
}

namespace quorvantis::ui::canvas {
struct ToolEvent;
}

namespace quorvantis::ui::snap_ui {

using engine::snap::SnapTargets;

enum class SnapMode : std::uint8_t { PointerSnap = 0, MovingBox = 1, TransformBox = 2, GuideMove = 3 };

// The snapping of one pointer gesture, from its press to its release.
struct ActiveSnap {
  SnapTargets targets;
  SnapTargets smart;
  SnapMode mode = SnapMode::PointerSnap;
  engine::snap::Rect box;
  std::array<double, 2> press{0.0, 0.0};
  bool suspended = false;
};

// The targets a guide pulled from a ruler snaps to, for one document
// revision.
struct GuideSnapCache {
  doc::DocId document;
  std::uint64_t revision = 0;
  SnapTargets targets;
};

// The candidate lines of the active document as the View menu asks, or the
// smart-guide lines (layer edges and centres, document centres) with
// `smart`; `excluded` layers give none.
SnapTargets build(const QuorvantisApp& app, const std::vector<doc::LayerId>& excluded, bool smart);
// Every canvas pointer event passes here before the tools: the same event,
// its position possibly snapped.
canvas::ToolEvent filter_event(QuorvantisApp& app, const canvas::ToolEvent& event, Modifiers modifiers);
// A guide being pulled from a ruler: its position snapped along its axis.
double snap_guide(QuorvantisApp& app, bool vertical, double position);
// The point snapped for the gesture in progress; stores the marks.
std::array<double, 2> apply(QuorvantisApp& app, std::array<double, 2> point);
// The box a Move-tool drag moves: the selected pixels' bounds while pixels
// float, else the union of the selected layers' boxes.
std::optional<engine::snap::Rect> moving_rect(const QuorvantisApp& app);
// The bounding box of four corners; non-numbers are ignored.
engine::snap::Rect quad_rect(const std::array<std::array<double, 2>, 4>& corners);
// The moving box's outline and the smart-guide marks.
void draw(const QuorvantisApp& app, const Painter& painter, const canvas::ViewXform& xform);

}  // namespace quorvantis::ui::snap_ui
