#include "quorvantis/platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <system_error>
#include <thread>

extern char** environ;

namespace quorvantis::platform {
namespace {

std::string system_text(int err) { return std::generic_category().message(err); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd_ = std::exchange(o.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::expected<std::pair<Fd, Fd>, std::string> make_pipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return std::unexpected(fmt::format("cannot create a pipe: {}", system_text(errno)));
  return std::pair{Fd(p[0]), Fd(p[1])};
}

std::vector<char*> c_argv(std::span<const std::string> argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// A write to a pipe whose reader has gone must fail with EPIPE, not end the
// process: SIGPIPE is blocked around it and a pending one is taken back.
ssize_t write_no_sigpipe(int fd, const std::uint8_t* data, std::size_t size) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t n = ::write(fd, data, size);
  const int err = errno;
  if (n < 0 && err == EPIPE) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return -1;
}

class SystemRunner final : public ProcessRunner {
 public:
  std::expected<ProcessOutput, std::string> run(std::span<const std::string> argv, std::span<const std::uint8_t> input,
                                                const RunOptions& options) override {
    if (argv.empty()) return std::unexpected(std::string("no program to run"));
    auto in = make_pipe();
    if (!in) return std::unexpected(in.error());
    std::optional<std::pair<Fd, Fd>> out;
    if (options.capture_output) {
      auto p = make_pipe();
      if (!p) return std::unexpected(p.error());
      out = std::move(*p);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in->first.get(), 0);
    if (out)
      posix_spawn_file_actions_adddup2(&actions, out->second.get(), 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto args = c_argv(argv);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return std::unexpected(fmt::format("cannot start `{}`: {}", argv[0], system_text(err)));
    in->first.reset();
    if (out) out->second.reset();

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto remaining_ms = [&]() -> int {
      if (!options.deadline) return -1;
      auto left = *options.deadline - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      return left.count() < 0 ? 0 : static_cast<int>(left.count());
    };
    auto fail = [&](std::string text) -> std::expected<ProcessOutput, std::string> {
      ::kill(pid, SIGKILL);
      int raw = 0;
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected(std::move(text));
    };

    ProcessOutput result;
    std::size_t written = 0;
    if (input.empty()) in->second.reset();
    ::fcntl(in->second.get(), F_SETFL, O_NONBLOCK);
    while (in->second.get() >= 0 || (out && out->first.get() >= 0)) {
      pollfd fds[2];
      nfds_t n = 0;
      if (in->second.get() >= 0) fds[n++] = {in->second.get(), POLLOUT, 0};
      if (out && out->first.get() >= 0) fds[n++] = {out->first.get(), POLLIN, 0};
      const int ready = ::poll(fds, n, remaining_ms());
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return fail(fmt::format("`{}` did not finish in time", argv[0]));
      for (nfds_t i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == in->second.get()) {
          ssize_t w = write_no_sigpipe(fds[i].fd, input.data() + written, input.size() - written);
          if (w > 0) written += static_cast<std::size_t>(w);
          if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in->second.reset();
        } else {
          std::uint8_t buf[65536];
          ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
          if (r > 0) {
            if (result.output.size() + static_cast<std::size_t>(r) > options.max_output)
              return fail(fmt::format("`{}` wrote more than {} bytes", argv[0], options.max_output));
            result.output.insert(result.output.end(), buf, buf + r);
          } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            out->first.reset();
          }
        }
      }
    }
    // Output is closed; the program may still be running.
    for (;;) {
      int raw = 0;
      pid_t w = ::waitpid(pid, &raw, WNOHANG);
      if (w == pid) {
        result.status = decode_status(raw);
        return result;
      }
      if (w < 0 && errno != EINTR) return std::unexpected(fmt::format("waiting for `{}`: {}", argv[0], system_text(errno)));
      if (remaining_ms() == 0) return fail(fmt::format("`{}` did not finish in time", argv[0]));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::expected<void, std::string> start_detached(std::span<const std::string> argv) override {
    if (argv.empty()) return std::unexpected(std::string("no program to run"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    auto args = c_argv(argv);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return std::unexpected(fmt::format("cannot start `{}`: {}", argv[0], system_text(err)));
    // The program may run for as long as it likes; a waiter of its own
    // collects its status so that it never lingers as a zombie.
    try {
      std::thread([pid] {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // Without a waiter the program still runs; only its status stays uncollected.
    }
    return {};
  }

  bool has_program(std::string_view name) override {
    if (name.find('/') != std::string_view::npos) return ::access(std::string(name).c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
      auto colon = dirs.find(':');
      std::string_view dir = dirs.substr(0, colon);
      dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
      std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(name);
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return true;
    }
    return false;
  }
};

}  // namespace

std::shared_ptr<ProcessRunner> system_runner() {
  static const auto runner = std::make_shared<SystemRunner>();
  return runner;
}

}  // namespace quorvantis::platform
