// The memory check: the smallest of the limits that apply to the process.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "quorvantis/base/memory.h"

namespace quorvantis::base {
namespace {

namespace fs = std::filesystem;

// Unsets QUORVANTIS_RAM_MB while alive, so that the system's limits count.
class NoRamOverride {
 public:
  NoRamOverride() {
    if (const char* v = std::getenv("QUORVANTIS_RAM_MB")) saved_ = v;
    ::unsetenv("QUORVANTIS_RAM_MB");
  }
  ~NoRamOverride() {
    if (saved_) ::setenv("QUORVANTIS_RAM_MB", saved_->c_str(), 1);
  }

 private:
  std::optional<std::string> saved_;
};

TEST(Memory, AddressSpaceLimitCounts) {
  NoRamOverride plain;
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
  // The process's current size plus 300 MB; a hard limit below that cannot be lowered further.
  std::uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const std::uint64_t size = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t room = 300ull << 20;
  if (old.rlim_max != RLIM_INFINITY && old.rlim_max < size + room) GTEST_SKIP() << "hard limit too low";
  struct rlimit lowered = old;
  lowered.rlim_cur = size + room;
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
  const std::uint64_t avail = available_memory();
  auto one_gb = check_allocation(1ull << 30);
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &old), 0);

  EXPECT_LE(avail, room);
  EXPECT_GT(avail, room / 2);  // the process did not grow by half of it meanwhile
  ASSERT_FALSE(one_gb);
  EXPECT_EQ(one_gb.error().requested, 1ull << 30);
}

TEST(Memory, OverrideWins) {
  NoRamOverride plain;
  ::setenv("QUORVANTIS_RAM_MB", "100", 1);
  EXPECT_EQ(available_memory(), 100ull << 20);
  EXPECT_FALSE(check_allocation(101ull << 20));
  EXPECT_TRUE(check_allocation(100ull << 20));
  ::unsetenv("QUORVANTIS_RAM_MB");
}

class Cgroups : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("qv_cgroup_" + std::to_string(::getpid()));
    fs::remove_all(root);
  }
  void TearDown() override { fs::remove_all(root); }

  void put(const fs::path& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
  std::uint64_t headroom(const std::string& self) {
    return cgroup_headroom((root / "v2").string(), (root / "v1").string(), self);
  }

  fs::path root;
};

TEST_F(Cgroups, SmallestHeadroomOverTheGroupAndItsAncestors) {
  put("v2/memory.max", "max\n");
  put("v2/memory.current", "500\n");
  put("v2/app/memory.max", "10000\n");
  put("v2/app/memory.current", "4000\n");
  put("v2/app/job/memory.max", "max\n");
  put("v2/app/job/memory.current", "1000\n");
  put("v1/memory.limit_in_bytes", "9223372036854771712\n");
  put("v1/memory.usage_in_bytes", "100\n");
  put("v1/box/memory.limit_in_bytes", "3000\n");
  put("v1/box/memory.usage_in_bytes", "1000\n");
  put("v2/full/memory.max", "100\n");
  put("v2/full/memory.current", "250\n");

  struct Case {
    const char* self;
    std::uint64_t expected;
  } cases[] = {
      {"0::/app/job\n", 6000},                  // the parent's limit holds
      {"0::/\n", UINT64_MAX},                   // no limit at the root
      {"0::/elsewhere\n", UINT64_MAX},          // a folder not there is read at the root
      {"4:memory:/box\n0::/app\n", 2000},       // both hierarchies; the smaller wins
      {"4:cpu,memory:/box\n", 2000},            // controllers listed together
      {"4:cpu:/box\n", UINT64_MAX},             // not the memory controller
      {"4:memory:/not-here\n", 9223372036854771612ull},
      {"0::/full\n", 0},                        // over its limit
      {"", UINT64_MAX},
      {"garbage", UINT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(headroom(c.self), c.expected) << c.self;
}

}  // namespace
}  // namespace quorvantis::base
