#pragma once
// The question asked when a painting tool is pressed on a type, shape,
// smart-object or fill layer: rasterize it first? The prompt is an ordinary
// command dialog of the UI state carrying the layer, the tool and the
// intercepted press; accepting it runs the kind's rasterize command and
// replays the press and release through the tool-event router, so one click
// both converts the layer and paints. UI thread only.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/tool.h"
#include "quorvantis/ui/app/tool_input.h"
#include "quorvantis/ui/input.h"

namespace quorvantis::ui::rasterize_prompt {

// Whether the tool paints pixels and so is concerned (Gradient only in its
// classic mode).
bool concerns(state::Tool tool, bool gradient_classic);
// The layer kind ("type", "shape", "smartObject", "fill") and layer of the
// active document that a stroke of this tool would need rasterized; none
// when the layer is raster, a group or an adjustment, or locked.
std::optional<std::pair<std::string, doc::LayerId>> needed(QuorvantisApp& app, state::Tool tool);
// Whether the press was taken by the prompt (opened, or one already open).
bool intercept(QuorvantisApp& app, state::Tool tool, double x, double y, float pressure);
// Pushes the prompt dialog; its number.
std::uint64_t open(QuorvantisApp& app, std::string_view kind, doc::LayerId layer, state::Tool tool,
                   std::array<double, 3> at);
void body(Region& region, const base::json::Value& fields);
// Rasterizes and replays: {"rasterized": result, "painted": bool}.
std::expected<base::JsonValue, std::string> confirm(QuorvantisApp& app, const base::json::Value& fields);

}  // namespace quorvantis::ui::rasterize_prompt

namespace quorvantis::ui::quick_pick {

// Control, Option and Command held on a press pick the layer under the
// pointer; the rest of that gesture is swallowed. Whether consumed.
bool pointer(QuorvantisApp& app, const canvas::ToolEvent& event, Modifiers modifiers);

}  // namespace quorvantis::ui::quick_pick
