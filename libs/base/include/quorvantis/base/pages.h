#pragma once
// Fresh large blocks of memory made ready before they are written. The
// first touch of every 4 KiB page is a kernel fault, which on virtual
// machines costs more than filling the page: a block that a serial fill
// (growing a std::vector) or a parallel writer is about to cover gets huge
// pages where the kernel has them and is faulted in on the pool, in
// chunks, without writing a byte of it.

#include <cstddef>

namespace quorvantis::base {

// Blocks below this many bytes are left to ordinary faults.
inline constexpr std::size_t kFreshPagesMin = std::size_t{8} << 20;

// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with
// huge pages where it has them; does nothing below `min_bytes`, where the
// advice gains nothing.
void advise_huge_pages(void* p, std::size_t bytes, std::size_t min_bytes = std::size_t{8} << 20) noexcept;

// Prepares the pages of [p, p + bytes): contents are unchanged (pages never
// touched read as zero, as before). Does nothing for small blocks or where
// the kernel cannot populate pages ahead.
void prepare_fresh_pages(void* p, std::size_t bytes) noexcept;

}  // namespace quorvantis::base
