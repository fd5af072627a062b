#pragma once
// The platform services this program hands to the application object: the
// Linux entries of the platform library (files, preferences, clipboard,
// links, file dialogs, crash recovery) over the settings folder, and the
// reader of the displays' profiles the monitor status calls.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/automation/workspace.h"
#include "quorvantis/ui/app/monitor_status.h"
#include "quorvantis/ui/app/services.h"

namespace quorvantis::app {

// `parent_window`: the X11 window the file dialogs attach to.
ui::Services native_services(const std::optional<std::filesystem::path>& settings_folder,
                             std::optional<std::uint64_t> parent_window = std::nullopt);

// The automation entries (read, write, command authorisation and the
// session's step hook), present only when a control port was configured.
void add_automation_services(ui::Services& services, automation::AuthorizedWorkspace workspace);

// The name an automation read shows: the path's last component when it is
// an ordinary name in UTF-8, else the path as given.
std::string automation_display_name(std::string_view path);

// Each call runs the display helper (`argv`, argv[0] a path) on a thread of
// its own and answers through the future.
ui::monitor_status::Reader display_reader(std::vector<std::string> argv);

// Installs the reader in the monitor status and starts the first reading.
void start_display_reading(ui::monitor_status::State& state, engine::ColorState& color,
                           ui::monitor_status::Reader reader);

}  // namespace quorvantis::app
