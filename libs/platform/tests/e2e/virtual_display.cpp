#include "virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorvantis::platform::testing {

VirtualDisplay::VirtualDisplay(int width, int height) {
  int p[2];
  if (::pipe(p) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd_text = std::to_string(p[1]);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(p[0]);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(p[1]);
  if (pid_ < 0) {
    ::close(p[0]);
    return;
  }
  std::string number;
  pollfd pfd{p[0], POLLIN, 0};
  while (::poll(&pfd, 1, 20000) > 0) {
    char c;
    if (::read(p[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(p[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  if (const char* old = std::getenv("DISPLAY")) {
    had_display_ = true;
    old_display_ = old;
  }
  ::setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (had_display_)
    ::setenv("DISPLAY", old_display_.c_str(), 1);
  else if (!name_.empty())
    ::unsetenv("DISPLAY");
}

}  // namespace quorvantis::platform::testing
