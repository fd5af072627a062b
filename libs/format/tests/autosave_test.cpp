// Autosave workers: the sidecar, coalescing, discarding, destruction and
// the lock that marks an entry as live.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "quorvantis/base/log.h"
#include "quorvantis/format/autosave.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/objects.h"
#include "store_fixture.h"

namespace {

using namespace quorvantis;
using namespace quorvantis::format;
using namespace quorvantis::format::autosave;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::shared_ptr<const doc::Document> snapshot(std::size_t layers, std::size_t tiles, std::uint32_t seed) {
  return std::make_shared<const doc::Document>(qv_store::plain_document(layers, tiles, seed));
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Autosave : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = qv_store::fresh_test_folder("qv_autosave_");
  }
  void TearDown() override { fs::remove_all(folder); }

  std::vector<Completed> wait_for(Autosaver& a, std::size_t n) {
    std::vector<Completed> all;
    EXPECT_TRUE(qv_store::eventually([&] {
      for (auto& c : a.take_completed()) all.push_back(std::move(c));
      return all.size() >= n;
    }));
    return all;
  }

  fs::path folder;
};

TEST(Sidecar, WrittenForm) {
  RecoveryInfo info{"doc-1", "Name \"x\"\n\x01", std::nullopt, 1700000000, 7};
  EXPECT_EQ(sidecar_text(info),
            "{\n  \"key\": \"doc-1\",\n  \"document_name\": \"Name \\\"x\\\"\\n\\u0001\",\n  \"original_path\": null,\n"
            "  \"saved_at\": 1700000000,\n  \"revision\": 7\n}");
  info.original_path = "/tmp/a.qorvix";
  EXPECT_EQ(read_sidecar(sidecar_text(info)), info);
  // Bytes that are not UTF-8 still make a sidecar that reads back.
  RecoveryInfo latin1{"doc-2", "caf\xe9", "/home/caf\xe9.psd", 1, 2};
  RecoveryInfo read_back{"doc-2", "caf\xef\xbf\xbd", "/home/caf\xef\xbf\xbd.psd", 1, 2};
  EXPECT_EQ(read_sidecar(sidecar_text(latin1)), read_back);
}

TEST(Sidecar, AcceptedForms) {
  RecoveryInfo plain{"k", "n", std::nullopt, 1, 2};
  RecoveryInfo with_path{"k", "n", "p", 1, 2};
  struct Case {
    std::string text;
    std::optional<RecoveryInfo> read;
  } cases[] = {
      {R"( {"revision": 2, "saved_at": 1, "extra": [1], "document_name": "n", "key": "k"} )", plain},
      {R"({"key": "k", "document_name": "n", "original_path": null, "saved_at": 1, "revision": 2})", plain},
      {R"(["k", "n", "p", 1, 2])", with_path},
      {R"(["k", "n", null, 1, 2])", plain},
      {R"(["k", "n", 1, 2])", std::nullopt},
      {R"({"key": "k", "document_name": "n", "saved_at": 1})", std::nullopt},
      {R"({"key": "k", "key": "k", "document_name": "n", "saved_at": 1, "revision": 2})", std::nullopt},
      {R"({"key": "k", "document_name": "n", "saved_at": 1.0, "revision": 2})", std::nullopt},
      {R"({"key": "k", "document_name": "n", "saved_at": -1, "revision": 2})", std::nullopt},
      {R"({"key": "k", "document_name": "n", "saved_at": 1, "revision": 2} x)", std::nullopt},
      {R"({"key": 1, "document_name": "n", "saved_at": 1, "revision": 2})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_sidecar(c.text), c.read) << c.text;
}

TEST_F(Autosave, SavesTheNewestOfWhatWaits) {
  Autosaver a(folder, "doc-a");
  ASSERT_TRUE(a.request_checked(snapshot(2, 16, 1), 1, std::nullopt, {}));
  // Once the first save is under way, ten more requests arrive.
  ASSERT_TRUE(qv_store::eventually([&] { return fs::exists(bundle_path(folder, "doc-a")); }));
  std::shared_ptr<const doc::Document> last;
  for (std::uint64_t rev = 2; rev <= 11; ++rev) {
    last = snapshot(1, 1, static_cast<std::uint32_t>(rev));
    ASSERT_TRUE(a.request_checked(last, rev, "/work/x.qorvix", {}));
  }
  auto done = wait_for(a, 2);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].revision, 1u);
  EXPECT_EQ(done[1].revision, 11u);
  EXPECT_TRUE(done[0].outcome && done[1].outcome);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(a.take_completed().empty());

  auto info = read_sidecar(read_text(sidecar_path(folder, "doc-a")));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->revision, 11u);
  EXPECT_EQ(info->original_path, "/work/x.qorvix");
  EXPECT_EQ(info->key, "doc-a");
  auto loaded = load_path_with(bundle_path(folder, "doc-a"), LoadOptions{});
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(qv_store::bundle_of(*loaded), qv_store::bundle_of(*last));
  auto result = a.last_result();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->tiles, 1u);
}

