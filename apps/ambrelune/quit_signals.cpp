#include "quit_signals.h"

#include <pthread.h>
#include <signal.h>

namespace quorvantis::app {
namespace {
sigset_t quit_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  // Wakes the thread when the object goes.
  sigaddset(&set, SIGUSR2);
  return set;
}
}  // namespace

QuitSignals::QuitSignals() {
  const sigset_t set = quit_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this, set] {
    pthread_setname_np(pthread_self(), "quit-signals");
    while (true) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (sig == SIGUSR2) return;
      // Woken under the lock, so that a cleared waker is never called after.
      std::lock_guard lock(mutex_);
      ++queued_;
      if (wake_) wake_();
    }
  });
}

QuitSignals::~QuitSignals() {
  pthread_kill(thread_.native_handle(), SIGUSR2);
  thread_.join();
}

void QuitSignals::set_waker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

int QuitSignals::drain() {
  std::lock_guard lock(mutex_);
  return std::exchange(queued_, 0);
}

}  // namespace quorvantis::app
