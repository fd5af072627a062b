#pragma once
// The File menu's commands that the window answers itself rather than the
// engine: New without parameters opens the New document dialog (on the
// clipboard's size when it holds an image), Open and Save As through the
// file dialog, Save in place or through
// Save As, Quit through the close guard, and Close All and Close Others as
// runs of Close while the engine has no rows of its own for them. UI thread
// only.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::file_menu {

// The command's answer when the window handles it; none otherwise.
std::optional<std::expected<base::JsonValue, std::string>> run(QuorvantisApp& app, std::string_view id,
                                                               const base::json::Value& params);

}  // namespace quorvantis::ui::file_menu
