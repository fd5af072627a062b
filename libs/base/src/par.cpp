#include "quorvantis/base/par.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>

namespace quorvantis::base::par {

void for_each_index(std::size_t n, FunctionRef<void(std::size_t)> fn) {
  if (n == 0) return;
  if (n == 1) {
    fn(0);
    return;
  }
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) fn(i);
    });
  });
}

void for_each_range(std::size_t n, std::size_t grain, FunctionRef<void(std::size_t, std::size_t)> fn) {
  if (n == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  if (n <= grain) {
    fn(0, n);
    return;
  }
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                      [&](const tbb::blocked_range<std::size_t>& r) { fn(r.begin(), r.end()); });
  });
}

void bands(std::int32_t y0, std::int32_t y1, std::size_t max_bands, FunctionRef<void(std::int32_t, std::int32_t)> fn) {
  if (y1 <= y0) return;
  std::int64_t rows = std::int64_t{y1} - y0;
  std::int64_t count = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::max<std::size_t>(max_bands, 1)), 1, rows);
  for_each_index(static_cast<std::size_t>(count), [&](std::size_t b) {
    std::int64_t i = static_cast<std::int64_t>(b);
    auto a = static_cast<std::int32_t>(y0 + rows * i / count);
    auto e = static_cast<std::int32_t>(y0 + rows * (i + 1) / count);
    if (e > a) fn(a, e);
  });
}

void Tasks::run(std::function<void()> fn) { static_cast<tbb::task_group*>(group_)->run(std::move(fn)); }

void Tasks::wait() { static_cast<tbb::task_group*>(group_)->wait(); }

void with_tasks(FunctionRef<void(Tasks&)> body) {
  tbb::this_task_arena::isolate([&] {
    tbb::task_group group;
    Tasks tasks(&group);
    try {
      body(tasks);
    } catch (...) {
      group.wait();
      throw;
    }
    group.wait();
  });
}

void isolate(FunctionRef<void()> fn) {
  tbb::this_task_arena::isolate([&] { fn(); });
}

std::size_t thread_count() {
  return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
}

ThreadLimit::ThreadLimit(std::size_t n)
    : control_(new tbb::global_control(tbb::global_control::max_allowed_parallelism, std::max<std::size_t>(n, 1))) {}

ThreadLimit::~ThreadLimit() { delete static_cast<tbb::global_control*>(control_); }

}  // namespace quorvantis::base::par
