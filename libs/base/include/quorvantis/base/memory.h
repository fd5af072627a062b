#pragma once
// Large allocations are checked against the memory the process can get
// before they are made: under overcommit an oversized request does not fail
// cleanly, it gets the process killed later, and under an address-space or
// cgroup limit it throws where nobody may catch it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvantis::base {

struct MemoryShortage {
  std::uint64_t requested = 0;  // bytes
  std::uint64_t available = 0;  // bytes
  // "needs 14.4 GB of memory but only 3.2 GB are available"
  std::string message() const;
};

// Bytes the process may still allocate: QUORVANTIS_RAM_MB when set, else the
// smallest of the system's available memory, what the address-space limit
// (RLIMIT_AS) leaves beside the process's current size, and what its memory
// cgroup leaves (cgroup_headroom). UINT64_MAX when nothing is known.
std::uint64_t available_memory();

// What the memory cgroups named by `self_cgroup` (the text of
// /proc/self/cgroup) leave: the smallest limit minus usage over the group
// and its ancestors, "memory.max"/"memory.current" under `v2_root` and
// "memory.limit_in_bytes"/"memory.usage_in_bytes" under `v1_root`. A group
// folder that is not there (a container sees its own group as the root)
// is read at the root. UINT64_MAX when no limit is set.
std::uint64_t cgroup_headroom(std::string_view v2_root, std::string_view v1_root, std::string_view self_cgroup);

// Requests below a few megabytes always pass without looking at the system.
std::expected<void, MemoryShortage> check_allocation(std::uint64_t bytes);

// Multiplies sizes without overflow; an overflowing product saturates.
constexpr std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

}  // namespace quorvantis::base