TEST_F(Autosave, LockMarksALiveEntry) {
  {
    Autosaver a(folder, "doc-l");
    ASSERT_TRUE(a.request_checked(snapshot(1, 1, 1), 1, std::nullopt, {}));
    wait_for(a, 1);
    EXPECT_TRUE(entry_in_use(bundle_path(folder, "doc-l")));
  }
  EXPECT_FALSE(entry_in_use(bundle_path(folder, "doc-l")));
  EXPECT_TRUE(fs::exists(sidecar_path(folder, "doc-l")));  // destruction keeps the entry
}

TEST_F(Autosave, RemovalLeavesALiveEntryAlone) {
  // As when another instance adopted the same entry and lets it go.
  Autosaver a(folder, "doc-r");
  ASSERT_TRUE(a.request_checked(snapshot(1, 1, 1), 1, std::nullopt, {}));
  wait_for(a, 1);
  auto removed = remove_entry(folder, "doc-r");
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().text().find("in use by another instance"), std::string::npos) << removed.error().text();
  EXPECT_TRUE(fs::exists(bundle_path(folder, "doc-r") / "manifest.json"));
  EXPECT_TRUE(fs::exists(sidecar_path(folder, "doc-r")));
  ASSERT_TRUE(a.request_checked(snapshot(1, 1, 2), 2, std::nullopt, {}));
  auto done = wait_for(a, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].outcome) << done[0].outcome.error();
  // Its own discard still removes it.
  EXPECT_TRUE(a.discard());
  EXPECT_TRUE(qv_store::eventually([&] { return !fs::exists(bundle_path(folder, "doc-r")); }));
  EXPECT_FALSE(fs::exists(sidecar_path(folder, "doc-r")));
}

TEST_F(Autosave, DestructionSavesWhatIsQueued) {
  auto newest = snapshot(1, 2, 9);
  {
    Autosaver a(folder, "doc-d");
    ASSERT_TRUE(a.request_checked(snapshot(2, 8, 1), 1, std::nullopt, {}));
    ASSERT_TRUE(a.request_checked(snapshot(1, 2, 8), 2, std::nullopt, {}));
    ASSERT_TRUE(a.request_checked(newest, 3, std::nullopt, {}));
  }
  auto info = read_sidecar(read_text(sidecar_path(folder, "doc-d")));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->revision, 3u);
  auto loaded = load_path_with(bundle_path(folder, "doc-d"), LoadOptions{});
  ASSERT_TRUE(loaded);
  EXPECT_EQ(qv_store::bundle_of(*loaded), qv_store::bundle_of(*newest));
}

TEST_F(Autosave, DiscardDuringASave) {
  {
    Autosaver a(folder, "doc-x");
    ASSERT_TRUE(a.request_checked(snapshot(1, 1, 1), 1, std::nullopt, {}));
    wait_for(a, 1);
    ASSERT_TRUE(fs::exists(sidecar_path(folder, "doc-x")));
    ASSERT_TRUE(a.request_checked(snapshot(2, 16, 2), 2, std::nullopt, {}));
    // The second save is under way once its tiles start to arrive.
    ASSERT_TRUE(qv_store::eventually([&] {
      std::error_code ec;
      auto n =
          std::distance(fs::directory_iterator(bundle_path(folder, "doc-x") / "tiles", ec), fs::directory_iterator{});
      return n > 2;
    }));
    auto r = a.discard();
    EXPECT_TRUE(r) << r.error().text();
    EXPECT_FALSE(fs::exists(sidecar_path(folder, "doc-x")));
    EXPECT_EQ(a.request_checked(snapshot(1, 1, 3), 3, std::nullopt, {}).error(), "autosave worker is unavailable");
  }
  // The worker was waited for, not left running on its own.
  EXPECT_EQ(qv_store::threads_named("autosave-doc-x"), 0u);
  EXPECT_FALSE(fs::exists(bundle_path(folder, "doc-x")));
  EXPECT_FALSE(fs::exists(sidecar_path(folder, "doc-x")));
}

