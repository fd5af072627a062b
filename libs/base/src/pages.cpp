#include "quorvantis/base/pages.h"

#include <algorithm>
#include <cstdint>

#include "quorvantis/base/par.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvantis::base {

void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes,
                       [[maybe_unused]] std::size_t min_bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (p == nullptr || bytes < min_bytes) return;
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (at + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void prepare_fresh_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (p == nullptr || bytes < kFreshPagesMin) return;
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  // The partial pages at either end are left to the writer.
  const std::uintptr_t begin = (at + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (at + bytes) & ~(kPage - 1);
  if (end <= begin) return;
  advise_huge_pages(p, bytes, 0);
  // Chunks of whole huge pages, so no huge page is split between threads.
  constexpr std::uintptr_t kChunk = 4 * kHuge;
  const std::uintptr_t first = begin & ~(kChunk - 1);
  const std::size_t chunks = static_cast<std::size_t>((end - first + kChunk - 1) / kChunk);
  try {
    par::for_each_index(chunks, [&](std::size_t i) {
      const std::uintptr_t c0 = std::max(begin, first + i * kChunk);
      const std::uintptr_t c1 = std::min(end, first + (i + 1) * kChunk);
      // Kernels before 5.14 refuse the advice; the writer faults the pages in then.
      if (c1 > c0) ::madvise(reinterpret_cast<void*>(c0), c1 - c0, MADV_POPULATE_WRITE);
    });
  } catch (...) {
  }
#endif
}

}  // namespace quorvantis::base
