// The crash hook, in a child process of its own: an uncaught exception
// reaches the log before the process aborts.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "crash_guard.h"
#include "logging.h"

namespace quorvantis::app::crash_guard {
namespace {

// Runs `body` in a child with the program's log and crash hook; its standard error and status.
std::pair<std::string, int> in_child(void (*body)()) {
  int fds[2];
  if (::pipe(fds) != 0) return {"", -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    logging::install();
    install_hook();
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {err, status};
}

// Uncaught on a worker, so that no test framework catches it first.
void throw_uncaught() {
  std::thread([] { throw std::runtime_error("boom"); }).join();
}
void terminate_plainly() { std::terminate(); }

TEST(CrashGuard, LogsBeforeThePreviousHandler) {
  const struct {
    void (*body)();
    std::string line;
  } cases[] = {
      {throw_uncaught, "ERROR [?] ambrelune::crash_guard: Ambrelune internal error: boom\n"},
      {terminate_plainly,
       "ERROR [main] ambrelune::crash_guard: Ambrelune internal error: terminate called without an active exception\n"},
  };
  for (const auto& c : cases) {
    const auto [err, status] = in_child(c.body);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << err;
    const auto at = err.find(c.line);
    ASSERT_NE(at, std::string::npos) << err;
    // The runtime's own report comes after the log line.
    EXPECT_NE(err.find("terminate", at + c.line.size()), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace quorvantis::app::crash_guard
