#pragma once
// The launch settings read from the environment and the command line, with
// every problem collected so that one run lists them all.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvantis::app {

struct LaunchOptions {
  std::optional<std::uint16_t> control_port;
  std::optional<std::string> control_token;
  // Paths are kept as the system's bytes.
  std::optional<std::string> control_token_file;
  std::optional<std::string> automation_read_root;
  std::optional<std::string> automation_write_root;
  bool in_window_menus = false;
  bool safe_gpu = false;
  std::vector<std::string> paths;
  // Arguments that are not UTF-8, shown with U+FFFD for each bad sequence.
  std::vector<std::string> unreadable_paths;
  bool operator==(const LaunchOptions&) const = default;
};

struct LaunchRead {
  LaunchOptions options;
  // In the order found, the environment's first.
  std::vector<std::string> errors;
  // `--version` was met: nothing after it was read and no error counts.
  bool version = false;
};

// A port from 0 to 65535 ("+" allowed, leading zeros allowed, blanks trimmed),
// or the message naming `source` and the untrimmed value.
std::expected<std::uint16_t, std::string> parse_control_port(std::string_view value, std::string_view source);

// `env` answers a variable's raw value or none when unset; `args` excludes the program's path.
LaunchRead read_launch(const std::function<std::optional<std::string>(const char*)>& env,
                       const std::vector<std::string>& args);

}  // namespace quorvantis::app
