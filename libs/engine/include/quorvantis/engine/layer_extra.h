#pragma once
// The remaining layer commands: stamping, copying layers into another open
// document, new fill layers, and the extra table (stroke, clouds, average,
// equalize, visibility and clean-up, rasterize, ungroup, the transform
// presets, Paste Into, Reveal All, Reselect and the Background layer).
//
// Every editing operation is one Session::edit step and on failure changes
// nothing; composed commands that dispatch other commands are undone whole
// when a later step fails.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine {
class Session;

namespace stamp_cmds {
Enabled has_doc(const Session& session);
Enabled has_layer(const Session& session);
// A new raster layer named `name` holding the document as the compositor
// shows it, over the canvas, in the document's layer format.
std::expected<doc::Layer, EngineError> stamp_layer(const doc::Document& document, std::string name);
Reply stamp_down(Session& session, const base::json::Value& params);
Reply stamp_visible(Session& session, const base::json::Value& params);
}  // namespace stamp_cmds

namespace layer_copy_cmds {
// "no document open", "no active layer", "no other document is open".
Enabled enabled(const Session& session);
// "invalid parameters for `layer.copyToDocument`: {message}".
EngineError bad(std::string_view message);
// The document index under `key`: nothing when absent, else the index or
// why it is not one.
std::optional<std::expected<std::size_t, EngineError>> doc_index(const base::json::Value& params, std::string_view key,
                                                                 std::size_t open);
// [x, y] under `key`, each finite and at most 10^7 in magnitude.
std::optional<std::expected<std::pair<double, double>, EngineError>> point(const base::json::Value& params,
                                                                           std::string_view key);
Reply copy_to_document(Session& session, const base::json::Value& params);
}  // namespace layer_copy_cmds

namespace fill_layer_cmds {
Reply solid_color(Session& session, const base::json::Value& params);
Reply gradient(Session& session, const base::json::Value& params);
}  // namespace fill_layer_cmds

namespace extra_cmds {
// The 32 rows of the extra table, in menu order.
std::vector<CommandSpec> specs();

// ---- enabled tests ----
Enabled has_doc(const Session& session);
Enabled has_layer(const Session& session);
Enabled has_pixels(const Session& session);
Enabled has_mask(const Session& session);
Enabled has_background(const Session& session);
Enabled has_clip_and_selection(const Session& session);
Enabled can_reselect(const Session& session);

// ---- visibility and clean-up ----
// Every layer outside the path hidden, the layer and its enclosing groups
// shown; layers inside it are not looked at.
bool shown_alone(const std::vector<doc::Layer>& layers, const doc::IndexPath& path);
bool is_empty_layer(const doc::Layer& layer);
Reply set_visible(Session& session, const base::json::Value& params, bool visible);
Reply show_only(Session& session, const base::json::Value& params);
// Sets the enabled flag of every style holding at least one effect.
void set_all_effects(doc::Document& document, bool enabled);
Reply toggle_mask(Session& session, const base::json::Value& params, std::string_view key);
Reply delete_where(Session& session, std::string_view label, const std::function<bool(const doc::Layer&)>& test);

// ---- rasterize ----
// Whether the layer was converted; false when it is missing, not
// rasterizable or not of the `kind` word ("fill", "type", "shape", "smart").
std::expected<bool, EngineError> rasterize_one(Session& session, doc::LayerId layer,
                                               std::optional<std::string_view> kind, const std::string& coalesce);
Reply rasterize(Session& session, const base::json::Value& params, std::optional<std::string_view> kind);

// ---- pixels ----
Reply stroke(Session& session, const base::json::Value& params);
// The cloud pattern's base scale for a canvas.
float cloud_scale(std::uint32_t width, std::uint32_t height);
// The pattern value t (0..1) at document pixel (x, y).
float cloud_value(std::uint32_t seed, float scale, std::int32_t x, std::int32_t y);
Reply clouds(Session& session, const base::json::Value& params, bool difference);
Reply average(Session& session, const base::json::Value& params);
Reply equalize(Session& session, const base::json::Value& params);

// ---- the rest ----
bool is_background(const doc::Layer& layer);
Reply ungroup(Session& session, const base::json::Value& params);
Reply transform_preset(Session& session, std::string_view name);
Reply paste_into(Session& session, const base::json::Value& params, bool outside);
// The canvas joined with the content bounds of every layer's pixels.
geom::Rect reveal_all_bounds(const doc::Document& document);
Reply reveal_all(Session& session, const base::json::Value& params);
// The newest selection of the undo list, when the document has none now.
std::optional<raster::Surface> reselect_target(const Session& session);
Reply reselect(Session& session, const base::json::Value& params);
Reply layer_from_background(Session& session, const base::json::Value& params);
Reply copy_layer_style(Session& session, const base::json::Value& params);
Reply paste_layer_style(Session& session, const base::json::Value& params);
Reply rasterize_all(Session& session, const base::json::Value& params);
}  // namespace extra_cmds
}  // namespace quorvantis::engine
