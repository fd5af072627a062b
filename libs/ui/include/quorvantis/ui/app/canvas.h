#pragma once
// The canvas view and document area: the records the application object
// keeps for them, and the document area, which draws the tab strip and the
// active document's canvas (canvas_view.h) in the central region. There are
// no detached windows, tiled cells or GPU canvas: every canvas takes the
// CPU display path (display_doc.h). UI thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/image.h"
#include "quorvantis/ui/input.h"
#include "quorvantis/ui/plugin.h"
#include "quorvantis/ui/texture.h"

#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/tool.h"

namespace quorvantis::ui::canvas {

// What the CPU canvas texture of one (document, display) holds: the
// revision and stamp (display key XOR display signature) it was made for,
// and its size relative to the document (1 / reduction factor). A render
// that failed leaves all three as they were and keeps its error text, so
// that it is reported once.
struct CanvasCache {
  TextureHandle texture;
  std::uint64_t revision = 0;
  std::uint64_t stamp = 0;
  float texel_scale = 1.0f;
  std::optional<std::string> failure;
  // The GPU canvas's textures hold this document (GPU branch entries).
  bool on_gpu = false;
};

// The navigator's picture of a document.
struct NavigatorTexture {
  std::weak_ptr<const doc::Document> document;
  std::uint64_t revision = 0;
  TextureHandle texture;
};

// A channel view's textures.
struct ChannelViewCache {
  std::vector<TextureHandle> textures;
};

// The Lasso tool's straight-segment state: the document it belongs to.
struct LassoSegment {
  std::optional<doc::DocId> document;
};

// The one gesture in progress on the canvas: a press, its drags and the
// release that finishes it. Points are x, y and pressure.
struct Drag {
  state::Tool tool = state::Tool::Brush;
  // 0 moves the selection outline, 1 the selected pixels, 2 the tool's own.
  std::uint8_t kind = 2;
  std::array<double, 2> start{0.0, 0.0};
  std::vector<std::array<double, 3>> points;
  Modifiers press_modifiers;
  Modifiers modifiers;
  bool erase = false;
  // Set once Alt or Shift has been seen up since the press.
  bool alt_released = false;
  bool shift_released = false;
  // Space held: the gesture follows the pointer instead of growing.
  bool repositioning = false;
  std::optional<LassoSegment> lasso;
};

// The central area: the tab strip and the active document's canvas, the
// opening card of a document still being opened, or the dotted backdrop
// with a hint while nothing is open.
void document_area(QuorvantisApp& app, Region& region);
// Detached document windows (none today).
void extra_windows(QuorvantisApp& app, Context& ctx);
// Releases GPU resources of closed documents (there are none today).
void retain_gpu_documents(QuorvantisApp& app);

}  // namespace quorvantis::ui::canvas

namespace quorvantis::ui::tool_cursor {

// The plug-in that keeps a custom cursor image only with its cursor icon
// (there are no custom cursor images today: it does nothing).
class CursorLifecycle final : public Plugin {
 public:
  std::string_view debug_name() const override { return "tool_cursor::CursorLifecycle"; }
};

}  // namespace quorvantis::ui::tool_cursor

namespace quorvantis::ui::work_area {
// Fits the window to the work area (nothing to fit today).
void fit_window(Context& ctx);
}  // namespace quorvantis::ui::work_area
