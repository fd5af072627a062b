#pragma once
// What the canvas draws for the tools: marching ants (previews and the
// selection outline), the selection-mode badge and word, ellipse previews,
// the two-row size readout, the drawn tool cursors and the Pencil's pixel
// square, and the Eyedropper's ring. UI thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/input.h"
#include "quorvantis/ui/painter.h"

#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/tool.h"
#include "quorvantis/ui/app/tool_input.h"

namespace quorvantis::ui::canvas {
struct ViewXform;
}

namespace quorvantis::ui::tool_feedback {

// (time x 10) mod 8, the remainder with the sign of the dividend.
float phase_at(double seconds);
// The frame's phase; asks for a repaint in 0.1 s so the ants keep moving.
float ants_phase(Context& ctx);
// The white polyline, then black dashes (4 on, 4 off, running on across
// joints). With `clip`, each segment is cut to the rectangle before it is
// dashed, the pattern continuing as if drawn whole: the visible picture is
// the same, and its cost follows the visible length, not the zoom.
std::vector<Shape> ants(std::span<const Vec2> points, bool closed, float phase, std::optional<Rect> clip = {});
void draw_ants(const Painter& painter, std::span<const Vec2> points, bool closed);

enum class Badge : std::uint8_t { Add = 0, Subtract = 1, Intersect = 2 };
std::optional<Badge> badge(const QuorvantisApp& app, state::Tool tool, Modifiers modifiers);
std::vector<std::array<Vec2, 2>> badge_glyph(Badge kind, Vec2 centre, float half);
void draw_badge(const Painter& painter, Badge kind, bool at_point, Vec2 pointer);
// "replace", "add", "subtract" or "intersect".
std::string document_selection_mode(const QuorvantisApp& app, state::Tool tool, Modifiers modifiers);

std::vector<Vec2> ellipse_points(Rect rect);

}  // namespace quorvantis::ui::tool_feedback

namespace quorvantis::ui::tool_cursor {

struct ToolCursorShape {
  std::uint8_t kind = 0;  // 0 circle, 1 crosshair
  bool centre_cross = false;
  float size = 0.0f;
  float gap = 0.0f;
};
void show(const Painter& painter, const ToolCursorShape& shape, Vec2 at);

}  // namespace quorvantis::ui::tool_cursor

namespace quorvantis::ui::canvas {

// Draws the outline segments as ants, moved by `offset` document pixels.
void marching_ants_segments(const Painter& painter, const ViewXform& xform, std::span<const OutlineSegment> segments,
                            std::array<std::int32_t, 2> offset, double time);
// The two-row label/value box beside the pointer.
void draw_readout(Context& ctx, std::string_view id, std::array<std::string_view, 2> labels,
                  std::array<std::string, 2> values, Vec2 pointer);
// The Pencil's square: exactly the pixels it will set, snapped to physical pixels.
Rect pencil_cursor_rect(const ViewXform& xform, DocPoint pointer, float size, float pixels_per_point);
// The Eyedropper's ring around the pointer; false when not drawn.
bool eyedropper_ring(QuorvantisApp& app, const Painter& painter, const ViewXform& xform, bool held, Vec2 pointer);
// A colour component as a byte: clamped below 0, 255 above 1, rounded.
std::uint8_t component_byte(float v);

}  // namespace quorvantis::ui::canvas
