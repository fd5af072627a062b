#pragma once
// Large allocations are checked against the memory the machine can give
// before they are made: under overcommit an oversized request does not fail
// cleanly, it gets the process killed later.

#include <cstdint>
#include <expected>
#include <string>

namespace quorvantis::base {

struct MemoryShortage {
  std::uint64_t requested = 0;  // bytes
  std::uint64_t available = 0;  // bytes
  // "needs 14.4 GB of memory but only 3.2 GB are available"
  std::string message() const;
};

// Bytes the process may still allocate: QUORVANTIS_RAM_MB when set, else the
// system's available memory.
std::uint64_t available_memory();

// Requests below a few megabytes always pass without looking at the system.
std::expected<void, MemoryShortage> check_allocation(std::uint64_t bytes);

// Multiplies sizes without overflow; an overflowing product saturates.
constexpr std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

}  // namespace quorvantis::base
