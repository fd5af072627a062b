#pragma once
// Data-parallel loops on the shared work-stealing pool (oneTBB). The pool is
// process-wide; nested parallel work runs isolated so that a thread waiting
// on inner work never picks up an unrelated outer task.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvantis::base::par {

// A non-owning reference to a callable; the callable outlives the call.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, A...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit by design
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Calls fn(i) for every i in 0..n, in parallel, each index once.
void for_each_index(std::size_t n, FunctionRef<void(std::size_t)> fn);

// Calls fn(begin, end) over sub-ranges of 0..n of about `grain` indices.
void for_each_range(std::size_t n, std::size_t grain, FunctionRef<void(std::size_t, std::size_t)> fn);

// Splits rows y0..y1 into at most max_bands contiguous bands of nearly equal
// height and calls fn(band_y0, band_y1) for each, in parallel. The split
// depends only on the arguments, never on the thread count.
void bands(std::int32_t y0, std::int32_t y1, std::size_t max_bands, FunctionRef<void(std::int32_t, std::int32_t)> fn);

// Results of f(i) for i in 0..n, in index order.
template <class F>
auto map_ordered(std::size_t n, F&& f) -> std::vector<std::invoke_result_t<F&, std::size_t>> {
  using R = std::invoke_result_t<F&, std::size_t>;
  std::vector<std::optional<R>> slots(n);
  for_each_index(n, [&](std::size_t i) { slots[i].emplace(f(i)); });
  std::vector<R> out;
  out.reserve(n);
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

// Cuts `data` into consecutive chunks of `chunk` elements (0 counts as 1; the
// last chunk may be shorter) and calls fn(chunk index, chunk) for each, in
// parallel. The chunks depend only on the arguments, never on the threads.
template <class T, class F>
void chunks_mut(std::span<T> data, std::size_t chunk, F&& fn) {
  chunk = chunk == 0 ? 1 : chunk;
  const std::size_t n = data.size() / chunk + (data.size() % chunk != 0);
  for_each_index(n, [&](std::size_t i) {
    const std::size_t begin = i * chunk;
    fn(i, data.subspan(begin, std::min(chunk, data.size() - begin)));
  });
}

// Tasks handed to the pool while the thread that hands them goes on with
// work of its own (a decoder making rows while the pool turns the last rows
// into tiles). Made only by with_tasks.
class Tasks {
 public:
  // Starts fn on the pool; fn and what it uses outlive the task.
  void run(std::function<void()> fn);
  // Waits for every task run so far, working on them meanwhile.
  void wait();

 private:
  friend void with_tasks(FunctionRef<void(Tasks&)> body);
  explicit Tasks(void* group) : group_(group) {}
  void* group_;
};

// Runs body on the calling thread, isolated, and returns once it and every
// task it ran have ended (also when body throws: the exception comes after).
void with_tasks(FunctionRef<void(Tasks&)> body);

// Runs fn so that the calling thread only takes tasks spawned inside it.
void isolate(FunctionRef<void()> fn);

// How many threads parallel loops may use now.
std::size_t thread_count();

// Test hook: limits the pool to n threads while it lives.
class ThreadLimit {
 public:
  explicit ThreadLimit(std::size_t n);
  ~ThreadLimit();
  ThreadLimit(const ThreadLimit&) = delete;
  ThreadLimit& operator=(const ThreadLimit&) = delete;

 private:
  void* control_;
};

}  // namespace quorvantis::base::par
