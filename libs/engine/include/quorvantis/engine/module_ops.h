#pragma once
// Operations of the command modules that the engine's own routines and
// handlers call: enabled tests shared by many rows, the selection-mask
// primitives, the path reader of the vector commands, the shape and
// smart-object placement transforms, the clear of Edit > Clear, and the two
// document-preset readers of File > New. Each module's full command set
// arrives with its module; these are the parts the engine needs now.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine {

class Session;
class DocState;

namespace color_cmds {
// An active document, else "no document open".
Enabled has_doc(const Session& session);
}  // namespace color_cmds

namespace stamp_cmds {
// An active document, else "no document".
Enabled has_doc(const Session& session);
}  // namespace stamp_cmds

namespace layer_style {
// An active document with an active layer that exists in it: "no document
// open", "no active layer".
Enabled has_layer(const Session& session);
}  // namespace layer_style

namespace extra_cmds {
// The active layer is a raster layer: "no document open", "no active
// layer", "active layer is a Type layer, not a pixel layer".
Enabled has_pixels(const Session& session);

// Before a Background layer receives a mask it becomes "Layer 0" without
// its transparency and position locks. Only the bottom top-level layer with
// this id qualifies, as a raster layer named "Background" carrying both locks.
void background_to_layer_for_mask(std::vector<doc::Layer>& top_level, doc::LayerId id);
}  // namespace extra_cmds

namespace vector_cmds {
// The active document has a selection, else "no selection".
Enabled has_selection(const Session& session);

// [x, y] (extra elements ignored) or {"x", "y"}.
std::optional<geom::Point> pt(const base::json::Value& value);
// "combine" ("add", "union"), "subtract" ("minus"), "intersect", "exclude"
// ("xor"), "join", ignoring ASCII case.
std::optional<doc::vector::PathOp> op_from(std::string_view text);
// The command form of a path: {"subpaths": [{"knots": [...], "closed",
// "op"}], "fillRule", "inverted"}; the message names the first fault.
std::expected<doc::vector::Path, std::string> parse_path(const base::json::Value& value);

// Maps the shape's outline; a live shape stays live while the transform
// keeps it a shape of its kind (positive scales and moves; flips and
// quarter turns for rectangles with equal radii, ellipses and lines) and is
// dropped otherwise. The kept PSD data no longer matches and is dropped.
// The cached rendering is left for the caller to renew.
void transform_shape(doc::vector::ShapeLayer& shape, const geom::Affine& m);
}  // namespace vector_cmds

namespace smart_cmds {
// Composes `m` after the placement; coefficients within 1e-9 of an integer
// become that integer, so whole-pixel moves stay exact.
void transform_placement(doc::SmartObject& smart, const geom::Affine& m);
// Moves the placement, the cached rendering and the filter mask by whole pixels.
void shift_smart(doc::SmartObject& smart, std::int32_t dx, std::int32_t dy);
}  // namespace smart_cmds

namespace transform_cmds {
// What a free transform of the layer acts on: the union over a group's
// children, else the bounds of its pixels, rendering or outline, else of its
// layer mask; may be empty.
geom::Rect transform_bounds(const doc::Document& document, const doc::Layer& layer);
}  // namespace transform_cmds

namespace edit_cmds {
// Clears `area` of the layer under the coverage mask (full coverage
// without one): the Background layer takes the background colour keeping
// its alpha, any other pixel layer becomes transparent there.
std::expected<void, EngineError> clear_area(doc::Document& document, doc::LayerId layer, const geom::Rect& area,
                                            const raster::Surface* mask, const std::array<float, 4>& background);
}  // namespace edit_cmds

namespace document_preset_cmds {
// "rgb", "gray"/"grayscale", "cmyk", "lab", matched exactly.
std::optional<color::ColorMode> color_mode(std::string_view text);
// "backgroundColor" as [r, g, b] in 0..1, or the fallback when absent; the
// result is opaque. Fails with "`backgroundColor` must be [r,g,b] in 0..1".
std::expected<std::array<float, 4>, EngineError> background_color(const base::json::Value& params,
                                                                  const std::array<float, 4>& fallback,
                                                                  std::string_view id);
}  // namespace document_preset_cmds

namespace selection {
// One coverage value 0..1 per pixel of `rect`, rows from the top; zeros
// without a surface.
std::vector<float> mask_from_surface(const raster::Surface* surface, const geom::Rect& rect);
// A Gaussian blur of standard deviation radius / 2 over a width x height
// coverage list; unchanged below a deviation of 0.1, for a list of another
// length, or when nothing is covered.
std::vector<float> feather(const std::vector<float>& coverage, std::uint32_t width, std::uint32_t height, float radius);
// The selection after combining `coverage` over `rect` with `current` by
// mode (0 replace, 1 add, 2 subtract, 3 intersect), in 8-bit steps; none
// when nothing stays selected or the rectangle is empty.
std::optional<raster::Surface> combine(const raster::Surface* current, const std::vector<float>& coverage,
                                       const geom::Rect& rect, int mode);
// An empty 8-bit grey mask: what a selection is stored in.
raster::Surface empty_mask();
}  // namespace selection

namespace mask_view_cmds {
// {"layer", "mode": "gray"|"overlay"} while the active layer's mask is
// shown; null otherwise.
base::json::Value view_json(const DocState& state);
}  // namespace mask_view_cmds

}  // namespace quorvantis::engine
