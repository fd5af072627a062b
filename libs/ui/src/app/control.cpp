#include "quorvantis/ui/app/control.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quorvantis::ui::control {

namespace detail {

struct ReplySlot {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<base::JsonValue> value;
  bool sent = false;
  bool receiver_gone = false;
};

struct RequestQueue {
  std::mutex mutex;
  std::deque<ControlRequest> queue;
  std::size_t senders = 0;
};

}  // namespace detail

void ReplySender::send(base::JsonValue value) {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mutex);
    if (slot_->sent || slot_->receiver_gone) return;
    slot_->sent = true;
    slot_->value = std::move(value);
  }
  slot_->arrived.notify_all();
}

ReplyReceiver::~ReplyReceiver() {
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  slot_->receiver_gone = true;
  slot_->value.reset();
}

std::optional<base::JsonValue> ReplyReceiver::try_take() {
  std::lock_guard lock(slot_->mutex);
  std::optional<base::JsonValue> out = std::move(slot_->value);
  slot_->value.reset();
  return out;
}

std::optional<base::JsonValue> ReplyReceiver::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(slot_->mutex);
  slot_->arrived.wait_for(lock, timeout, [&] { return slot_->value.has_value(); });
  std::optional<base::JsonValue> out = std::move(slot_->value);
  slot_->value.reset();
  return out;
}

std::pair<ReplySender, ReplyReceiver> reply_channel() {
  auto slot = std::make_shared<detail::ReplySlot>();
  return {ReplySender(slot), ReplyReceiver(slot)};
}

RequestSender::RequestSender(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {
  std::lock_guard lock(queue_->mutex);
  ++queue_->senders;
}

RequestSender::RequestSender(const RequestSender& other) : RequestSender(other.queue_) {}

RequestSender::~RequestSender() {
  std::lock_guard lock(queue_->mutex);
  --queue_->senders;
}

void RequestSender::send(ControlRequest request) {
  std::lock_guard lock(queue_->mutex);
  queue_->queue.push_back(std::move(request));
}

std::variant<ControlRequest, RequestReceiver::Empty, RequestReceiver::Closed> RequestReceiver::try_recv() {
  std::lock_guard lock(queue_->mutex);
  if (!queue_->queue.empty()) {
    ControlRequest r = std::move(queue_->queue.front());
    queue_->queue.pop_front();
    return r;
  }
  if (queue_->senders == 0) return Closed{};
  return Empty{};
}

std::pair<RequestSender, RequestReceiver> request_channel() {
  auto queue = std::make_shared<detail::RequestQueue>();
  return {RequestSender(queue), RequestReceiver(queue)};
}

Answer dispatch(QuorvantisApp&, Context&, ControlRequest& request) {
  return Answer{Answer::Reply{base::JsonValue(
      base::json::Value{{"ok", false}, {"error", fmt::format("unknown method `{}`", request.method)}})}};
}

base::JsonValue save_screenshot(QuorvantisApp&, const ColorImage&, const std::optional<std::string>&) {
  return base::JsonValue(base::json::Value{{"ok", false}, {"error", "screenshots are not saved"}});
}

}  // namespace quorvantis::ui::control
