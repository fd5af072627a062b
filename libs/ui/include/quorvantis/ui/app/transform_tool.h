#pragma once
// Transform and distortion tools, in the form they have today: a Free
// Transform never begins (no transformable layer is offered), so nothing
// is intercepted or ended; the Liquify and Adaptive Wide Angle windows draw
// nothing.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::transform_tool {

// While a Free Transform is open: the answer to "edit.undo", "edit.redo"
// and "edit.toggleLastState"; none lets the command pass.
std::optional<std::expected<base::JsonValue, std::string>> intercept(QuorvantisApp& app, std::string_view id,
                                                                     const base::json::Value& params);
// Ends a Free Transform whose tool was left.
void end_if_left(QuorvantisApp& app);
// Starts a Free Transform of the active layer; a message when it cannot.
std::optional<std::string> begin(QuorvantisApp& app, Context& ctx);

}  // namespace quorvantis::ui::transform_tool

namespace quorvantis::ui::liquify_ui {
void show(QuorvantisApp& app, Context& ctx);
}
namespace quorvantis::ui::wide_angle_ui {
void show(QuorvantisApp& app, Context& ctx);
}
