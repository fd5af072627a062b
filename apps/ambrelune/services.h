#pragma once
// The platform services this program hands to the application object: the
// Linux entries of the platform library (files, preferences, clipboard,
// links, file dialogs, crash recovery) over the settings folder.

#include <filesystem>
#include <optional>

#include "quorvantis/ui/app/services.h"

namespace quorvantis::app {

ui::Services native_services(const std::optional<std::filesystem::path>& settings_folder);

}  // namespace quorvantis::app
