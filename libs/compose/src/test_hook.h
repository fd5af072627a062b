#pragma once
// A function tests install to run at one point of a process-wide cache's
// work, outside the cache's lock. Kept for the life of the process, so a
// worker still running at exit can pass the point safely.

#include <functional>
#include <mutex>
#include <utility>

namespace quorvantis::compose::detail {

class TestHook {
 public:
  void set(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    fn_ = std::move(fn);
  }

  // Runs the installed function, if any, with no lock held.
  void run() const {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      fn = fn_;
    }
    if (fn) fn();
  }

 private:
  mutable std::mutex mutex_;
  std::function<void()> fn_;
};

}  // namespace quorvantis::compose::detail
