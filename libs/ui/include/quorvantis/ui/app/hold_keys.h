#pragma once
// Held keys: while Space is held the canvas acts as the Hand tool, with
// Cmd+Space as the Zoom tool zooming in and with Cmd+Alt+Space zooming out;
// the selected tool returns when the keys are let go. A temporary tool
// chosen as the pointer button went down stays until the button is
// released. The chords are shortcut texts under the ids
// "tools.temporary.hand", "tools.temporary.zoomIn" and
// "tools.temporary.zoomOut" and can be customised. UI thread only; the
// latch lives in the context's temporary memory.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/shortcut_text.h"

namespace quorvantis::ui::hold_keys {

enum class Temporary : std::uint8_t { Hand = 0, ZoomIn = 1, ZoomOut = 2 };

// The temporary tool that the held keys and modifiers select: the
// qualifying chord with the most modifiers, the earlier one on a tie.
std::optional<Temporary> choose(const std::array<std::optional<shortcuts::ParsedShortcut>, 3>& chords,
                                const std::function<bool(Key)>& key_down, Modifiers held);

std::optional<Temporary> held_tool(QuorvantisApp& app, Context& ctx);
// The temporary tool of this frame; `suspend` while a drag must keep
// whatever it started with.
std::optional<Temporary> for_frame(QuorvantisApp& app, Context& ctx, bool suspend);
// Whether the Hand chord's key is held (Space moves a shape being drawn).
bool reposition_held(QuorvantisApp& app, Context& ctx);

}  // namespace quorvantis::ui::hold_keys
