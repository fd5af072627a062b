#pragma once
// The CPU display path of a canvas: which picture of a document is shown
// (`display_doc`, with the 64-bit display key naming it), what changed since
// a texture was made (`damage_since`), the display colour transform, and the
// texture itself (`ensure_texture`): the document composited at most 4,096
// texels a side, refreshed only where it changed and uploaded only there.
// The checkerboard under transparency and the mapping of a turned view's
// image are here too. UI thread only.
//
// A Duotone document is shown as its inked display copy (its own key);
// other documents as they are (key 0). The session's colour state gives no
// display transform yet (plain sRGB, signature 0).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/compose/buffer.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/engine/display_color.h"
#include "quorvantis/engine/doc_state.h"
#include "quorvantis/engine/prefs/canvas.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/image.h"
#include "quorvantis/ui/texture.h"

#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui {
class Painter;
}

namespace quorvantis::ui::canvas {

// The picture shown for a document and the key that names it (0: the plain
// document).
struct DisplayDoc {
  engine::SharedDocument document;
  std::uint64_t key = 0;
};
// `index` must name an open document.
DisplayDoc display_doc(QuorvantisApp& app, std::size_t index);
// The key of a layer shown in a hovered blend mode: 2^37 ... 2^38 - 1.
std::uint64_t blend_preview_key(doc::LayerId layer, std::uint64_t revision, color::blend::BlendMode mode);

// How far layer effects of the visible layers reach beyond their pixels.
std::int32_t effect_reach(const std::vector<doc::Layer>& layers);

// The last change's damage widened by the effect reach: none for the whole
// document, an empty rectangle for nothing.
std::optional<geom::Rect> last_damage(const engine::DocState& state);

// The region changed since a texture was made for (old revision, old
// combined key = display key XOR display signature), now that the document
// is at `new_revision` showing `new_key` under `new_signature`; none when
// the whole picture must be made again.
std::optional<geom::Rect> damage_since(QuorvantisApp& app, std::size_t index, std::uint64_t old_revision,
                                       std::uint64_t old_combined, std::uint64_t new_revision, std::uint64_t new_key,
                                       std::uint64_t new_signature, std::optional<geom::Rect> damage);

// The display colour transform of a document for a display (the window's
// one when none is given) from the session's colour state, or the reason
// it can't be built (the canvas then shows the composite as plain sRGB).
std::expected<engine::display_color::CanvasDisplayPtr, std::string> canvas_display(
    QuorvantisApp& app, const doc::Document& document, std::optional<std::uint32_t> display);
// Composited pixels as the screen shows them (unpremultiplied RGBA8).
ColorImage display_image(const engine::display_color::CanvasDisplayPtr& display, const compose::Buffer& buffer);

// The texture never has a side above 4,096 texels: the document is reduced
// by max(1, ceil(longer side / 4096)), each side at least 1 texel.
inline constexpr std::uint32_t kMaxTextureSide = 4096;
std::uint32_t reduction_factor(std::uint32_t width, std::uint32_t height);
std::pair<std::uint32_t, std::uint32_t> reduced_size(std::uint32_t width, std::uint32_t height);

// The canvas texture of document `index` for a display, brought up to date;
// none when there is no such document or the render failed (its error is
// posted once as a notice and the texture counts as not drawn).
struct CanvasTexture {
  TextureId id;
  float texel_scale = 1.0f;
};
std::optional<CanvasTexture> ensure_texture(QuorvantisApp& app, Context& ctx, std::size_t index,
                                            std::optional<std::uint32_t> display);

// A strict "#rrggbb" text.
std::optional<Color32> parse_rgb(std::string_view text);

// The two checker colours of the transparency preferences.
std::array<Color32, 2> checker_colors(const engine::prefs::TransparencyAndGamut& prefs);
// The 2 x 2 checker texture, made again only when its colours change.
TextureId checker(QuorvantisApp& app, Context& ctx);

// One textured mesh of the document rectangle (0, 0, size) mapped through
// the full transform, turned and mirrored as the view is.
void paint_mapped_image(const Painter& painter, const ViewXform& xform, TextureId texture, Rect uv, Vec2 size,
                        Color32 tint);

// The page's drop shadow: the page moved 8 points down, black at alpha 150,
// faded out over 28 points.
inline constexpr float kShadowDrop = 8.0f;
inline constexpr float kShadowBlur = 28.0f;
inline constexpr Color32 kShadowColor = Color32::black_alpha(150);
// Whether a branch (GPU or CPU) draws the page's drop shadow this frame: by
// the "canvasBorder" preference, and the theme (Classic: on neither branch;
// Pro and ProMedium: on the CPU branch only).
bool drop_shadow(const QuorvantisApp& app, const Context& ctx, bool gpu);
// The drop shadow of a page of `size` document pixels, turned with the view;
// nothing when the page covers the painter's whole clip.
void paint_page_shadow(const Painter& painter, const ViewXform& xform, Vec2 size);

// The CPU branch's drawing of the page: the drop shadow, white or the
// checkerboard, then the document texture, axis-aligned or mapped when the
// view is turned.
void paint_document(QuorvantisApp& app, Context& ctx, const Painter& painter, const ViewXform& xform,
                    std::size_t index);

}  // namespace quorvantis::ui::canvas
