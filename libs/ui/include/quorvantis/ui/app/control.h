#pragma once
// The interface's side of the automation control server: the queue of
// requests that connection threads fill and the logic step drains, the
// one-shot reply channel each request carries, and the dispatcher that
// answers a request with one of the 28 control methods, at once or after
// the frames that consume its input, capture the window or end its job.
//
// Answers are {"ok": true, "result": value} or {"ok": false, "error":
// text}; the connection thread adds the request's "id". Methods that set
// several things check everything first and change nothing on a refusal.
//
// Threads: senders of requests and receivers of replies belong to
// connection threads; the request receiver and the reply senders to the UI
// thread. Sending never blocks, and a send whose other end has gone is
// dropped without notice.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quorvantis/base/json_value.h"
#include "quorvantis/color/blend.h"
#include "quorvantis/engine/jobs.h"
#include "quorvantis/ui/geometry.h"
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

// What the dispatcher makes of a request: a reply now, or a completion the
// application waits for (the window's image, the input queue running
// empty, the end of a job).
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

using DispatchOutcome = Answer;

// Answers one request; reads its method and parameters only.
Answer dispatch(QuorvantisApp& app, Context& ctx, ControlRequest& request);
using Dispatch = Answer (*)(QuorvantisApp&, Context&, ControlRequest&);

// ---- answer builders ----

base::JsonValue ok(base::json::Value result);
base::JsonValue err(std::string_view text);
base::JsonValue wrap(std::expected<base::JsonValue, std::string> result);

// ---- parameter readers; a member of a non-object counts as absent ----

std::optional<std::string> str_param(const base::json::Value& params, std::string_view key);
// A non-negative integer member.
std::optional<std::uint64_t> uint_param(const base::json::Value& params, std::string_view key);
// Any number, as a double.
std::optional<double> num_param(const base::json::Value& params, std::string_view key);
std::optional<bool> bool_param(const base::json::Value& params, std::string_view key);
// "wait": its boolean value, else true.
bool wait_param(const base::json::Value& params);
// "fit": none when absent, its value when a boolean, else an error.
std::expected<std::optional<bool>, std::string> bool_field(const base::json::Value& params);
// Absent: none. A non-negative integer, or a whole non-negative float
// (saturating at the largest 64-bit value): its value. Else an error.
std::expected<std::optional<std::uint64_t>, std::string> uint_field(const base::json::Value& params,
                                                                    std::string_view key);
// Absent: none. A finite number: its value. Else an error.
std::expected<std::optional<double>, std::string> num_field(const base::json::Value& params, std::string_view key);

// Runs an action for a method with script events held off; answers later
// with the job's outcome when the action started a job and `wait` is set.
Answer run_waiting(QuorvantisApp& app, bool wait, const std::function<std::expected<base::JsonValue, std::string>()>& action);

// ---- bodies of single methods ----

// The reply to a screenshot request once its image has arrived.
base::JsonValue save_screenshot(QuorvantisApp& app, const ColorImage& image, const std::optional<std::string>& path);
// "ui.inspect": the snapshot of the interface; changes nothing.
base::json::Value inspect(QuorvantisApp& app, const Context& ctx);
// "ui.set" after the unknown-key and blend-mode checks.
std::expected<base::JsonValue, std::string> set(QuorvantisApp& app, Context& ctx, const base::json::Value& params,
                                                std::optional<color::BlendMode> blend);
// Where the active document's point (x, y) is drawn, in screen points.
Vec2 screen_point(const QuorvantisApp& app, double x, double y);
// Standard base64 with padding.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace quorvantis::ui::control
