#pragma once
// The canvas view and document area, in the form they have today: the
// document area shows the active document fitted to the area over a
// transparency checkerboard (rendered by the compositor at the size shown,
// from a reduced copy first for large documents), writes the area and the
// canvas rectangle into the application object for the next frame's drop
// target, and shows a hint while nothing is open. There are no tabs,
// detached windows, GPU canvas or tool input; `zoom_step` is complete.
// UI thread only, except the full-quality render, which runs on a thread
// of its own and is cancelled when no longer wanted.

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/image.h"
#include "quorvantis/ui/plugin.h"
#include "quorvantis/ui/texture.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::canvas {

// What the canvas drew for one document and view: the document version
// and pixel size of the picture on screen, and a full-quality render still
// running when the picture came from a reduced copy.
struct CanvasCache {
  struct Refining {
    std::uint64_t serial = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::future<std::optional<ColorImage>> result;
  };
  std::uint64_t serial = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TextureHandle texture;
  bool full_quality = true;
  std::optional<Refining> refining;

  CanvasCache() = default;
  CanvasCache(CanvasCache&&) noexcept = default;
  CanvasCache& operator=(CanvasCache&&) noexcept = default;
  // A render still running is cancelled and waited for.
  ~CanvasCache();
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

// The one gesture in progress on the canvas.
struct Drag {
  std::vector<std::array<double, 2>> points;
  std::optional<LassoSegment> lasso;
};

// The next zoom of the ladder 0.01 ... 32 in `direction` (+1 in, -1 out),
// after moving the zoom 0.1 % that way; the ends stay.
float zoom_step(float zoom, int direction);

// The central area: the active document, or a hint while none is open.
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
