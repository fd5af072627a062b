#pragma once
// The X11 id of the window whose GL context is current (the main window
// while it is set up), for the file dialogs to attach to; none under
// another window system.

#include <cstdint>
#include <optional>

namespace quorvantis::app {

std::optional<std::uint64_t> current_x11_window();

}  // namespace quorvantis::app
