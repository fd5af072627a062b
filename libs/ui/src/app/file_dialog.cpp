// Native file dialogs of the application object: starting a request,
// handing it to the service, and running its continuation with the answer.

#include "quorvantis/ui/app/file_dialog.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/file_open.h"

namespace quorvantis::ui {

using Json = base::json::Value;

namespace file_dialog {

void Wake::set(Context* ctx) {
  std::lock_guard lock(mutex_);
  ctx_ = ctx;
}

void Wake::operator()() {
  std::lock_guard lock(mutex_);
  if (ctx_) ctx_->request_repaint();
}

Result ask_file(QuorvantisApp& app, FileDialogRequest request, Continuation continuation) {
  if (!app.services.file_dialog) return std::unexpected(std::string("cancelled"));
  if (app.pending_file_dialog) return std::unexpected(std::string(kAlreadyOpen));
  const bool save = std::holds_alternative<FileDialogRequest::Save>(request.value);
  app.pending_file_dialog = Pending{std::nullopt, std::move(request), std::move(continuation)};
  return base::JsonValue(Json{{"fileDialog", save ? "save" : "open"}});
}

std::expected<std::pair<std::string, std::vector<std::uint8_t>>, std::string> read_picked(
    const FileDialogAnswer& answer) {
  const auto* paths = std::get_if<std::vector<std::string>>(&answer.value);
  if (!paths) return std::unexpected(std::string(kUnexpected));
  if (paths->empty()) return std::unexpected(std::string("cancelled"));
  const std::string& path = paths->front();
  auto bytes = file_open::read_regular_file(path);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", file_open::display_name(path), bytes.error()));
  return std::pair{path, std::move(*bytes)};
}

}  // namespace file_dialog

CommandResult QuorvantisApp::open_dialog_file() {
  return file_dialog::ask_file(
      *this, FileDialogRequest{FileDialogRequest::Open{true}},
      [](QuorvantisApp& app, std::optional<FileDialogAnswer> answer) -> CommandResult {
        if (!answer) return std::unexpected(std::string("cancelled"));
        const auto* paths = std::get_if<std::vector<std::string>>(&answer->value);
        if (!paths) return std::unexpected(std::string(file_dialog::kUnexpected));
        app.open_paths(*paths);
        return base::JsonValue();
      });
}

CommandResult QuorvantisApp::pick_file_bytes(PickedBytes continuation) {
  return file_dialog::ask_file(
      *this, FileDialogRequest{FileDialogRequest::Open{false}},
      [continuation = std::move(continuation)](QuorvantisApp& app,
                                               std::optional<FileDialogAnswer> answer) -> CommandResult {
        if (!answer) return std::unexpected(std::string("cancelled"));
        auto picked = file_dialog::read_picked(*answer);
        if (!picked) return std::unexpected(std::move(picked.error()));
        return continuation(app, picked->first, std::move(picked->second));
      });
}

CommandResult QuorvantisApp::pick_save(const std::string& suggested, PickedPath continuation) {
  return file_dialog::ask_file(
      *this, FileDialogRequest{FileDialogRequest::Save{suggested}},
      [continuation = std::move(continuation)](QuorvantisApp& app,
                                               std::optional<FileDialogAnswer> answer) -> CommandResult {
        if (!answer) return std::unexpected(std::string("cancelled"));
        const auto* path = std::get_if<std::string>(&answer->value);
        if (!path) return std::unexpected(std::string(file_dialog::kUnexpected));
        return continuation(app, *path);
      });
}

void QuorvantisApp::poll_file_dialog(Context& ctx) {
  if (!pending_file_dialog) return;
  if (pending_file_dialog->request) {
    FileDialogRequest request = std::move(*pending_file_dialog->request);
    pending_file_dialog->request.reset();
    dialog_wake->set(&ctx);
    auto [reply, receiver] = file_dialog_channel([wake = dialog_wake] { (*wake)(); });
    pending_file_dialog->receiver.emplace(std::move(receiver));
    // Without a service the reply goes unsent, which reads as dismissed.
    if (services.file_dialog) services.file_dialog(std::move(request), std::move(reply));
  }
  if (!pending_file_dialog || !pending_file_dialog->receiver) return;
  auto polled = pending_file_dialog->receiver->poll();
  if (std::holds_alternative<FileDialogReceiver::Waiting>(polled)) return;
  std::optional<FileDialogAnswer> answer;
  if (auto* a = std::get_if<std::optional<FileDialogAnswer>>(&polled)) answer = std::move(*a);
  file_dialog::Continuation continuation = std::move(pending_file_dialog->continuation);
  pending_file_dialog.reset();
  CommandResult r = continuation(*this, std::move(answer));
  if (!r && r.error() != "cancelled") {
    state.status = r.error();
    state.status_error = true;
  }
}

}  // namespace quorvantis::ui
