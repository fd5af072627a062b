#include "control_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "quorvantis/automation/budgets.h"
#include "quorvantis/automation/error.h"
#include "quorvantis/automation/security.h"
#include "quorvantis/base/json.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::app::control_server {
namespace {

using base::json::Value;
using Clock = std::chrono::steady_clock;
namespace budgets = automation::budgets;
namespace security = automation::security;

struct ConnectionLimiter {
  std::atomic<std::size_t> active{0};
  std::size_t max = 16;

  bool take() {
    std::size_t now = active.load();
    while (now < max)
      if (active.compare_exchange_weak(now, now + 1)) return true;
    return false;
  }
  void release() { active.fetch_sub(1); }
};

struct Shared {
  std::shared_ptr<ConnectionLimiter> limiter;
  ui::control::RequestSender requests;
  std::shared_ptr<Waker> waker;
  std::shared_ptr<const std::string> token;
  Limits limits;
};

void set_receive_timeout(int fd, std::chrono::milliseconds d) {
  if (d.count() <= 0) d = std::chrono::milliseconds(1);  // zero would mean "wait forever"
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(d.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Lines from a socket through an 8,192-byte buffer. Before authentication
// every read waits no longer than what is left of the connection's window.
class LineReader {
 public:
  enum class Status : std::uint8_t { Line, TooLong, Closed };

  LineReader(int fd, std::chrono::milliseconds receive_timeout) : fd_(fd), receive_timeout_(receive_timeout) {}

  void set_deadline(std::optional<Clock::time_point> deadline) {
    deadline_ = deadline;
    if (!deadline_) set_receive_timeout(fd_, receive_timeout_);
  }

  // Up to and including the next line feed, at most kLineLimit + 1 bytes.
  Status read_line(std::string& line) {
    line.clear();
    for (;;) {
      if (begin_ < end_) {
        const char* start = buffer_ + begin_;
        const std::size_t avail = end_ - begin_;
        const void* nl = std::memchr(start, '\n', avail);
        std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : avail;
        const std::size_t room = kLineLimit + 1 - line.size();
        if (take > room) take = room;
        line.append(start, take);
        begin_ += take;
        if (line.size() > kLineLimit) return Status::TooLong;
        if (line.back() == '\n') return Status::Line;
      }
      // A last line cut off by the end of the stream still counts; one cut
      // off by a failure or a time-out does not.
      if (!fill()) return line.empty() || failed_ ? Status::Closed : Status::Line;
    }
  }

 private:
  // False at the end of the stream, on an error or a time-out.
  bool fill() {
    begin_ = end_ = 0;
    if (ended_) return false;
    for (;;) {
      if (deadline_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
        if (left.count() <= 0) return stop(true);
        set_receive_timeout(fd_, std::min(left, receive_timeout_));
      }
      const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      if (n > 0) {
        end_ = static_cast<std::size_t>(n);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return stop(n < 0);
    }
  }
  bool stop(bool failure) {
    ended_ = true;
    failed_ = failure;
    return false;
  }

  int fd_;
  std::chrono::milliseconds receive_timeout_;
  std::optional<Clock::time_point> deadline_;
  char buffer_[8192];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

bool is_blank(std::string_view s) {
  while (!s.empty()) {
    auto u = base::utf8::decode_front(s);
    if (!u.valid || !base::utf8::is_white_space(u.code_point)) return false;
    s.remove_prefix(u.length);
  }
  return true;
}

Value error_reply(Value id, std::string message) {
  Value v = Value::object();
  v["error"] = std::move(message);
  v["id"] = std::move(id);
  v["ok"] = false;
  return v;
}

std::string bad_json(const base::json::ParseError& e) {
  if (e.line == 0) return "bad JSON: " + e.message;
  return fmt::format("bad JSON: {} at line {} column {}", e.message, e.line, e.column);
}

void serve(int fd, Clock::time_point accepted, Shared& s) {
  if (!security::configure_stream(fd, s.limits.receive_timeout, s.limits.send_timeout)) return;
  const int rfd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (rfd < 0) return;
  struct CloseRead {
    int fd;
    ~CloseRead() { ::close(fd); }
  } close_read{rfd};

  LineReader reader(rfd, s.limits.receive_timeout);
  reader.set_deadline(accepted + s.limits.authentication_window);
  bool authenticated = false;
  std::string line;
  for (;;) {
    const LineReader::Status status = reader.read_line(line);
    if (status == LineReader::Status::Closed) return;
    if (status == LineReader::Status::TooLong) {
      budgets::write_reply(fd, error_reply(nullptr, fmt::format("request exceeds {} bytes", kLineLimit)));
      return;
    }
    if (!base::utf8::is_valid(line)) return;
    if (is_blank(line)) continue;
    if (!authenticated) {
      const security::AuthOutcome auth = security::authentication_reply(line, *s.token);
      if (!budgets::write_reply(fd, auth.reply.get()) || !auth.accepted) return;
      authenticated = true;
      reader.set_deadline(std::nullopt);
      continue;
    }
    auto parsed = base::json::parse(line);
    if (!parsed) {
      if (!budgets::write_reply(fd, error_reply(nullptr, bad_json(parsed.error())))) return;
      continue;
    }
    Value id = nullptr;
    std::string method;
    Value params = Value::object();
    if (parsed->is_object()) {
      if (auto it = parsed->find("id"); it != parsed->end()) id = std::move(*it);
      if (auto it = parsed->find("method"); it != parsed->end() && it->is_string())
        method = std::move(it->get_ref<std::string&>());
      if (auto it = parsed->find("params"); it != parsed->end()) params = std::move(*it);
    }
    const Clock::time_point deadline = Clock::now() + s.limits.reply_wait;
    auto [reply_tx, reply_rx] = ui::control::reply_channel();
    s.requests.send(ui::control::ControlRequest{std::move(method), base::JsonValue(std::move(params)),
                                                std::move(reply_tx), deadline});
    s.waker->wake();
    const auto left =
        std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    std::optional<base::JsonValue> answer = reply_rx.wait_for(left);
    Value reply;
    if (!answer) {
      reply = error_reply(std::move(id), "timeout");
    } else {
      reply = std::move(answer->get());
      if (reply.is_object()) reply["id"] = std::move(id);
    }
    if (!budgets::write_reply(fd, reply)) return;
  }
}

void connection_thread(int fd, Clock::time_point accepted, Shared s) {
  try {
    serve(fd, accepted, s);
  } catch (...) {
    // Nothing escapes a connection thread; the connection just ends.
  }
  ::close(fd);
  s.limiter->release();
}

void refuse(int fd, const Limits& limits) {
  (void)security::configure_stream(fd, limits.receive_timeout, limits.send_timeout);
  (void)budgets::send_all(fd, "{\"error\":\"connection limit reached\",\"id\":null,\"ok\":false}\n");
  ::close(fd);
}

void accept_loop(int listener, Shared s) {
  s.limiter = std::make_shared<ConnectionLimiter>();
  s.limiter->max = s.limits.max_connections;
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: give the system a moment rather than spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const Clock::time_point accepted = Clock::now();
    if (!s.limiter->take()) {
      refuse(fd, s.limits);
      continue;
    }
    try {
      std::thread(connection_thread, fd, accepted, s).detach();
    } catch (...) {
      ::close(fd);
      s.limiter->release();
    }
  }
}

}  // namespace

void Waker::set(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void Waker::wake() const {
  std::lock_guard lock(mutex_);
  if (wake_) wake_();
}

Listening listen(std::uint16_t port, std::string token, std::shared_ptr<Waker> waker, Limits limits,
                 std::FILE* messages) {
  auto [tx, rx] = ui::control::request_channel();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  std::string last_error;
  int listener = -1;
  if (const int rc = ::getaddrinfo("127.0.0.1", service.c_str(), &hints, &found); rc != 0) {
    last_error = ::gai_strerror(rc);
  } else {
    for (addrinfo* a = found; a && listener < 0; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) {
        last_error = automation::system_text(errno);
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
        last_error = automation::system_text(errno);
        ::close(fd);
        continue;
      }
      listener = fd;
    }
    ::freeaddrinfo(found);
  }
  if (listener < 0) {
    std::fprintf(messages, "quorvantis: control server failed to bind 127.0.0.1:%u: %s\n", unsigned{port},
                 last_error.c_str());
    return Listening{std::move(rx), std::nullopt};
  }
  std::fprintf(messages, "quorvantis: control server listening on 127.0.0.1:%u\n", unsigned{port});
  std::optional<std::uint16_t> bound;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    if (addr.ss_family == AF_INET) bound = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) bound = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
  Shared shared{nullptr, std::move(tx), std::move(waker), std::make_shared<const std::string>(std::move(token)), limits};
  std::thread(accept_loop, listener, std::move(shared)).detach();
  return Listening{std::move(rx), bound};
}

}  // namespace quorvantis::app::control_server
