#pragma once
// The control server: a loopback TCP listener that reads one JSON value per
// line and answers each with one JSON line. A connection's first non-blank
// line must prove the control token; after that every line becomes a
// ControlRequest on the queue the UI thread drains, and the connection
// thread waits for the answer, adds the request's "id" and writes the reply
// within its budget.
//
// Threads: one detached accept thread and at most 16 detached connection
// threads; there is no stop, they end with the process. They reach the UI
// only through the request queue and the waker. No locks of its own beyond
// the waker's.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quorvantis/ui/app/control.h"

namespace quorvantis::app::control_server {

inline constexpr std::size_t kLineLimit = 1'048'576;  // line feed included

// Asks the window for a new frame, from any thread; cleared before the
// window goes so that a late request reaches nothing.
class Waker {
 public:
  void set(std::function<void()> wake);
  void wake() const;

 private:
  mutable std::mutex mutex_;
  std::function<void()> wake_;
};

struct Limits {
  std::size_t max_connections = 16;
  std::chrono::milliseconds receive_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds send_timeout = std::chrono::seconds(30);
  // From accept to an accepted authentication line, whatever trickles in.
  std::chrono::milliseconds authentication_window = std::chrono::seconds(30);
  // From a parsed line to its answer.
  std::chrono::milliseconds reply_wait = std::chrono::seconds(60);
};

struct Listening {
  ui::control::RequestReceiver requests;
  // The port the system gave (the one asked for unless that was 0); none
  // when nothing could bind.
  std::optional<std::uint16_t> bound_port;
};

// Binds 127.0.0.1:`port`, prints "quorvantis: control server listening on
// 127.0.0.1:{}" (or the bind failure) on `messages` and starts the accept
// thread. When binding fails the queue has no sender and nothing arrives.
Listening listen(std::uint16_t port, std::string token, std::shared_ptr<Waker> waker, Limits limits = {},
                 std::FILE* messages = stderr);

// The window-creation step's call: listen() with the fixed limits.
inline ui::control::RequestReceiver start(std::uint16_t port, std::string token, std::shared_ptr<Waker> waker) {
  return listen(port, std::move(token), std::move(waker)).requests;
}

}  // namespace quorvantis::app::control_server
