#pragma once
// The main window's bars and panels, in the form they have today: the
// status bar is one line showing the status message (in the warning colour
// when it reports an error); the title bar, options bar, toolbar, right
// dock and Properties window draw nothing; `actions::play` hands the
// command to the engine.

#include <expected>
#include <optional>
#include <string>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::panels {

// Height of the status bar, in points.
inline constexpr float kStatusBarHeight = 24.0f;

void title_bar(QuorvantisApp& app, Region& region);
void options_bar(QuorvantisApp& app, Region& region);
// Draws into the whole region it is given.
void status_bar(QuorvantisApp& app, Region& region);
void toolbar(QuorvantisApp& app, Region& region);
void right_dock(QuorvantisApp& app, Region& region);
void properties_window(QuorvantisApp& app, Context& ctx);

// Asks the dock to take this width (points) when it is next drawn: 250
// when the value is not finite, else the value held to 250..520.
void request_dock_width(Context& ctx, float width);
// The width asked for and not yet taken.
std::optional<float> requested_dock_width(const Context& ctx);

}  // namespace quorvantis::ui::panels

namespace quorvantis::ui::actions {
std::expected<base::JsonValue, std::string> play(QuorvantisApp& app, const base::json::Value& params);
}  // namespace quorvantis::ui::actions
