#pragma once
// The platform services this program hands to the application object:
// importing file bytes through the engine's importer, and reading and
// writing "preferences.json" in the settings folder (atomically). The other
// services are absent, so the interface skips what needs them.

#include <filesystem>
#include <optional>

#include "quorvantis/ui/app/services.h"

namespace quorvantis::app {

ui::Services native_services(const std::optional<std::filesystem::path>& settings_folder);

}  // namespace quorvantis::app
