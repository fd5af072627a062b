#pragma once
// The interface's side of the automation control server: the queue of
// requests that connection threads fill and the logic step drains, the
// one-shot reply channel each request carries, and the dispatcher that
// answers a request.
//
// Today the dispatcher knows no method: every request is answered
// {"ok": false, "error": "unknown method `{}`"}, and a screenshot is
// answered {"ok": false, "error": "screenshots are not saved"}.
//
// Threads: senders of requests and receivers of replies belong to
// connection threads; the request receiver and the reply senders to the UI
// thread. Sending never blocks, and a send whose other end has gone is
// dropped without notice.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "quorvantis/base/json_value.h"
#include "quorvantis/engine/jobs.h"
#include "quorvantis/ui/image.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::control {

namespace detail {
struct ReplySlot;
struct RequestQueue;
}  // namespace detail

// The sending end of a one-shot reply.
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
  // Sends one value; later sends, and sends to a receiver that has gone,
  // are dropped.
  void send(base::JsonValue value);
  bool valid() const { return slot_ != nullptr; }

 private:
  std::shared_ptr<detail::ReplySlot> slot_;
};

// The receiving end of a one-shot reply.
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;
  ~ReplyReceiver();
  // The reply when it has arrived (taken once).
  std::optional<base::JsonValue> try_take();
  // Waits up to `timeout` for the reply.
  std::optional<base::JsonValue> wait_for(std::chrono::milliseconds timeout);

 private:
  std::shared_ptr<detail::ReplySlot> slot_;
};

std::pair<ReplySender, ReplyReceiver> reply_channel();

using Clock = std::chrono::steady_clock;

struct ControlRequest {
  std::string method;
  base::JsonValue params;
  ReplySender reply;
  // Past this moment the request is answered "timeout" and never runs.
  std::optional<Clock::time_point> deadline;
};

// The producing end of the request queue; copies share the queue, which
// counts as closed once every producer has gone.
class RequestSender {
 public:
  explicit RequestSender(std::shared_ptr<detail::RequestQueue> queue);
  RequestSender(const RequestSender& other);
  RequestSender& operator=(const RequestSender&) = delete;
  ~RequestSender();
  void send(ControlRequest request);

 private:
  std::shared_ptr<detail::RequestQueue> queue_;
};

class RequestReceiver {
 public:
  explicit RequestReceiver(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {}
  struct Empty {};
  struct Closed {};
  // The oldest queued request; Empty while producers remain, Closed once
  // the queue is empty and they have all gone.
  std::variant<ControlRequest, Empty, Closed> try_recv();

 private:
  std::shared_ptr<detail::RequestQueue> queue_;
};

std::pair<RequestSender, RequestReceiver> request_channel();

// What the dispatcher makes of a request.
struct Answer {
  struct Reply {
    base::JsonValue value;
  };
  struct Screenshot {
    std::uint64_t request = 0;
    std::optional<std::string> path;
  };
  struct AfterInput {};
  struct AfterJob {
    engine::JobId job = 0;
  };
  std::variant<Reply, Screenshot, AfterInput, AfterJob> value;
};

// Answers one request (see the header comment for what it answers today).
Answer dispatch(QuorvantisApp& app, Context& ctx, ControlRequest& request);
using Dispatch = Answer (*)(QuorvantisApp&, Context&, ControlRequest&);

// The reply to a screenshot request once its image has arrived.
base::JsonValue save_screenshot(QuorvantisApp& app, const ColorImage& image, const std::optional<std::string>& path);

}  // namespace quorvantis::ui::control
