#pragma once
// Pointer input on the canvas reaching the tools: the one routing function
// (`tool_event`), the gesture record's growth (`tool_move`), its completion
// into exactly one engine command (`finish_gesture`), the selection drags,
// the marquee shape, the polygonal lasso, the eyedropper, and the parameter
// builders the painting commands share. Every change to a document goes
// through the command entry. UI thread only.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/input.h"

#include "quorvantis/ui/app/canvas.h"
#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/tool.h"

namespace quorvantis::raster {
class Surface;
}

namespace quorvantis::ui::canvas {

using DocPoint = std::array<double, 2>;

enum class ToolEventKind : std::uint32_t { Press = 0, Drag = 1, Release = 2 };

struct ToolEvent {
  ToolEventKind kind = ToolEventKind::Press;
  float pressure = 1.0f;
  DocPoint position{0.0, 0.0};  // document pixels, not floored
};

// What a drag beginning at a press does with a selection.
enum SelectionDragKind : std::uint8_t { kMoveOutline = 0, kMovePixels = 1, kToolGesture = 2 };

// A live stroke painting while the pointer moves. The engine begins none
// yet (it refuses every live stroke), so the slot stays empty and the
// final command paints at the release.
struct LiveStroke {
  std::vector<geom::Rect> damage;
  doc::DocId document;
  std::uint64_t revision = 0;
  std::uint64_t base_key = 0;
  std::size_t fed = 0;
};

// One straight piece of the selection outline, integer document points.
struct OutlineSegment {
  std::array<std::int32_t, 2> a{0, 0};
  std::array<std::int32_t, 2> b{0, 0};
  bool operator==(const OutlineSegment&) const = default;
};

// The traced outline of one document's selection at one stride and region.
struct OutlineCache {
  doc::DocId document;
  std::uint64_t key = 0;
  std::vector<OutlineSegment> segments;
};

// The tool-input state the application object keeps between frames.
struct ToolInput {
  // The Polygonal Lasso's corners and the mode fixed at its first click.
  std::vector<DocPoint> polygon;
  std::string polygon_mode;
  // A painting tool samples colour while Alt is held.
  bool alt_sampling = false;
  // End of the previous brush stroke, for Shift-lines.
  std::optional<std::pair<doc::DocId, DocPoint>> last_stroke_end;
  std::optional<LiveStroke> live;
  // A painting press was delivered from its press event this gesture.
  bool live_flag = false;
  // While the canvas delivers a batch of samples, feeding waits for it.
  bool batching = false;
  // One-shot requests set by the brush mouse handling.
  bool resize_request = false;
  bool erase_request = false;
  std::optional<OutlineCache> outline;
  // The command entry gestures send through; empty: QuorvantisApp::run.
  std::function<std::expected<base::JsonValue, std::string>(std::string_view, base::json::Value)> entry;
};

// ---- routing ----

// The single road from a canvas pointer event to the tools.
void tool_event(QuorvantisApp& app, const ToolEvent& event, Modifiers modifiers);
// A pointer move: records the point into the gesture (or moves the whole
// gesture while Space repositions it).
void tool_move(QuorvantisApp& app, Modifiers modifiers, DocPoint position, float pressure);
// Turns a finished gesture into its tool's command.
void finish_gesture(QuorvantisApp& app, Drag gesture);

// Space pressed or released: while held, a gesture in progress follows the
// pointer instead of growing. For the keyboard layer to call.
void set_repositioning(QuorvantisApp& app, bool held);
// Return closes a polygonal lasso, Escape drops it; true when one was in
// progress. For the keyboard layer to call.
bool polygon_key_commit(QuorvantisApp& app);
bool polygon_key_cancel(QuorvantisApp& app);

// ---- selections ----

std::uint8_t selection_drag_kind(const QuorvantisApp& app, state::Tool tool, DocPoint p, Modifiers modifiers);
void finish_selection_drag(QuorvantisApp& app, std::uint8_t kind, DocPoint start, DocPoint end);
// The two (unordered) corners of the marquee: x0, y0, x1, y1.
std::array<double, 4> marquee_corners(const state::ToolOptions& options, const Drag& gesture, DocPoint current);
// The marquee's pixel box (floor of the minimum, ceiling of the maximum).
geom::Rect marquee_box(const std::array<double, 4>& corners);
bool command_moves_layer(const QuorvantisApp& app, state::Tool tool, Modifiers modifiers, DocPoint p);

void polygon_click(QuorvantisApp& app, Modifiers modifiers, DocPoint p);
void commit_polygon(QuorvantisApp& app);

// ---- colour sampling ----

std::optional<std::array<float, 3>> composite_color(QuorvantisApp& app, DocPoint p);
void sample_eyedropper(QuorvantisApp& app, Modifiers modifiers, DocPoint p);

// ---- painting ----

// The refusal text when the tool's command would hit a hidden layer.
std::optional<std::string> hidden_target(const QuorvantisApp& app, state::Tool tool);
base::json::Value paint_target(const QuorvantisApp& app);
base::json::Value stroke_params(const QuorvantisApp& app, state::Tool tool, bool erase,
                                const std::vector<std::vector<double>>& points);
std::optional<LiveStroke> begin_live_stroke(QuorvantisApp& app);
void feed_live_stroke(QuorvantisApp& app);
// The live stroke when it belongs to document `index` in its current state.
const LiveStroke* live_stroke(const QuorvantisApp& app, std::size_t index);

// ---- tool sets ----

bool is_brush_tool(state::Tool tool);
bool is_live_tool(state::Tool tool);
bool is_selection_tool(state::Tool tool);
// The tools whose gesture follows the pointer while Space is held.
bool is_repositioning_tool(state::Tool tool);

// ---- outline ----

// The stride of the outline grid at a zoom: a power of two, 1 ... 64.
std::int32_t outline_stride(float zoom);
// The traced region around the visible document range, snapped to cells.
geom::Rect outline_region(const std::array<double, 4>& visible, std::int32_t stride);
// The cache key: document, stride, region and the mask's tile serials.
std::uint64_t outline_key(doc::DocId document, std::int32_t stride, const geom::Rect& region,
                          const raster::Surface& mask);
// Traces the 50 % contour of the mask inside `trace` on a grid of `stride`.
std::vector<OutlineSegment> trace_outline(const raster::Surface& mask, const geom::Rect& trace, std::int32_t stride,
                                          bool parallel);
// The same into `out`, reusing its storage.
void trace_outline_into(const raster::Surface& mask, const geom::Rect& trace, std::int32_t stride, bool parallel,
                        std::vector<OutlineSegment>& out);

}  // namespace quorvantis::ui::canvas
