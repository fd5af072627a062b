// Folder bundles: what a save writes, trusts, verifies and removes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "quorvantis/format/atomic.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/writer.h"
#include "store_fixture.h"

namespace {

using namespace quorvantis;
using namespace quorvantis::format;
namespace fs = std::filesystem;

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = qv_store::fresh_test_folder("qv_folder_");
    bundle = root / "doc.qorvix";
  }
  void TearDown() override { fs::remove_all(root); }

  std::vector<std::string> files(std::string_view sub) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(bundle / sub)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // The bundle in the folder loads and is this document.
  void expect_holds(const doc::Document& d) const {
    auto loaded = load_path_with(bundle, LoadOptions{});
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(qv_store::bundle_of(*loaded), qv_store::bundle_of(d));
  }

  std::string first_tile() const { return "tiles/" + files("tiles").front(); }

  // A writer that has saved `d` into the bundle once.
  store::QorvixWriter saved_once(const doc::Document& d, std::optional<std::uint64_t> recheck_budget = std::nullopt) {
    store::QorvixWriter w;
    if (recheck_budget) w.recheck_budget = *recheck_budget;
    auto r = w.save_dir(d, bundle, {});
    EXPECT_TRUE(r) << r.error().text();
    return w;
  }

  fs::path root;
  fs::path bundle;
};

TEST_F(Folder, FirstAndSecondSave) {
  const doc::Document d = qv_store::plain_document(2, 3);
  store::QorvixWriter w;
  auto first = w.save_dir(d, bundle, {});
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->tiles, 6u);
  EXPECT_EQ(first->tiles_written, 6u);
  EXPECT_EQ(first->tiles_reused, 0u);
  for (const char* sub : {"tiles", "blobs", "composite"}) EXPECT_TRUE(fs::is_directory(bundle / sub)) << sub;
  EXPECT_EQ(files("tiles").size(), 6u);
  expect_holds(d);

  auto second = w.save_dir(d, bundle, {});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->tiles_written, 0u);
  EXPECT_EQ(second->tiles_reused, 6u);
  EXPECT_EQ(w.verification()->generation, 2u);
  // The oldest verification was renewed by reading it again.
  std::size_t renewed = 0;
  for (const auto& [rel, v] : w.verification()->verified) renewed += v.last_verified == 2;
  EXPECT_GE(renewed, 1u);
  expect_holds(d);
}

TEST_F(Folder, ChangedOrMissingObjectsAreWrittenAgain) {
  const doc::Document d = qv_store::plain_document(1, 5);
  store::QorvixWriter w = saved_once(d, 0);
  auto tiles = files("tiles");
  ASSERT_TRUE(atomic_write(bundle / "tiles" / tiles[0], Bytes{1, 2, 3}));  // damaged content
  fs::remove(bundle / "tiles" / tiles[1]);                                // gone
  fs::remove(bundle / "tiles" / tiles[2]);                                // a pipe, not waited on
  ASSERT_EQ(::mkfifo((bundle / "tiles" / tiles[2]).c_str(), 0600), 0);
  auto again = w.save_dir(d, bundle, {});
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->tiles_written, 3u);
  EXPECT_EQ(again->tiles_reused, 2u);
  expect_holds(d);
}

TEST_F(Folder, SameContentUnderANewInodeIsVerifiedAndKept) {
  const doc::Document d = qv_store::plain_document(1, 2);
  store::QorvixWriter w = saved_once(d, 0);
  const std::string rel = first_tile();
  std::ifstream in(bundle / rel, std::ios::binary);
  Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(atomic_write(bundle / rel, content));
  const auto before = w.verification()->verified.at(rel);
  auto again = w.save_dir(d, bundle, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->tiles_written, 0u);
  const auto after = w.verification()->verified.at(rel);
  EXPECT_NE(after.signature, before.signature);
  EXPECT_EQ(after.last_verified, 2u);
}

TEST_F(Folder, NewWriterTrustsNothingButRewritesNothing) {
  const doc::Document d = qv_store::plain_document(2, 2);
  ASSERT_TRUE(store::QorvixWriter{}.save_dir(d, bundle, {}));
  store::QorvixWriter fresh;
  auto r = fresh.save_dir(d, bundle, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tiles_written, 0u);
  EXPECT_EQ(r->tiles_reused, 4u);
  EXPECT_EQ(fresh.verification()->verified.size(), 4u);
}

