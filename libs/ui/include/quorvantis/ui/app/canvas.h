#pragma once
// The canvas view and document area: the records the application object
// keeps for them, and the document area, which draws the tab strip and the
// active document's canvas (canvas_view.h) in the central region. There are
// no tiled cells or GPU canvas: every canvas takes the CPU display path
// (display_doc.h); detached windows float inside the main window. UI thread
// only.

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
#include "quorvantis/ui/app/filter_dialog.h"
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

// The navigator's picture of a document: the document it was made from and
// its stamp (display key XOR display signature).
struct NavigatorTexture {
  std::weak_ptr<const doc::Document> document;
  std::uint64_t stamp = 0;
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
// What the document area hands the start screen each frame.
struct StartScreenInput {
  Rect column;
  std::string new_label;
  std::string open_label;
  // At most six, most recent first.
  std::vector<std::string> recent;
  Color32 subtitle_color;
  Color32 hint_color;
};
// The start screen's column for an area and a number of recent files: 480
// points wide, centred, 330 high plus 34 + 30 per listed file (at most six).
Rect start_screen_column(Rect area, std::size_t recent);
// The start screen: the branded header, New document and Open buttons, how
// else a file opens, and the recent files (a click opens one).
void start_screen(QuorvantisApp& app, Region& region, const StartScreenInput& input);

// Detached document windows: each open entry of the UI state's window list
// whose document exists, as a floating window inside the main window with
// a canvas of its own view; closed entries are dropped afterwards.
void extra_windows(QuorvantisApp& app, Context& ctx);
// The body of one detached window: the backdrop and the document's canvas
// over the whole `rect`, never the primary canvas; `view` is the window's
// own and comes back updated.
void doc_window_body(QuorvantisApp& app, Region& region, Rect rect, std::size_t document, state::View& view);
// The Navigator's texture of document `index`: the canvas texture itself on
// the CPU path; on the GPU path a thumbnail of at most 512 pixels, kept
// while the picture is unchanged or a drag or stroke is in progress. None
// past the open documents.
std::optional<TextureId> navigator_texture(QuorvantisApp& app, Context& ctx, std::size_t index);
// Makes a finished filter preview the canvas's one: the slot takes the key
// and the result, or no result when there is none or the document index is
// past the open documents. (Its upload to the GPU canvas's textures waits
// for the GPU canvas; the CPU canvas does not show filter previews.)
void publish_filter_preview(QuorvantisApp& app, std::size_t index, filter_dialog::FilterPreviewKey key,
                            std::optional<filter_dialog::FilterPreviewResult> result, double elapsed_ms);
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
