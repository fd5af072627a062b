#pragma once
// The clone-source overlay of the Clone Stamp: the picture the tool would
// paint, mapped from the clone source by its offset, scale, rotation and
// flips and drawn around the pointer. The mapping, area, tint and mesh are
// pure; the clone sources and the engine's preview pixels belong to the
// retouching subsystem, which has none to give yet, so `draw_clone_preview`
// draws nothing. UI thread.

#include <array>
#include <cstdint>
#include <optional>

#include "quorvantis/geom/geom.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/painter.h"

#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::canvas {

// A target point p is cloned from source + m * (p - anchor); m row-major.
struct Mapping {
  std::array<double, 2> source{0.0, 0.0};
  std::array<double, 2> anchor{0.0, 0.0};
  std::array<double, 4> m{1.0, 0.0, 0.0, 1.0};
  bool operator==(const Mapping&) const = default;
};

// The matrix of a source scaled by width and height per cent, turned by
// `rotation` degrees and flipped: the inverse of rotation(-rotation) x
// diag(sx, sy), each scale at least 0.001.
std::array<double, 4> clone_matrix(double width_percent, double height_percent, double rotation, bool flip_h,
                                   bool flip_v);
// The pixel area around the pointer for a brush radius.
geom::Rect clone_area(std::array<double, 2> pointer, double radius);
// The overlay's premultiplied tint for an opacity in per cent.
Color32 clone_tint(double opacity);
// The textured mesh over `area`: a disc of 64 segments around the pointer
// when clipped, else the area's square.
Mesh clone_mesh(const ViewXform& xform, const geom::Rect& area, std::array<double, 2> pointer, double radius,
                bool clipped, Color32 tint, TextureId texture);

// Draws the overlay under the pointer for the Clone Stamp; nothing while
// no clone source is defined (none can be yet).
void draw_clone_preview(QuorvantisApp& app, const Painter& painter, const ViewXform& xform,
                        std::array<double, 2> pointer, std::optional<std::uint32_t> display);

}  // namespace quorvantis::ui::canvas
