#pragma once
// Native file dialogs: the single outstanding request of the window. A
// feature that needs a file name starts a request now (open_dialog_file,
// pick_file_bytes, pick_save) and finishes in a continuation that runs on
// the UI thread inside QuorvantisApp::poll_file_dialog, once the service's
// thread has answered. The pending record is removed before its
// continuation runs, so a continuation may start another dialog. UI thread
// only; the reply handle is the one cross-thread piece (services.h).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/services.h"

namespace quorvantis::ui::file_dialog {

using Result = std::expected<base::JsonValue, std::string>;
// What to do with the answer (none: dismissed, or no service).
using Continuation = std::function<Result(QuorvantisApp&, std::optional<FileDialogAnswer>)>;

// The single outstanding native file dialog.
struct Pending {
  // None until the request has been handed to the service.
  std::optional<FileDialogReceiver> receiver;
  // Taken out when handed over.
  std::optional<FileDialogRequest> request;
  Continuation continuation;
};

// Wakes the window when an answer arrives, from the service's thread. The
// service may keep its reply handle past the window, so the application
// object clears the context here before it goes away.
class Wake {
 public:
  void set(Context* ctx);
  void operator()();

 private:
  std::mutex mutex_;
  Context* ctx_ = nullptr;
};

inline constexpr std::string_view kAlreadyOpen = "a file dialog is already open";
inline constexpr std::string_view kUnexpected = "the file dialog gave an unexpected answer";

// Registers a request: "cancelled" without a dialog service, "a file dialog
// is already open" while one is pending; else {"fileDialog": "open"|"save"}.
Result ask_file(QuorvantisApp& app, FileDialogRequest request, Continuation continuation);

// The first chosen file read whole (only a regular file), as (path, bytes);
// an empty choice is "cancelled", a save path is an unexpected answer.
std::expected<std::pair<std::string, std::vector<std::uint8_t>>, std::string> read_picked(
    const FileDialogAnswer& answer);

}  // namespace quorvantis::ui::file_dialog