TEST_F(Autosave, ThreadThatCannotStart) {
  autosave::testing::RefuseThreads refuse;
  fs::create_directories(bundle_path(folder, "doc-t"));
  std::ofstream(sidecar_path(folder, "doc-t")) << "{}";
  Autosaver a(folder, "doc-t");
  const std::string text = "I/O: the autosave thread could not start: Resource temporarily unavailable";
  for (int i = 0; i < 2; ++i) EXPECT_EQ(a.request_checked(snapshot(1, 1, 1), 1, std::nullopt, {}).error(), text);
  ASSERT_TRUE(a.last_result() && !*a.last_result());
  EXPECT_TRUE(a.discard());
  EXPECT_FALSE(fs::exists(bundle_path(folder, "doc-t")));
  EXPECT_FALSE(fs::exists(sidecar_path(folder, "doc-t")));
  Autosaver nothing(folder, "doc-n");
  EXPECT_TRUE(nothing.discard());
}

TEST_F(Autosave, RemoveEntry) {
  fs::create_directories(folder);
  EXPECT_TRUE(remove_entry(folder, "none"));
  std::ofstream(sidecar_path(folder, "only")) << "{}";
  EXPECT_TRUE(remove_entry(folder, "only"));
  EXPECT_FALSE(fs::exists(sidecar_path(folder, "only")));
}

// Sidecars that killed autosaves were writing stay as temporary files: a
// worker's first save removes those of ended processes.
TEST_F(Autosave, FirstSaveRemovesSidecarLeftovers) {
  fs::create_directories(folder);
  const std::string gone = std::to_string(qv_store::ended_process());
  const fs::path left[] = {folder / (".doc-t.json." + gone + "-0.qvsave.tmp"),
                           folder / (".doc-t.pending." + gone + "-1.qvsave.tmp"),
                           folder / (".other.json." + gone + "-0.qvsave.tmp")};
  for (const auto& p : left) std::ofstream(p) << "{";
  const fs::path live = folder / (".doc-t.json." + std::to_string(::getpid()) + "-9.qvsave.tmp");
  std::ofstream(live) << "{";
  Autosaver a(folder, "doc-t");
  ASSERT_TRUE(a.request_checked(snapshot(1, 1, 1), 1, std::nullopt, {}));
  auto done = wait_for(a, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].outcome);
  for (const auto& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(read_sidecar(read_text(sidecar_path(folder, "doc-t"))));
  EXPECT_FALSE(fs::exists(pending_path(folder, "doc-t")));
}

TEST_F(Autosave, FailedSaveIsReportedAndTheWorkerGoesOn) {
  fs::create_directories(folder);
  std::ofstream(bundle_path(folder, "doc-f")) << "a file where the folder should be";
  Autosaver a(folder, "doc-f");
  ASSERT_TRUE(a.request_checked(snapshot(1, 1, 1), 1, std::nullopt, {}));
  auto done = wait_for(a, 1);
  ASSERT_EQ(done.size(), 1u);
  ASSERT_FALSE(done[0].outcome);
  EXPECT_TRUE(done[0].outcome.error().starts_with("I/O: ")) << done[0].outcome.error();
  fs::remove(bundle_path(folder, "doc-f"));
  ASSERT_TRUE(a.request_checked(snapshot(1, 1, 1), 2, std::nullopt, {}));
  done = wait_for(a, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].outcome);
}

TEST_F(Autosave, CompressionThatThrowsFailsOnlyThatSave) {
  base::log::testing::Capture log;
  Autosaver a(folder, "doc-c");
  auto first = snapshot(1, 2, 1);
  ASSERT_TRUE(a.request_checked(first, 1, std::nullopt, {}));
  ASSERT_TRUE(wait_for(a, 1).at(0).outcome);
  {
    store::testing::FailCompression fail("no memory for the compressor");
    ASSERT_TRUE(a.request_checked(snapshot(1, 2, 2), 2, std::nullopt, {}));
    auto done = wait_for(a, 1);
    ASSERT_EQ(done.size(), 1u);
    ASSERT_FALSE(done[0].outcome);
    EXPECT_TRUE(done[0].outcome.error().starts_with("I/O: cannot compress ")) << done[0].outcome.error();
    EXPECT_TRUE(done[0].outcome.error().ends_with(": no memory for the compressor")) << done[0].outcome.error();
  }
  EXPECT_TRUE(log.contains(base::log::Level::Error, "quorvantis_format::autosave", "no memory for the compressor"));
  // The previous autosave is whole.
  auto info = read_sidecar(read_text(sidecar_path(folder, "doc-c")));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->revision, 1u);
  auto loaded = load_path_with(bundle_path(folder, "doc-c"), LoadOptions{});
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(qv_store::bundle_of(*loaded), qv_store::bundle_of(*first));
  // The worker goes on.
  ASSERT_TRUE(a.request_checked(snapshot(1, 2, 3), 3, std::nullopt, {}));
  auto done = wait_for(a, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].outcome);
}

}  // namespace
