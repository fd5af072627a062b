#pragma once
// The preferences runtime, in the form it has today. At load it reads the
// preferences file through the services (the factory record when it is
// absent or unreadable), applies them, recovers autosaved documents (added
// as modified, then adopted so later autosaves reuse their entries) and
// copies the recent files. Each frame it writes the preferences when the
// session's preference revision has risen (retrying after 30 seconds when
// a write fails) and hands modified documents to the autosave service every
// `fileHandling.autosaveMinutes` (0 counts as 1). There is no Preferences
// window, theme or scale handling; preset files are never taken.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/doc/ids.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::prefs_ui {

struct Runtime {
  bool loaded = false;
  // The session's preference revision at the last write (or at load).
  std::uint64_t saved_revision = 0;
  // The text last written (or read at load).
  std::string written;
  // After a failed write: the input time from which to try again.
  std::optional<double> retry_at;
  // When the next autosave round is due (input time, seconds).
  std::optional<double> autosave_due;
  // Documents and the revision their recovery copy holds.
  std::vector<std::pair<doc::DocId, std::uint64_t>> autosaved;
};

void load(QuorvantisApp& app);
void tick(QuorvantisApp& app, Context& ctx);
// Writes the preferences text through the services.
std::expected<void, std::string> write_prefs(QuorvantisApp& app, std::string_view text);
// The profile-mismatch dialog for an open's colour report (none today).
void open_mismatch(QuorvantisApp& app, const base::json::Value& report);

}  // namespace quorvantis::ui::prefs_ui

namespace quorvantis::ui::preset_files_ui {

// Not a preset file, or the import's JSON answer, or its error.
struct NotPreset {};
using Outcome = std::variant<NotPreset, base::JsonValue, std::string>;

// Whether the name has a preset-file extension (abr, grd, aco, ase).
bool is_preset_file(std::string_view name);
// Imports brush, gradient and swatch files (today: none is taken).
Outcome open(QuorvantisApp& app, std::string_view name, const std::vector<std::uint8_t>& bytes);

}  // namespace quorvantis::ui::preset_files_ui
