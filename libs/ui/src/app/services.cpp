#include "quorvantis/ui/app/services.h"

namespace quorvantis::ui {

namespace detail {

struct FileDialogSlot {
  std::mutex mutex;
  std::function<void()> wake;
  std::optional<std::optional<FileDialogAnswer>> answer;
  bool closed = false;
  bool taken = false;
};

}  // namespace detail

namespace {

// Marks the reply gone without an answer (its handle was dropped unsent).
void close_slot(const std::shared_ptr<detail::FileDialogSlot>& slot) {
  if (!slot) return;
  std::function<void()> wake;
  {
    std::lock_guard lock(slot->mutex);
    if (slot->answer) return;
    slot->closed = true;
    wake = slot->wake;
  }
  if (wake) wake();
}

}  // namespace

FileDialogReply& FileDialogReply::operator=(FileDialogReply&& other) noexcept {
  if (this != &other) {
    close_slot(slot_);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

FileDialogReply::~FileDialogReply() { close_slot(slot_); }

void FileDialogReply::send(std::optional<FileDialogAnswer> answer) && {
  if (!slot_) return;
  std::function<void()> wake;
  {
    std::lock_guard lock(slot_->mutex);
    slot_->answer.emplace(std::move(answer));
    wake = slot_->wake;
  }
  slot_.reset();
  if (wake) wake();
}

std::variant<FileDialogReceiver::Waiting, FileDialogReceiver::Closed, std::optional<FileDialogAnswer>>
FileDialogReceiver::poll() {
  std::lock_guard lock(slot_->mutex);
  if (slot_->answer && !slot_->taken) {
    slot_->taken = true;
    return std::move(*slot_->answer);
  }
  if (slot_->closed || slot_->taken) return Closed{};
  return Waiting{};
}

std::pair<FileDialogReply, FileDialogReceiver> file_dialog_channel(std::function<void()> wake) {
  auto slot = std::make_shared<detail::FileDialogSlot>();
  slot->wake = std::move(wake);
  return {FileDialogReply(slot), FileDialogReceiver(slot)};
}

}  // namespace quorvantis::ui
