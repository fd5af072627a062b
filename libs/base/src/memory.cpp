#include "quorvantis/base/memory.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvantis::base {

std::string MemoryShortage::message() const {
  auto gb = [](std::uint64_t b) { return static_cast<double>(b) / 1e9; };
  return fmt::format("needs {:.1f} GB of memory but only {:.1f} GB are available", gb(requested), gb(available));
}

std::uint64_t available_memory() {
  if (const char* env = std::getenv("QUORVANTIS_RAM_MB"); env && *env) {
    char* end = nullptr;
    unsigned long long mb = std::strtoull(env, &end, 10);
    if (end && *end == '\0') return mul_sat(mb, 1024ull * 1024ull);
  }
  std::uint64_t kb = 0;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long v = 0;
      if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
        kb = v;
        break;
      }
    }
    std::fclose(f);
  }
  if (kb == 0) return UINT64_MAX;  // unknown: do not refuse
  return mul_sat(kb, 1024);
}

std::expected<void, MemoryShortage> check_allocation(std::uint64_t bytes) {
  constexpr std::uint64_t kAlwaysFine = 64ull << 20;
  if (bytes <= kAlwaysFine) return {};
  std::uint64_t avail = available_memory();
  if (bytes > avail) return std::unexpected(MemoryShortage{bytes, avail});
  return {};
}

}  // namespace quorvantis::base
