#include "control_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "quorvantis/automation/budgets.h"
#include "quorvantis/automation/error.h"
#include "quorvantis/automation/security.h"
#include "quorvantis/base/json.h"

extern char** environ;

namespace quorvantis::control_client {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string errno_text(std::string_view what) { return std::string(what) + ": " + automation::system_text(errno); }

std::string read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::expected<Connection, std::string> Connection::connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno_text("socket"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::string e = errno_text("connect");
    ::close(fd);
    return std::unexpected(std::move(e));
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return Connection(fd);
}

Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)), eof_(other.eof_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    pending_ = std::move(other.pending_);
    eof_ = other.eof_;
  }
  return *this;
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> Connection::send_raw(std::string_view bytes) {
  if (auto r = automation::budgets::send_all(fd_, bytes); !r)
    return std::unexpected("send: " + automation::system_text(r.error()));
  return {};
}

std::optional<std::string> Connection::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    if (eof_) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

bool Connection::closed_within(std::chrono::milliseconds timeout) {
  if (!pending_.empty()) return false;
  (void)read_line(timeout);
  return eof_ && pending_.empty();
}

std::string request_line(std::string_view method, const base::JsonValue& params, const base::JsonValue& id) {
  base::json::Value v = base::json::Value::object();
  v["id"] = id.get();
  v["method"] = std::string(method);
  v["params"] = params.get();
  return v.dump();
}

std::expected<base::JsonValue, std::string> Connection::call(std::string_view method, const base::JsonValue& params,
                                                             const base::JsonValue& id,
                                                             std::chrono::milliseconds timeout) {
  if (auto s = send_raw(request_line(method, params, id) + "\n"); !s) return std::unexpected(s.error());
  auto line = read_line(timeout);
  if (!line) return std::unexpected(std::string(eof_ ? "the server closed the connection" : "no reply in time"));
  auto parsed = base::json::parse(*line);
  if (!parsed) return std::unexpected("reply is not JSON: " + parsed.error().message);
  return base::JsonValue(std::move(*parsed));
}

std::expected<void, std::string> Connection::authenticate(std::string_view token) {
  base::json::Value params = base::json::Value::object();
  params["token"] = std::string(token);
  auto reply = call("auth", base::JsonValue(std::move(params)), base::JsonValue());
  if (!reply) return std::unexpected(reply.error());
  const auto& v = reply->get();
  if (!v.is_object() || v.value("ok", false) != true) return std::unexpected("authentication refused: " + v.dump());
  return {};
}

std::optional<std::uint16_t> free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  std::optional<std::uint16_t> port;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

std::expected<Launched, std::string> Launched::start(const LaunchSettings& settings) {
  std::error_code ec;
  fs::create_directories(settings.folder / "settings", ec);
  if (ec) return std::unexpected("cannot create " + settings.folder.string() + ": " + ec.message());
  auto token = automation::security::generate_token();
  if (!token) return std::unexpected(token.error().display());
  const fs::path token_file = settings.folder / "token";
  fs::remove(token_file, ec);
  if (auto w = automation::security::create_token_file(token_file.string(), *token); !w)
    return std::unexpected(w.error().display());
  const auto port = free_port();
  if (!port) return std::unexpected(std::string("no free port"));

  // The shell notes the X server's display and authority for independent
  // tools (xdotool, import) before it becomes the program.
  const fs::path display_file = settings.folder / "display";
  fs::remove(display_file, ec);
  std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 " + settings.screen, "sh", "-c",
                                   "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > \"$0\" && exec \"$@\"",
                                   display_file.string(), "env",
                                   "LIBGL_ALWAYS_SOFTWARE=1",
                                   "QUORVANTIS_CONFIG_DIR=" + (settings.folder / "settings").string(),
                                   settings.program.string(), "--control", std::to_string(*port),
                                   "--control-token-file", token_file.string()};
  if (settings.read_root) args.insert(args.end(), {"--automation-read-root", settings.read_root->string()});
  if (settings.write_root) args.insert(args.end(), {"--automation-write-root", settings.write_root->string()});
  args.insert(args.end(), settings.arguments.begin(), settings.arguments.end());

  Launched out;
  out.port_ = *port;
  out.token_ = *token;
  out.stderr_path_ = settings.folder / "stderr.txt";
  out.display_path_ = display_file;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, out.stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that xvfb-run, the X server and the program go together.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawnp(&out.pid_, "xvfb-run", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected("cannot start xvfb-run: " + automation::system_text(rc));

  const auto deadline = Clock::now() + settings.start_timeout;
  while (Clock::now() < deadline) {
    const std::string err = out.standard_error();
    if (err.find("control server listening on") != std::string::npos) return out;
    if (err.find("control server failed to bind") != std::string::npos)
      return std::unexpected("the program could not listen: " + err);
    if (auto status = out.wait(0ms)) return std::unexpected("the program ended early: " + out.standard_error());
    std::this_thread::sleep_for(50ms);
  }
  return std::unexpected("the program did not start listening in time: " + out.standard_error());
}

Launched::Launched(Launched&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      port_(other.port_),
      token_(std::move(other.token_)),
      stderr_path_(std::move(other.stderr_path_)),
      display_path_(std::move(other.display_path_)) {}

Launched::~Launched() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  if (!wait(5s)) {
    ::kill(-pid_, SIGKILL);
    (void)wait(5s);
  }
}

std::expected<Connection, std::string> Launched::connect() const {
  auto c = Connection::connect(port_);
  if (!c) return c;
  if (auto a = c->authenticate(token_); !a) return std::unexpected(a.error());
  return c;
}

std::optional<int> Launched::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (r < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

std::string Launched::standard_error() const { return read_whole(stderr_path_); }

std::optional<XEnvironment> Launched::x_environment() const {
  std::istringstream in(read_whole(display_path_));
  XEnvironment env;
  if (!std::getline(in, env.display) || env.display.empty()) return std::nullopt;
  std::getline(in, env.xauthority);
  return env;
}

}  // namespace quorvantis::control_client
