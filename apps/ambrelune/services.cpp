#include "services.h"

#include "quorvantis/platform/services.h"

namespace quorvantis::app {

ui::Services native_services(const std::optional<std::filesystem::path>& settings_folder) {
  return platform::services::native(platform::services::Options{settings_folder, nullptr, std::nullopt});
}

}  // namespace quorvantis::app
