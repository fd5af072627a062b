#pragma once
// Native file dialogs, in the form they have today: no dialog is ever
// asked for, so none is pending.

namespace quorvantis::ui::file_dialog {
// The single outstanding native file dialog.
struct Pending {};
}  // namespace quorvantis::ui::file_dialog
