#pragma once
// Notices: the interface's non-modal messages, a stack of at most three
// framed cards at the bottom right of the main window. A notice stays until
// the user dismisses it, its poster removes it by identifier, or newer
// notices push it out; one that carries a preference key is remembered as
// dismissed under "dialogs", so its poster can decide not to post it again.
// Texts are stored in English and translated when drawn. UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/doc/ids.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::notices {

struct Notice {
  std::string title;
  std::vector<std::string> lines;
  // Values of the "{name}" placeholders of the title and the lines.
  std::vector<std::pair<std::string, std::string>> args;
  // Set to true under "dialogs" in the preferences when dismissed.
  std::optional<std::string> dismiss_pref;
  std::uint64_t id = 0;
  bool error = false;

  bool operator==(const Notice&) const = default;
};

// A notice keeps at most this many, and shows this many lines.
inline constexpr std::size_t kMaxNotices = 3;
inline constexpr std::size_t kMaxLines = 8;

// Appends a notice numbered from the UI state's counter and trims the list
// to three: first the oldest without a dismissal key, else the oldest.
// Returns the identifier.
std::uint64_t post(QuorvantisApp& app, std::string title, std::vector<std::string> lines, bool error,
                   std::optional<std::string> dismiss_pref = std::nullopt);
// Removes every notice with that identifier.
void remove(QuorvantisApp& app, std::uint64_t id);
// The text as the status message with the error flag, and as an error
// notice without lines.
void error(QuorvantisApp& app, std::string text);
// The warnings of one read, write or import, named by `context`: nothing
// for none; else the status message (with the error flag) and one notice
// listing them.
void io_warnings(QuorvantisApp& app, std::string_view context, const std::vector<std::string>& warnings);
// How the user pastes: the shortcut of "edit.paste", else "Edit › Paste".
std::string paste_hint(QuorvantisApp& app);
// Explains a full redraw on the CPU that took `time_ms` (1000 or more),
// once per document and run.
void slow_cpu_refresh(QuorvantisApp& app, doc::DocId document, std::optional<std::string_view> reason,
                      double time_ms);
// Posts the guidance about file drops when the platform has none, unless
// it was dismissed before or is listed already.
void wayland_file_drop_guidance(QuorvantisApp& app);
// Draws the notices and handles a dismissal.
void show(QuorvantisApp& app, Context& ctx);

// One text of the notice translated, its named placeholders filled.
std::string text(const Notice& notice, std::string_view text);

}  // namespace quorvantis::ui::notices
