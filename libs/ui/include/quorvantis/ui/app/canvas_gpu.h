#pragma once
// The canvas frame's GPU branch: which part of the document to refresh on
// the GPU canvas, its memory budget, what the refresh reports, the display
// table and the paint callback. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "quorvantis/doc/document.h"
#include "quorvantis/engine/prefs/canvas.h"
#include "quorvantis/ui/app/gpu_canvas.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui {
class Painter;
}

namespace quorvantis::ui::canvas {

// The view key of the GPU branch's CanvasCache entries.
inline constexpr std::uint32_t kGpuViewKey = 0xFFFFFFFFu;

// The GPU canvas keys of a document's previews: its filter preview (bit 61
// flipped) and its adjustment-drag proxy (bit 62 flipped).
inline doc::DocId filter_preview_key(doc::DocId id) { return doc::DocId{id.value ^ (1ull << 61)}; }
inline doc::DocId proxy_key(doc::DocId id) { return doc::DocId{id.value ^ (1ull << 62)}; }

// The document rectangle the canvas shows, widened by 2 pixels.
geom::Rect visible_rect(const ViewXform& xform);

// The GPU canvas's style from the transparency and gamut preferences:
// checker side none, small, medium, large as 0, 4, 8, 16 points, colours
// 0..1, the opacity per cent as a fraction.
gpu_canvas::CanvasStyle canvas_style(const engine::prefs::TransparencyAndGamut& prefs);

// Brings the GPU display table of (document, display) up to date and gives
// the display mode: 0 no table, 1 table (or warning through the identity
// table), 2 table with gamut warning.
std::uint8_t sync_display_lut(QuorvantisApp& app, const doc::Document& document, std::optional<std::uint32_t> display);

// Refreshes and paints document `index` on the GPU canvas; false when this
// frame must be drawn on the CPU (no GPU canvas, a mirrored view, a lost
// device).
bool paint_gpu(QuorvantisApp& app, Context& ctx, const Painter& painter, const ViewXform& xform, std::size_t index,
               std::optional<std::uint32_t> display);

}  // namespace quorvantis::ui::canvas
