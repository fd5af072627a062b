// Crash and damage tests with real processes: a child saving in a loop is
// killed with SIGKILL at random moments, and what it leaves must be the old
// or the new bundle, whole and loadable; a recovery folder survives the same;
// a live instance's entries are left alone; damaged bundles are refused; a
// manifest that repeats one tile 60,000 times loads under a memory limit.
// Each test runs a fixed number of rounds.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "../damage.h"
#include "../store_fixture.h"
#include "quorvantis/base/par.h"
#include "quorvantis/format/atomic.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/file_read.h"
#include "quorvantis/format/recovery.h"
#include "quorvantis/format/writer.h"

extern char** environ;

namespace {

using namespace quorvantis;
using namespace quorvantis::format;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kKillRounds = 30;

class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    args.insert(args.begin(), QV_STORE_CHILD);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, QV_STORE_CHILD, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0) kill();
  }
  bool started() const { return pid_ > 0; }
  // SIGKILL, then reaps it; true when it was still running (not failed on its own).
  bool kill() {
    int status = 0;
    const bool running = ::waitpid(pid_, &status, WNOHANG) == 0;
    if (running) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return running;
  }
  // Waits for a child that ends by itself; its exit status.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

Bytes read_all(const fs::path& p) {
  auto r = read_file_with(p, kReadChunk);
  return r ? std::move(*r) : Bytes{};
}

class Crash : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = qv_store::fresh_test_folder("qv_stress_");
    fs::create_directories(dir);
    Child ref({"reference", dir.string()});
    ASSERT_TRUE(ref.started());
    ASSERT_EQ(ref.wait(), 0);
    a = read_all(dir / "a.qorvix");
    b = read_all(dir / "b.qorvix");
    ASSERT_FALSE(a.empty());
    ASSERT_NE(a, b);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The loaded bundle is one of the two documents the child saves.
  void expect_a_or_b(const std::expected<doc::Document, FormatError>& loaded, int round) {
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error().text();
    Bytes again = qv_store::bundle_of(*loaded);
    EXPECT_TRUE(again == a || again == b) << "round " << round;
  }

  fs::path dir;
  Bytes a, b;
  std::mt19937 random{20240611};
};

TEST_F(Crash, KilledWhileSavingAZipFile) {
  const fs::path target = dir / "doc.qorvix";
  ASSERT_TRUE(atomic_write(target, a));
  std::uniform_int_distribution<int> delay_ms(0, 200);
  int killed_running = 0;
  std::size_t left_behind = 0;
  auto temp_files = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (temp_name_writer(e.path().filename().string(), "doc.qorvix")) out.push_back(e.path().filename().string());
    return out;
  };
  for (int round = 0; round < kKillRounds; ++round) {
    Child child({"zip", target.string()});
    ASSERT_TRUE(child.started());
    if (round % 3 == 2) {
      // Every third round aims at the write itself: killed as soon as a
      // temporary file shows, so the rounds never miss that window however
      // fast the saves are.
      const auto until = std::chrono::steady_clock::now() + 5s;
      while (temp_files().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    }
    killed_running += child.kill();
    const Bytes now = read_all(target);
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": a mixture of " << now.size() << " bytes";
    left_behind += temp_files().size();
    // The next load, or the next save, removes what the killed save left.
    if (round % 2 == 0) {
      expect_a_or_b(load_path_with(target, LoadOptions{}), round);
    } else {
      ASSERT_TRUE(atomic_write(target, now));
      expect_a_or_b(load_path_with(target, LoadOptions{}), round);
    }
    EXPECT_TRUE(temp_files().empty()) << "round " << round << ": " << temp_files().front();
  }
  EXPECT_GT(killed_running, kKillRounds / 2);
  EXPECT_GT(left_behind, 0u) << "no round killed a save before its rename";
}

TEST_F(Crash, KilledWhileSavingAFolderBundle) {
  const fs::path target = dir / "doc.qorvix";
  auto seed = load_from_bytes_with(a, LoadOptions{});
  ASSERT_TRUE(seed);
  ASSERT_TRUE(store::QorvixWriter{}.save_dir(*seed, target, {}));
  std::uniform_int_distribution<int> delay_ms(0, 400);
  for (int round = 0; round < kKillRounds; ++round) {
    Child child({"folder", target.string()});
    ASSERT_TRUE(child.started());
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    EXPECT_TRUE(child.kill()) << "the child stopped on its own";
    expect_a_or_b(load_path_with(target, LoadOptions{}), round);
  }
}

TEST_F(Crash, RecoveryAfterAKilledChild) {
  const fs::path recovery = dir / "Recovery";
  const fs::path ready = dir / "ready";
  Child child({"autosave", recovery.string(), ready.string()});
  ASSERT_TRUE(child.started());
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(ready)) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the child never saved";
    std::this_thread::sleep_for(5ms);
  }

  // While the child runs, its entry is its own.
  {
    autosave::RecoveryStore other(recovery);
    auto r = other.recover();
    EXPECT_TRUE(r.documents.empty());
    EXPECT_TRUE(r.failed.empty());
  }
  ASSERT_TRUE(child.kill());

  autosave::RecoveryStore next(recovery);
  auto r = next.recover();
  ASSERT_EQ(r.documents.size(), 1u);
  EXPECT_TRUE(r.failed.empty());
  const auto& got = r.documents[0];
  EXPECT_EQ(got.entry.info.revision, 42u);
  EXPECT_EQ(got.entry.info.original_path, "/originals/rich.qorvix");
  EXPECT_EQ(qv_store::bundle_of(got.document), a);
}

