#pragma once
// The Raw Develop window, in the form it has today: it is never shown, no
// job is a re-develop of it, and a raw file queued for it is dropped. The
// develop note is recognised so that openers can leave it out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/engine/jobs.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::camera_raw_ui {

// The warning of a raw file developed with the default settings.
inline constexpr std::string_view kDevelopNote = "developed with default settings";

// True when the job was a re-develop of the window and was handled there.
bool on_redevelop_event(QuorvantisApp& app, const engine::JobEvent& event);
// Queues a raw file just opened with default development for the window.
void queue_open_dialog(QuorvantisApp& app, std::string_view name, std::optional<std::string> path,
                       const std::vector<std::uint8_t>& bytes);
// The warnings without the develop note.
std::vector<std::string> without_develop_note(std::vector<std::string> warnings);
void show(QuorvantisApp& app, Context& ctx);

}  // namespace quorvantis::ui::camera_raw_ui
