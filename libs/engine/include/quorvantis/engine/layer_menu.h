#pragma once
// The Layer menu's own commands: layer masks (Apply, From Transparency,
// Hide Selection, Mask All Objects), matting (Defringe, Remove Black and
// White Matte, Color Decontaminate), smart-object stack modes, Reveal in
// Finder, blending options, global light, layer-style commands, layer
// content options and exporting one layer.
//
// Everything runs on the session's thread. Each editing command is one
// Session::edit step under its label and changes nothing on failure;
// exports, reveals and content options record no history.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/algo/segment.h"
#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/pixel.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine {

class Session;

namespace layer_menu_cmds {

using Rgba = raster::Rgba;

// ---- the table and its enabled tests ----

// The 28 rows of the Layer menu module, in table order.
std::vector<CommandSpec> specs();

// The active layer is a smart object ("the active layer is not a smart object").
Enabled has_smart(const Session& session);
// The active layer has an enabled effect, whatever its style switch says
// ("the layer has no layer effects").
Enabled has_effects(const Session& session);
// The active layer is an adjustment, fill, text, shape or smart-object layer
// ("Pixel layers have no content options", "Group layers ...").
Enabled has_content_options(const Session& session);
// The active layer is a raster layer with a mask.
Enabled has_raster_with_mask(const Session& session);
// An active layer and a selection in its document.
Enabled has_selection_layer(const Session& session);
// The active layer is a smart object with a linked source
// ("the active layer is not a linked smart object").
Enabled has_linked_smart(const Session& session);

// "invalid parameters for `{id}`: {message}".
EngineError bad(std::string_view id, std::string_view message);

// ---- blending options and styles ----

Reply blending_options(Session& session, const base::json::Value& params);
// {"layer": id, "edit": the editor to open}; records nothing.
Reply content_options(Session& session);
// The angle wrapped into -180 up to (excluding) 180.
float normalize_angle(float angle);
Reply global_light(Session& session, const base::json::Value& params);
Reply scale_effects(Session& session, const base::json::Value& params);
// Each enabled effect becomes a raster layer; {"layers": count}.
Reply create_layer(Session& session, const base::json::Value& params);

// ---- layer masks ----

// The rectangle of a surface as RGBA floats, rows from the top (alpha 1 for
// formats without alpha), and back into the surface's own format.
std::vector<Rgba> read_rgba(const raster::Surface& surface, const geom::Rect& rect);
void write_rgba(raster::Surface& surface, const geom::Rect& rect, std::span<const Rgba> pixels);

Reply apply_mask(Session& session, const base::json::Value& params);
Reply mask_from_transparency(Session& session, const base::json::Value& params);
Reply hide_selection(Session& session, const base::json::Value& params);

// ---- matting ----

enum class Matte : std::uint8_t { Black, White };

// Rewrites the colours of fringe pixels (neither transparent nor farther
// than `radius` from a transparent pixel) from their solid neighbours, ring
// by ring from the interior outwards. `pixels` holds width x height pixels.
void defringe(std::span<Rgba> pixels, std::size_t width, std::size_t height, std::int32_t radius);
// Takes a black or white matte out of a partly transparent pixel.
void remove_matte(Rgba& pixel, Matte matte);

Reply matting_defringe(Session& session, const base::json::Value& params);
// Applies remove_matte to the active layer's pixels as one step under `label`.
Reply edit_rgba(Session& session, std::string_view label, Matte matte);
Reply color_decontaminate(Session& session, const base::json::Value& params);

// ---- export and reveal ----

// A stand-alone document holding the layer rendered on its own and trimmed
// to its visible pixels within the canvas ("the layer is empty" when none).
std::expected<doc::Document, EngineError> layer_document(const doc::Document& document, doc::LayerId layer);
// Writes the layer to "path" in the format of its extension; `png_only`
// for Quick Export as PNG. {"path", "bytes", "width", "height", "warnings"}.
Reply export_layer(Session& session, const base::json::Value& params, std::string_view id, bool png_only);
// The width Export As asks for: width x scale / 100 in 32-bit floats,
// rounded half away from zero, at least 1.
std::int64_t scaled_width(std::uint32_t width, float scale);

struct RevealCommand {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const RevealCommand&) const = default;
};

// "file://" and the absolute path, every byte but unreserved letters,
// digits, "-", ".", "_", "~" and "/" percent-encoded (commas included). A
// relative path is taken from the working directory.
std::string file_uri(std::string_view path);
// The desktop file manager's ShowItems call over the session bus, asked
// through dbus-send named by its absolute path, for the linked file.
RevealCommand reveal_command(std::string_view path);
// Starts the program in a session of its own without waiting for it;
// "{program}: {reason}" when it cannot start.
std::expected<void, std::string> start_detached(const RevealCommand& command);
Reply reveal_in_finder(Session& session, const base::json::Value& params);

// ---- the document composite as a segmentation source ----

namespace mask_all_objects {

// What the document shows, rendered by the compositor; the document must
// outlive the sampler.
class Composite final : public algo::segment::Sampler {
 public:
  explicit Composite(const doc::Document& document) : document_(document) {}
  std::vector<Rgba> rgba(const geom::Rect& rect) const override;
  algo::segment::RgbImage rgb(const geom::Rect& rect) const override;
  // Bands of about 64 source rows rendered and reduced in parallel, joined
  // top to bottom.
  algo::segment::RgbImage rgb_scaled(const geom::Rect& rect, std::size_t step) const override;

 private:
  const doc::Document& document_;
};

}  // namespace mask_all_objects

}  // namespace layer_menu_cmds

namespace image_cmds {
// Multiplies the size-like values of every effect, enabled or not, by
// `factor`; a factor other than 1 drops the kept PSD effects block.
void scale_effects(doc::Effects& effects, float factor);
}  // namespace image_cmds

namespace file_cmds {
// Writes the bytes through the atomic write; an I/O error becomes a plain
// failure with its text.
std::expected<void, EngineError> write_file(std::string_view path, std::span<const std::uint8_t> bytes);
}  // namespace file_cmds

}  // namespace quorvantis::engine
