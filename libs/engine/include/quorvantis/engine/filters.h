#pragma once
// Filters as commands: the basic and extended filter rows, the lenient
// readers that turn a command's JSON parameters into a FilterParams, the
// filter job that applies one to the targeted layer, layer mask, quick mask
// or alpha channel inside the selection (as one history step under the
// filter's label), Last Filter, and the routine that re-applies a stored
// filter to a surface belonging to no document (smart filters).
//
// The readers never refuse: a missing key, a value of the wrong JSON kind or
// an unknown choice word takes the default, numbers are clamped into range
// and choice words are compared exactly, letter case included.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/algo/image.h"
#include "quorvantis/algo/params.h"
#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine {

class Session;
struct JournalEntry;

namespace filters {

// The thirty basic filter rows and Last Filter, in menu order.
std::vector<CommandSpec> specs();

// The enabled test of every filter row: the quick mask or an existing alpha
// channel is targeted, or the active layer is a raster layer or a smart
// object holding a rendering.
Enabled has_filterable_layer(const Session& session);

// The FilterParams of a filter command; none for an id no filter reader
// knows. Presets ignore their parameters.
std::optional<algo::FilterParams> params_for(std::string_view id, const base::json::Value& params);
// The six parameterless filters: their label and fixed parameters.
std::optional<std::pair<std::string_view, algo::FilterParams>> preset(std::string_view id);

// Readers of one key: a number as single precision, an integer rounded half
// away from zero and saturated to 32 bits, Minimum/Maximum's "preserve",
// the "undefinedAreas" edge mode (wrap unless "repeat" or "transparent").
float f(const base::json::Value& params, std::string_view key, float fallback);
std::int32_t i(const base::json::Value& params, std::string_view key, std::int32_t fallback);
algo::Preserve preserve(const base::json::Value& params);
algo::UndefinedAreas undefined(const base::json::Value& params);

// Whether the filter engine computes this filter (the rows of the others
// stay listed and are refused as not part of this build).
bool kernel_built(const algo::FilterParams& params);

// The handler behind every filter row: reads the parameters, picks the
// target, then filters a private copy of the document in a background job
// (reply {"job": id}) when the dispatch allows one, else at once (reply
// {"layer", "filter"}).
Reply run_filter(Session& session, std::string_view id, const base::json::Value& params);

// The newest journal entry of a filter command, "layer" removed.
std::optional<JournalEntry> last_filter(const std::vector<JournalEntry>& journal);

// Puts the alpha of `before` back into `after` in the tiles the filter
// replaced (recognised by their shared tile pointers).
void keep_alpha(const raster::Surface& before, raster::Surface& after);

// A stored filter, adjustment or plug-in run on a loose surface, without
// history, job or progress; none when nothing applies.
std::optional<raster::Surface> apply_filter_to_surface(std::string_view id, const base::json::Value& params,
                                                       const raster::Surface& surface, const geom::Rect& frame,
                                                       const raster::Surface* selection, const geom::Rect& canvas);

}  // namespace filters

namespace filters_ext {

// The 32 extended filter rows, in menu order.
std::vector<CommandSpec> specs();

// The extended filters, then the Filter Gallery reader.
std::optional<algo::FilterParams> params_for(std::string_view id, const base::json::Value& params);

// Displace's map from "mapPath" (a file, decoded) or "mapDocument" (an open
// document by index, name or path), "mapLayer" picking one layer.
std::expected<std::shared_ptr<const algo::image::Image>, EngineError> resolve(const Session& session,
                                                                           const base::json::Value& params);
// The document's composite over the canvas, or one layer over its pixel
// bounds; none when the area is empty.
std::optional<algo::image::Image> map_from_document(const doc::Document& document, std::optional<doc::LayerId> layer);

// Relight's enabled test, run callback and the check of one of its numbers.
Enabled relight_enabled(const Session& session);
Reply run_relight(Session& session, const base::json::Value& params);
std::expected<float, EngineError> relight_num(const base::json::Value& params, std::string_view key, float fallback,
                                              float min, float max);

}  // namespace filters_ext

namespace color_to_alpha_cmds {

// The "filter.other.colorToAlpha" row.
CommandSpec spec();
Enabled enabled(const Session& session);
Reply run(Session& session, const base::json::Value& params);
// Nothing when the key is absent or a finite number in 0..1.
std::optional<EngineError> threshold(const base::json::Value& params, std::string_view key);

}  // namespace color_to_alpha_cmds

namespace gallery_cmds {
// The Filter Gallery reader; answers nothing until the gallery effects exist.
std::optional<algo::FilterParams> params_for(std::string_view id, const base::json::Value& params);
}  // namespace gallery_cmds

namespace smart_cmds {
// Adds a smart filter to a smart-object layer and re-renders it. Until
// smart objects render their contents here, it refuses.
std::expected<void, EngineError> add_smart_filter(doc::Document& document, doc::LayerId layer,
                                                  const doc::SmartFilter& filter, const raster::Surface* selection);
}  // namespace smart_cmds

}  // namespace quorvantis::engine
