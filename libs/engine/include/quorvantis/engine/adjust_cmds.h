#pragma once
// The destructive tone commands (Shadows/Highlights, Replace Color, Match
// Color, HDR Toning), the list of built-in Color Lookup looks, and the
// parameter readers of Color Lookup and Selective Color.
//
// The tone commands run synchronously on the dispatching thread: they edit
// the active layer's pixels, its layer mask, the quick mask or an alpha
// channel ("target"), limited and weighted by the selection, as one undo
// step. Their algorithms spread work over the shared pool.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/algo/tone.h"
#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/adjust.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine::adjust_cmds {

// The five rows of the module, in table order.
std::vector<CommandSpec> specs();

// Enabled test of the three pixel tone commands.
Enabled has_pixels(const Session& session);

// Changes RGBA float pixels (row by row over the rectangle) in place.
using PixelOp = std::function<void(std::span<float> rgba, const geom::Rect& rect)>;

// Runs `op` over the surface's content bounds and blends the result back by
// the first channel of `mask` (none: everywhere).
void process_surface(raster::Surface& surface, const raster::Surface* mask, const PixelOp& op);

// ---- single-key readers of the Color Lookup and Selective Color parameters ----
EngineError bad(std::string_view kind, std::string message);
std::expected<std::optional<std::string>, EngineError> opt_str(std::string_view kind, const base::json::Value& params,
                                                              std::string_view key);
std::expected<std::optional<bool>, EngineError> opt_bool(std::string_view kind, const base::json::Value& params,
                                                        std::string_view key);
// A finite number clamped to -100..100.
std::expected<float, EngineError> percent(std::string_view key, const base::json::Value& value);
// The text after the last "/" or "\".
std::string base_name(std::string_view path);

// The largest look file read.
inline constexpr std::uint64_t kMaxLookFile = std::uint64_t{256} << 20;
// The whole of a regular file of at most kMaxLookFile bytes, opened without
// blocking (a FIFO or a device is refused, not waited on); nothing when it
// cannot be read.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path);

// The built-in looks: id and label, in list order.
struct BuiltinLook {
  std::string_view id;
  std::string_view label;
};
std::span<const BuiltinLook> builtin_looks();

std::expected<doc::adjust::ColorLookup, EngineError> lookup_from_params(const base::json::Value& params,
                                                                       const doc::adjust::ColorLookup* current);
std::expected<doc::adjust::SelectiveColor, EngineError> selective_from_params(
    const base::json::Value& params, const doc::adjust::SelectiveColor* current);

// ---- the tone commands ----
algo::tone::ShadowsHighlights shadows_highlights_params(const base::json::Value& params);
algo::tone::HdrToning hdr_toning_params(const base::json::Value& params);
// The Shadows/Highlights pixel step, also used when it runs as a smart filter.
PixelOp shadows_highlights_op(const algo::tone::ShadowsHighlights& p);

Reply shadows_highlights(Session& session, const base::json::Value& params);
Reply replace_color(Session& session, const base::json::Value& params);
Reply match_color(Session& session, const base::json::Value& params);
Reply hdr_toning(Session& session, const base::json::Value& params);
Reply list_looks(Session& session, const base::json::Value& params);

}  // namespace quorvantis::engine::adjust_cmds

namespace quorvantis::engine::commands {

// The two families of generated adjustment rows and Desaturate. Their kind
// is the parameters' "__kind" (dispatch adds it from the id), "invert"
// without one.
// "image.adjustments.<kind>": the record applied to the target's pixels
// within the selection, as one undo step named after the kind.
Reply apply_adjustment(Session& session, const base::json::Value& params);
// "layer.newAdjustmentLayer.<kind>": an adjustment layer above the active
// layer, masked by the named path or the selection; replies {"layer": id}.
Reply new_adjustment_layer(Session& session, const base::json::Value& params);
// A Hue/Saturation of saturation -100 applied to the active layer's pixels.
Reply desaturate(Session& session, const base::json::Value& params);
// "layer.setAdjustment": changes an adjustment layer's settings over its
// current record, or resets them when no setting is given.
Reply set_adjustment(Session& session, const base::json::Value& params);

}  // namespace quorvantis::engine::commands
