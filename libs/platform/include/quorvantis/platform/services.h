#pragma once
// The Linux entries of the interface's services record: import and export
// through the io library, atomic file writes, the preferences file, PNG
// encoding, links through xdg-open, clipboard images, text appends, file
// dialogs and crash recovery. `native` fills a record; the application
// entry adds what it alone knows (automation, the window's services).
//
// Every entry is called on the UI thread and returns at once except the
// file work it was asked for; links and dialogs run in other processes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvantis/platform/process.h"
#include "quorvantis/ui/app/services.h"

namespace quorvantis::platform::services {

// The settings folder joined with "preferences.json"; none without a folder.
std::optional<std::filesystem::path> prefs_file(const std::optional<std::filesystem::path>& settings_folder);

// Writes the bytes atomically; the error is the I/O error's text.
ui::TextResult write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Appends the text to the file, creating it (0666 less the umask) when missing.
ui::TextResult append_text(const std::filesystem::path& path, std::string_view text);

// Starts xdg-open on the text without waiting for it; fails only when it
// cannot start. xdg-open takes no "--", so a text beginning with "-" (it
// would be read as an option) is refused.
ui::TextResult open_url(ProcessRunner& runner, std::string_view url);

// The five recovery entries over a store in "Recovery" of the settings
// folder; present without a folder too (they report "no config directory"
// or nothing).
void add_recovery(ui::Services& services, const std::optional<std::filesystem::path>& settings_folder);

// Asks the window's event loop to end the program once the event it is
// handling is done: a quit event joins its queue. Any thread may call it;
// without a running event loop it only logs.
void terminate_later();

struct Options {
  std::optional<std::filesystem::path> settings_folder;
  std::shared_ptr<ProcessRunner> runner;         // none: the system's
  std::optional<std::uint64_t> parent_window;    // X11 window file dialogs attach to
};

ui::Services native(const Options& options);

}  // namespace quorvantis::platform::services
