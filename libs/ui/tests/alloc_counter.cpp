#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Kept out of unity batches (see CMakeLists.txt): replacement operators
// inlined into other sources make GCC report mismatched new and delete.

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quorvantis::ui::test_support {

AllocationCount::AllocationCount() {
  g_allocations.store(0);
  g_counting.store(true);
}
AllocationCount::~AllocationCount() { g_counting.store(false); }
long AllocationCount::count() const { return g_allocations.load(); }

}  // namespace quorvantis::ui::test_support
