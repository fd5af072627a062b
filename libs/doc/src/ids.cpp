#include "quorvantis/doc/ids.h"

#include <atomic>
#include <limits>

namespace quorvantis::doc {
namespace {

// Only atomicity and growth are relied on, so relaxed ordering suffices.
std::atomic<std::uint64_t> next_id{1};

}  // namespace

std::uint64_t draw_id() { return next_id.fetch_add(1, std::memory_order_relaxed); }

void raise_id_counter(std::uint64_t n) {
  std::uint64_t target = n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
  std::uint64_t cur = next_id.load(std::memory_order_relaxed);
  while (cur < target && !next_id.compare_exchange_weak(cur, target, std::memory_order_relaxed)) {
  }
}

}  // namespace quorvantis::doc