TEST_F(Folder, RecheckBudget) {
  const doc::Document d = qv_store::plain_document(1, 4);
  struct Case {
    std::uint64_t budget;
    std::size_t rechecked;
  } cases[] = {{0, 0}, {1, 1}, {UINT64_MAX, 4}};
  for (const auto& c : cases) {
    fs::remove_all(bundle);
    store::QorvixWriter w = saved_once(d, c.budget);
    ASSERT_TRUE(w.save_dir(d, bundle, {}));
    std::size_t rechecked = 0;
    for (const auto& [rel, v] : w.verification()->verified) rechecked += v.last_verified == 2;
    EXPECT_EQ(rechecked, c.rechecked) << c.budget;
  }
}

TEST_F(Folder, StaleObjectsAndPreviews) {
  store::QorvixWriter w;
  SaveOptions with_thumb;
  with_thumb.thumbnail = Rgba8Image{Bytes(4, 0xFF), 1, 1};
  ASSERT_TRUE(w.save_dir(qv_store::plain_document(1, 3, 1), bundle, with_thumb));
  EXPECT_TRUE(fs::exists(bundle / "thumb.png"));
  ASSERT_TRUE(atomic_write(bundle / "tiles" / "notes.txt", Bytes{1}));

  const doc::Document next = qv_store::plain_document(1, 1, 2);  // none of the old tiles
  auto r = w.save_dir(next, bundle, {});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->removed, 3u);
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_FALSE(fs::exists(bundle / "thumb.png"));
  EXPECT_EQ(files("tiles").size(), 2u);  // the new tile and notes.txt
  EXPECT_TRUE(fs::exists(bundle / "tiles" / "notes.txt"));
  expect_holds(next);
}

TEST_F(Folder, StaleObjectThatCannotBeRemovedIsAWarning) {
  const doc::Document d = qv_store::plain_document(1, 1);
  store::QorvixWriter w = saved_once(d);
  // A folder named like an object: unlink refuses it.
  const std::string stuck = std::string(64, 'a') + ".zst";
  fs::create_directories(bundle / "tiles" / stuck / "inside");
  auto r = w.save_dir(d, bundle, {});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_NE(r->warnings[0].find(stuck), std::string::npos) << r->warnings[0];
  EXPECT_EQ(r->removed, 0u);
  expect_holds(d);
}

// Saves killed mid-write leave temporary files inside the bundle: a
// writer's first save into the folder removes those of ended processes.
TEST_F(Folder, LeftoversOfKilledSavesAreRemoved) {
  const doc::Document d = qv_store::plain_document(1, 2);
  saved_once(d);
  const std::string gone = std::to_string(qv_store::ended_process());
  const std::string own = std::to_string(::getpid());
  struct Case {
    std::string rel;
    bool kept;
  } cases[] = {
      {".manifest.json." + gone + "-3.qvsave.tmp", false},
      {"tiles/." + std::string(64, 'a') + "." + gone + "-0.qvsave.tmp", false},
      {"blobs/.x.zst." + gone + "-1.qvsave.tmp", false},
      {"composite/.preview.png." + gone + "-1.qvsave.tmp", false},
      {"tiles/.b.zst." + own + "-2.qvsave.tmp", true},  // this process may be writing it
      {"tiles/notes.tmp", true},
  };
  for (const Case& c : cases) std::ofstream(bundle / c.rel) << "partial";
  saved_once(d);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(bundle / c.rel), c.kept) << c.rel;
  expect_holds(d);
}

TEST_F(Folder, SavingIntoAnotherFolderStartsAFreshCache) {
  const doc::Document d = qv_store::plain_document(1, 2);
  store::QorvixWriter w = saved_once(d);
  ASSERT_TRUE(w.save_dir(d, bundle, {}));
  auto other = w.save_dir(d, root / "other.qorvix", {});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->tiles_written, 2u);
  EXPECT_EQ(w.verification()->generation, 1u);
  EXPECT_EQ(w.verification()->root, fs::canonical(root / "other.qorvix"));
}

TEST_F(Folder, FailureLeavesThePreviousBundle) {
  const doc::Document d = qv_store::plain_document(1, 2, 1);
  store::QorvixWriter w = saved_once(d);
  doc::Document bad = qv_store::plain_document(1, 2, 5);
  bad.resolution_dpi = std::nanf("");
  auto r = w.save_dir(bad, bundle, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), FormatErrorKind::NonFinite);
  expect_holds(d);
}

}  // namespace
