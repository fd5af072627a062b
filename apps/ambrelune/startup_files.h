#pragma once
// The files start-up touches before the window opens: the rotated log file,
// the first preferences file of a new installation, and the check that
// removes a window-state file whose values would break the window.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/base/json_value.h"

namespace quorvantis::app::startup_files {

// The 31 bytes a new installation starts with: the French interface.
inline constexpr std::string_view kFirstPrefs = R"({"interface":{"language":"fr"}})";

struct LogFile {
  int fd = -1;
  std::filesystem::path path;
};
// Creates `logs` (0777 before the mask), moves quorvantis.1.log to
// quorvantis.2.log and quorvantis.log to quorvantis.1.log, and opens a new
// quorvantis.log. The error reads "<logs folder>: <system error>".
std::expected<LogFile, std::string> open_rotated_log(const std::filesystem::path& logs);

enum class FirstPrefs { Written, Present };
// Writes kFirstPrefs only when nothing is at `file` (not even a dangling
// link): created exclusively, never truncating, never following a link, so
// that a second instance racing for it leaves the winner's file alone.
std::expected<FirstPrefs, std::string> write_first_prefs(const std::filesystem::path& file);

// Outside text parsed into a tree, none when it is not JSON (a number out of
// range included).
std::optional<base::json::Value> parse_outside(std::string_view text, std::size_t max_depth = 128);

// The window-state file's entry that the toolkit itself keeps; its
// "options"."zoom_factor" is the interface zoom.
inline constexpr std::string_view kToolkitEntry = "toolkit";
inline constexpr std::size_t kMaxStateDepth = 64;

// None when every float of the tree (below `depth`) is finite and at most
// 1,000,000 in magnitude and nothing is nested deeper than 64 levels.
std::optional<std::string> floats_sane(const base::json::Value& tree, std::size_t depth = 0);
// The value under `key` when `tree` is an object.
const base::json::Value* field(const base::json::Value& tree, std::string_view key);
// The problem that makes the window-state text unusable ("<entry>: <problem>"),
// or none, also for a text that is not an object (left alone).
std::optional<std::string> window_state_problem(std::string_view text);
// Deletes the window-state file when it has a problem, with a warning; true when deleted.
bool check_window_state(const std::filesystem::path& file);

}  // namespace quorvantis::app::startup_files
