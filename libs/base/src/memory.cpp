#include "quorvantis/base/memory.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace quorvantis::base {
namespace {

namespace fs = std::filesystem;

std::uint64_t headroom(std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; }

// The first whitespace-separated word of a small file as a number; none for
// a missing file, "max" or anything else.
std::optional<std::uint64_t> read_number(const fs::path& file) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word)) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return v;
}

// Smallest headroom from the group at root/rel up to root.
std::uint64_t hierarchy_headroom(const fs::path& root, std::string_view rel, const char* limit_file,
                                 const char* usage_file) {
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return UINT64_MAX;
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  fs::path dir = root / fs::path(rel);
  if (rel.empty() || !fs::is_directory(dir, ec)) dir = root;
  std::uint64_t best = UINT64_MAX;
  for (;;) {
    auto limit = read_number(dir / limit_file);
    auto used = read_number(dir / usage_file);
    if (limit && used) best = std::min(best, headroom(*limit, *used));
    if (dir == root || !dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return best;
}

// What RLIMIT_AS leaves beside the address space the process already uses.
std::uint64_t address_space_headroom() {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  std::uint64_t pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long long v = 0;
    if (std::fscanf(f, "%llu", &v) == 1) pages = v;
    std::fclose(f);
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  return headroom(static_cast<std::uint64_t>(rl.rlim_cur), mul_sat(pages, page > 0 ? static_cast<std::uint64_t>(page) : 4096));
}

std::uint64_t system_available() {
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

std::string read_small_file(const char* path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string MemoryShortage::message() const {
  auto gb = [](std::uint64_t b) { return static_cast<double>(b) / 1e9; };
  return fmt::format("needs {:.1f} GB of memory but only {:.1f} GB are available", gb(requested), gb(available));
}

std::uint64_t cgroup_headroom(std::string_view v2_root, std::string_view v1_root, std::string_view self_cgroup) {
  std::uint64_t best = UINT64_MAX;
  // Lines "id:controllers:path"; v2 has id 0 and no controllers.
  while (!self_cgroup.empty()) {
    const std::size_t nl = self_cgroup.find('\n');
    std::string_view line = self_cgroup.substr(0, nl);
    self_cgroup = nl == std::string_view::npos ? std::string_view{} : self_cgroup.substr(nl + 1);
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, a);
    const std::string_view controllers = line.substr(a + 1, b - a - 1);
    const std::string_view path = line.substr(b + 1);
    if (id == "0" && controllers.empty()) {
      best = std::min(best, hierarchy_headroom(fs::path(v2_root), path, "memory.max", "memory.current"));
      continue;
    }
    bool memory = false;
    for (std::string_view rest = controllers; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      memory |= rest.substr(0, comma) == "memory";
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    if (memory) best = std::min(best, hierarchy_headroom(fs::path(v1_root), path, "memory.limit_in_bytes", "memory.usage_in_bytes"));
  }
  return best;
}

std::uint64_t available_memory() {
  if (const char* env = std::getenv("QUORVANTIS_RAM_MB"); env && *env) {
    char* end = nullptr;
    unsigned long long mb = std::strtoull(env, &end, 10);
    if (end && *end == '\0') return mul_sat(mb, 1024ull * 1024ull);
  }
  const std::uint64_t cgroup =
      cgroup_headroom("/sys/fs/cgroup", "/sys/fs/cgroup/memory", read_small_file("/proc/self/cgroup"));
  return std::min({system_available(), address_space_headroom(), cgroup});
}

std::expected<void, MemoryShortage> check_allocation(std::uint64_t bytes) {
  constexpr std::uint64_t kAlwaysFine = 64ull << 20;
  if (bytes <= kAlwaysFine) return {};
  std::uint64_t avail = available_memory();
  if (bytes > avail) return std::unexpected(MemoryShortage{bytes, avail});
  return {};
}

}  // namespace quorvantis::base
