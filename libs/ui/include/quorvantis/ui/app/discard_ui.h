#pragma once
// The unsaved-changes guard. Commands that would throw away unsaved work
// ("file.exit", "file.close", "file.revert", "file.closeAll",
// "file.closeOthers") are held back by `intercept` until the user has
// answered, document by document, whether to save first; `show` draws the
// question every frame and `advance` moves to the next document, finally
// running the held command through menus::invoke_unguarded. Documents are
// remembered by identifier: indices change while documents close. UI
// thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::discard_ui {

// The open question about unsaved changes.
struct Prompt {
  // The target document at interception time, when it existed.
  std::optional<doc::DocId> target;
  std::string command;
  // Affected documents with unsaved changes, not yet answered; the first is
  // the one asked about.
  std::vector<doc::DocId> queue;
  base::JsonValue params;
};

enum class Answer : std::uint8_t { Save = 0, DontSave = 1, Cancel = 2 };

struct Button {
  std::string_view label;
  float width = 0;
  // 0 the default button, 1 the second, 2 cancel.
  std::uint8_t role = 0;
  std::optional<char> key;
  Answer answer = Answer::Cancel;
};

// The buttons for the held command, left to right (macOS or other systems).
std::vector<Button> buttons_for(std::string_view command, bool mac);
// "(S)ave" when the label starts with the key letter, else "Label (K)".
std::string button_text(std::string_view translated, std::optional<char> key);
// The title and message about a document named `name`.
std::pair<std::string, std::string> texts_for(std::string_view command, std::string_view name);

// True when the command must not run now: a prompt was opened, or an open
// prompt refuses it.
bool intercept(QuorvantisApp& app, std::string_view id, const base::json::Value& params);
// Handles one answer about the first queued document.
void answer(QuorvantisApp& app, Context& ctx, Answer a);
void show(QuorvantisApp& app, Context& ctx);
void advance(QuorvantisApp& app, Context& ctx);
// The logic step's close guard.
void guard_window_close(QuorvantisApp& app, Context& ctx);

}  // namespace quorvantis::ui::discard_ui