TEST_F(Crash, RecoveryAfterAChildKilledWhileAutosaving) {
  std::uniform_int_distribution<int> delay_ms(0, 300);
  for (int round = 0; round < kKillRounds; ++round) {
    const fs::path recovery = dir / ("Recovery" + std::to_string(round));
    const fs::path ready = dir / ("ready" + std::to_string(round));
    Child child({"autosave", recovery.string(), ready.string(), "loop"});
    ASSERT_TRUE(child.started());
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(ready)) {
      ASSERT_LT(std::chrono::steady_clock::now(), end);
      std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ASSERT_TRUE(child.kill());
    auto r = autosave::RecoveryStore(recovery).recover();
    ASSERT_EQ(r.documents.size(), 1u) << "round " << round;
    EXPECT_TRUE(r.failed.empty());
    // The sidecar describes the save whose content the folder holds: a at
    // even revisions, b at odd ones.
    Bytes again = qv_store::bundle_of(r.documents[0].document);
    EXPECT_TRUE(again == a || again == b) << "round " << round;
    EXPECT_EQ(again == a, r.documents[0].entry.info.revision % 2 == 0)
        << "round " << round << ": revision " << r.documents[0].entry.info.revision;
  }
}

// Two instances started after a crash: one of them recovers the entry and
// autosaves into it, the other never sees it.
TEST_F(Crash, TwoInstancesRecoverOneEntryOnce) {
  for (int round = 0; round < kKillRounds / 3; ++round) {
    const std::string n = std::to_string(round);
    const fs::path recovery = dir / ("Recovery" + n);
    const fs::path ready = dir / ("ready" + n);
    {
      Child crashed({"autosave", recovery.string(), ready.string()});
      ASSERT_TRUE(crashed.started());
      const auto end = std::chrono::steady_clock::now() + 60s;
      while (!fs::exists(ready)) {
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        std::this_thread::sleep_for(2ms);
      }
      ASSERT_TRUE(crashed.kill());
    }
    const fs::path go = dir / ("go" + n);
    const fs::path result[2] = {dir / ("first" + n), dir / ("second" + n)};
    Child first({"recover", recovery.string(), go.string(), result[0].string()});
    Child second({"recover", recovery.string(), go.string(), result[1].string()});
    ASSERT_TRUE(first.started() && second.started());
    std::ofstream(go) << "go";
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(result[0]) || !fs::exists(result[1])) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "round " << round;
      std::this_thread::sleep_for(2ms);
    }
    std::size_t documents = 0, failed = 0;
    for (const auto& r : result) {
      std::size_t d = 0, f = 0;
      std::ifstream(r) >> d >> f;
      documents += d;
      failed += f;
    }
    EXPECT_EQ(documents, 1u) << "round " << round;
    EXPECT_EQ(failed, 0u) << "round " << round;
    const auto entries = autosave::list_recovery(recovery);
    EXPECT_TRUE(entries.empty()) << "round " << round << ": the entry is held while its instance runs";
  }
}

// A valid bundle whose one layer names a single tile object at 60,000
// positions: 15.7 GB if every position had a tile of its own.
fs::path repeated_tile_bundle(const fs::path& folder, std::size_t positions) {
  doc::Document d = qv_store::plain_document(1, 1);
  EXPECT_TRUE(store::QorvixWriter{}.save_dir(d, folder, {}));
  nlohmann::json manifest;
  std::ifstream(folder / "manifest.json") >> manifest;
  auto& tiles = manifest["document"]["layers"][0]["content"]["surface"]["tiles"];
  const std::string hash = tiles[0]["hash"];
  tiles = nlohmann::json::array();
  for (std::size_t i = 0; i < positions; ++i)
    tiles.push_back({{"tx", static_cast<int>(i % 300)}, {"ty", static_cast<int>(i / 300)}, {"hash", hash}});
  std::ofstream(folder / "manifest.json") << manifest.dump(2);
  return folder;
}

TEST(Memory, RepeatedTileReferencesLoadUnderAnAddressSpaceLimit) {
  const fs::path folder = repeated_tile_bundle(qv_store::fresh_test_folder("qv_shared_"), 60'000);
  // In a child of its own: the limit must not touch this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("QUORVANTIS_RAM_MB");
        std::uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        struct rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (768ull << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(5);
        base::par::ThreadLimit threads(4);
        auto loaded = load_path_with(folder, LoadOptions{});
        fs::remove_all(folder);  // this process's own copy of the fixture
        if (!loaded) {
          std::fprintf(stderr, "%s\n", loaded.error().text().c_str());
          std::_Exit(3);
        }
        const auto& surface = std::get<raster::Surface>(loaded->layers.at(0).content);
        std::_Exit(surface.tiles().size() == 60'000 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove_all(folder);
}

TEST(Damage, TruncatedAndFlippedBundles) {
  const Bytes bundle = qv_store::bundle_of(qv_store::rich_document());
  qv_store::DamageReport r = qv_store::damage_loop(bundle, 1000, 2000, 11);
  EXPECT_EQ(r.loads, 1000u + 64u + 2000u);
  EXPECT_GE(r.refused, 1000u + 64u);
  qv_store::DamageReport e = qv_store::damage_entries(bundle, 1000, 12);
  EXPECT_EQ(e.loads, 1000u);
}

}  // namespace
