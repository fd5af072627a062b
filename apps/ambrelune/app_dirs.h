#pragma once
// The settings folder, resolved once per process: QUORVANTIS_CONFIG_DIR when
// set and not empty, else the folder "Ambrelune Data" beside the program
// when a "portable.txt" or "Ambrelune.portable" file lies there and the
// folder is writable, else $XDG_CONFIG_HOME/Ambrelune or
// ~/.config/Ambrelune, else none. Every file the program keeps between
// launches is this folder joined with a fixed name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvantis::app::app_dirs {

enum class Mode : std::uint8_t { Override = 0, Portable = 1, Platform = 2 };
std::string_view mode_name(Mode mode);

struct DataDir {
  std::optional<std::filesystem::path> path;
  // Set when portable mode was asked for but its folder is not writable.
  std::optional<std::string> warning;
  Mode mode = Mode::Platform;
};

inline constexpr std::string_view kPrefsFile = "preferences.json";
inline constexpr std::string_view kWindowStateFile = "window-state.json";
inline constexpr std::string_view kGpuMarkerFile = "gpu-starting.json";
inline constexpr std::string_view kLogsFolder = "logs";
inline constexpr std::string_view kPresetsFolder = "Presets";
inline constexpr std::string_view kProfilesFolder = "Profils";
inline constexpr std::string_view kRecoveryFolder = "Recovery";
inline constexpr std::string_view kPortableFolder = "Ambrelune Data";

// What resolution reads of the process; tests hand in their own.
struct Inputs {
  std::function<std::optional<std::string>(const char*)> env;
  std::optional<std::filesystem::path> program_folder;
  // Creates the portable folder and proves it writable; the system error otherwise.
  std::function<std::error_code(const std::filesystem::path& folder)> write_test;
};

// The real process: its environment, the folder of /proc/self/exe, and a
// ".write-test-<pid>" file written and removed.
Inputs process_inputs();
std::error_code write_test(const std::filesystem::path& folder);

// Resolution without logging.
DataDir resolve(const Inputs& in);
// The process-wide folder: resolved on the first call, which logs the
// outcome (and writes a portable-mode warning to standard error).
const DataDir& current();
// `name` inside the settings folder, or none without a folder.
std::optional<std::filesystem::path> file(std::string_view name);

}  // namespace quorvantis::app::app_dirs
