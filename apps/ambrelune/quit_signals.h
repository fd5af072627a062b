#pragma once
// SIGTERM, SIGINT and SIGHUP become queued quit events: the signals are
// blocked in every thread and one thread named "quit-signals" waits for
// them, queues a quit and wakes the window, whose next frame asks to close
// (through the unsaved-changes guard). Create it before any other thread so
// that every later thread inherits the blocked mask.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvantis::app {

class QuitSignals {
 public:
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Called from the signal thread after each queued quit (replaces the earlier one).
  void set_waker(std::function<void()> wake);
  // Takes the quits queued since the last call.
  int drain();

 private:
  std::mutex mutex_;
  std::function<void()> wake_;
  int queued_ = 0;
  std::thread thread_;
};

}  // namespace quorvantis::app
