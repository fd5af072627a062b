// The crash-recovery store: keys, adoption, discarding, listing, the orphan
// sweep and recovery, live entries of other autosavers left alone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "quorvantis/format/blake3.h"
#include "quorvantis/format/file_read.h"
#include "quorvantis/format/recovery.h"
#include "quorvantis/format/writer.h"
#include "store_fixture.h"

namespace {

using namespace quorvantis;
using namespace quorvantis::format;
using namespace quorvantis::format::autosave;
namespace fs = std::filesystem;

// Sets a path's modification time `seconds` before now (negative: after).
void age(const fs::path& p, double seconds) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto t = std::chrono::duration_cast<std::chrono::nanoseconds>(now) -
           std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(t.count() / 1'000'000'000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(t.count() % 1'000'000'000);
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = qv_store::fresh_test_folder("qv_recovery_");
  }
  void TearDown() override { fs::remove_all(folder); }

  // An entry as a crashed run leaves it.
  void leave_entry(const std::string& key, std::uint64_t saved_at, const doc::Document& d,
                   std::optional<std::string> sidecar = std::nullopt) {
    store::QorvixWriter w;
    ASSERT_TRUE(w.save_dir(d, bundle_path(folder, key), {}));
    RecoveryInfo info{key, d.name, std::nullopt, saved_at, 1};
    std::ofstream(sidecar_path(folder, key)) << (sidecar ? *sidecar : sidecar_text(info));
  }

  std::vector<std::string> listed_keys() const {
    std::vector<std::string> out;
    for (const auto& e : list_recovery(folder)) out.push_back(e.info.key);
    return out;
  }

  fs::path folder;
};

TEST(Sanitize, Keys) {
  EXPECT_EQ(sanitize("Mon \xC3\x89t\xC3\xA9.psd"), "Mon__t__psd");
  EXPECT_EQ(sanitize(""), "untitled");
  EXPECT_EQ(sanitize("a-b_c"), "a-b_c");
  EXPECT_EQ(sanitize("\xFF"), "_");
}

TEST_F(Recovery, KeysDifferBetweenStores) {
  RecoveryStore a(folder);
  RecoveryStore b(folder);
  EXPECT_NE(a.instance_tag(), b.instance_tag());
  const std::string key = a.key_for(7);
  EXPECT_EQ(key, "doc-" + a.instance_tag() + "-7");
  EXPECT_EQ(sanitize(key), key);
  EXPECT_FALSE(fs::exists(folder));  // nothing made on disk
}

TEST_F(Recovery, AutosaveAdoptAndDiscard) {
  RecoveryStore store(folder);
  EXPECT_TRUE(store.recover().documents.empty());
  EXPECT_TRUE(store.take_completed().empty());

  auto d = std::make_shared<const doc::Document>(qv_store::plain_document(1, 1));
  const std::uint64_t id = d->id.value;
  store.adopt(id, "doc-1_2_3-4");
  ASSERT_TRUE(store.autosave_checked(d, 3, "/a/b.qorvix"));
  std::vector<DocumentCompleted> done;
  ASSERT_TRUE(qv_store::eventually([&] {
    for (auto& c : store.take_completed()) done.push_back(std::move(c));
    return !done.empty();
  }));
  EXPECT_EQ(done[0].document, id);
  EXPECT_EQ(done[0].revision, 3u);
  EXPECT_TRUE(done[0].outcome);
  EXPECT_TRUE(fs::exists(folder / "doc-1_2_3-4.qorvix" / "manifest.json"));
  EXPECT_TRUE(fs::exists(folder / "doc-1_2_3-4.json"));

  // A key adopted while the autosaver lives waits for the next discard.
  store.adopt(id, "later");
  ASSERT_TRUE(store.autosave_checked(d, 4, std::nullopt));
  EXPECT_TRUE(qv_store::eventually([&] { return !store.take_completed().empty(); }));
  EXPECT_FALSE(fs::exists(folder / "later.json"));

  EXPECT_TRUE(store.discard(id));
  EXPECT_TRUE(qv_store::eventually([&] { return !fs::exists(folder / "doc-1_2_3-4.qorvix"); }));
  EXPECT_FALSE(fs::exists(folder / "doc-1_2_3-4.json"));
  EXPECT_TRUE(store.discard(12345));  // nothing to do
}

TEST_F(Recovery, DiscardDuringTheSaveOfAnAdoptedEntry) {
  {
    RecoveryStore store(folder);
    auto d = std::make_shared<const doc::Document>(qv_store::plain_document(2, 32));
    store.adopt(d->id.value, "adopted");
    ASSERT_TRUE(store.autosave_checked(d, 1, std::nullopt));
    ASSERT_TRUE(qv_store::eventually([&] {
      std::error_code ec;
      return std::distance(fs::directory_iterator(folder / "adopted.qorvix" / "tiles", ec), fs::directory_iterator{}) >
             2;
    }));
    // The worker still holds the entry; it removes it as it leaves.
    auto r = store.discard(d->id.value);
    EXPECT_TRUE(r) << r.error().text();
    EXPECT_FALSE(fs::exists(folder / "adopted.json"));
  }
  // The store waited for the worker.
  EXPECT_EQ(qv_store::threads_named("autosave-adopte"), 0u);
  EXPECT_FALSE(fs::exists(folder / "adopted.qorvix"));
}

TEST_F(Recovery, DiscardRemovesAnAdoptedEntryNeverAutosaved) {
  leave_entry("old", 10, qv_store::plain_document(1, 1));
  RecoveryStore store(folder);
  store.adopt(9, "old");
  EXPECT_TRUE(store.discard(9));
  EXPECT_FALSE(fs::exists(bundle_path(folder, "old")));
  EXPECT_FALSE(fs::exists(sidecar_path(folder, "old")));
}

TEST_F(Recovery, ListingFiltersAndOrder) {
  const doc::Document d = qv_store::plain_document(1, 1);
  leave_entry("doc-ab", 50, d);
  leave_entry("doc-a", 50, d);
  leave_entry("newest", 90, d);
  leave_entry("no-path", 10, d, R"({"key": "no-path", "document_name": "n", "saved_at": 10, "revision": 1})");
  leave_entry("no-revision", 10, d, R"({"key": "no-revision", "document_name": "n", "saved_at": 10})");
  leave_entry("x", 10, d, R"({"key": "y", "document_name": "n", "saved_at": 10, "revision": 1})");
  leave_entry("a.b", 10, d, R"({"key": "a.b", "document_name": "n", "saved_at": 10, "revision": 1})");
  std::ofstream(sidecar_path(folder, "lonely")) << R"({"key": "lonely", "document_name": "n", "saved_at": 1, "revision": 1})";
  // A pipe under a sidecar's name does not block the listing.
  ASSERT_EQ(::mkfifo(sidecar_path(folder, "pipe").c_str(), 0600), 0);
  EXPECT_EQ(listed_keys(), (std::vector<std::string>{"newest", "doc-a", "doc-ab", "no-path"}));
}

TEST_F(Recovery, OrphanSweep) {
  fs::create_directories(folder);
  struct Case {
    std::string key;
    double age;
    bool kept;
  } cases[] = {{"old", 3601.5, false}, {"hour", 3600.2, true}, {"young", 10, true}, {"future", -100, true}};
  // With a sidecar, old is fine.
  leave_entry("kept", 1, qv_store::plain_document(1, 1));
  age(bundle_path(folder, "kept"), 10'000);
  // Whole seconds count: just over an hour is still an hour.
  for (const auto& c : cases) {
    fs::create_directories(bundle_path(folder, c.key) / "tiles");
    age(bundle_path(folder, c.key), c.age);
  }
  // A first save killed before its manifest went in place leaves a pending
  // sidecar that describes nothing there; one killed after it, a pending
  // sidecar that does.
  leave_entry("pending", 1, qv_store::plain_document(1, 1));
  fs::remove(sidecar_path(folder, "pending"));
  const RecoveryInfo info{"pending", "p", std::nullopt, 1, 1};
  const auto manifest = read_file_with(bundle_path(folder, "pending") / "manifest.json", kReadChunk);
  std::ofstream(pending_path(folder, "pending")) << pending_text(hash_bytes(*manifest), info);
  age(bundle_path(folder, "pending"), 10'000);
  fs::create_directories(bundle_path(folder, "unfinished") / "tiles");
  std::ofstream(pending_path(folder, "unfinished")) << pending_text(std::string(64, 'c'), info);
  age(bundle_path(folder, "unfinished"), 10'000);

  RecoveryStore(folder).recover();
  for (const auto& c : cases) EXPECT_EQ(fs::exists(bundle_path(folder, c.key)), c.kept) << c.key;
  EXPECT_TRUE(fs::exists(bundle_path(folder, "kept")));
  EXPECT_TRUE(fs::exists(bundle_path(folder, "pending")));
  EXPECT_FALSE(fs::exists(bundle_path(folder, "unfinished")));
  EXPECT_FALSE(fs::exists(pending_path(folder, "unfinished")));
}

TEST_F(Recovery, EntriesThatFailToLoadAreReturnedWithTheirError) {
  const doc::Document good = qv_store::plain_document(1, 1, 1);
  leave_entry("good", 20, good);
  leave_entry("broken", 10, qv_store::plain_document(1, 1, 2));
  for (const auto& e : fs::directory_iterator(bundle_path(folder, "broken") / "tiles")) fs::remove(e.path());

  RecoveryStore store(folder);
  auto result = store.recover();
  ASSERT_EQ(result.documents.size(), 1u);
  EXPECT_EQ(result.documents[0].entry.info.key, "good");
  EXPECT_EQ(qv_store::bundle_of(result.documents[0].document), qv_store::bundle_of(good));
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].entry.info.key, "broken");
  EXPECT_TRUE(result.failed[0].error.text().starts_with("corrupt .qorvix bundle: missing `tiles/"))
      << result.failed[0].error.text();
  // Still on disk until the user decides; the recovered entry is the
  // store's own now, the broken one nobody's.
  EXPECT_EQ(listed_keys(), (std::vector<std::string>{"broken"}));
  EXPECT_TRUE(fs::exists(bundle_path(folder, "good") / "manifest.json"));
  EXPECT_TRUE(remove_entry(folder, "broken"));
  EXPECT_TRUE(listed_keys().empty());
}

// Two instances started after a crash: the entry goes to the first that
// recovers it, and only its autosaves write there.
TEST_F(Recovery, ARecoveredEntryBelongsToOneStore) {
  leave_entry("left", 20, qv_store::plain_document(1, 1));
  RecoveryStore first(folder);
  RecoveryStore second(folder);
  auto got = first.recover();
  ASSERT_EQ(got.documents.size(), 1u);
  EXPECT_TRUE(second.recover().documents.empty());
  EXPECT_FALSE(second.adopt(77, "left"));
  EXPECT_NE(second.key_for(77), "left");

  auto d = std::make_shared<doc::Document>(std::move(got.documents[0].document));
  d->id = doc::DocId::draw();
  ASSERT_TRUE(first.adopt(d->id.value, "left"));
  ASSERT_TRUE(first.autosave_checked(d, 2, "/a.qorvix"));
  std::vector<DocumentCompleted> done;
  ASSERT_TRUE(qv_store::eventually([&] {
    for (auto& c : first.take_completed()) done.push_back(std::move(c));
    return !done.empty();
  }));
  EXPECT_TRUE(done[0].outcome) << done[0].outcome.error();
  EXPECT_EQ(read_entry_info(folder, "left")->revision, 2u);
  EXPECT_FALSE(fs::exists(pending_path(folder, "left")));  // the save completed
  EXPECT_TRUE(second.recover().documents.empty());

  // Discarding the adopted document removes the entry, held as it is.
  EXPECT_TRUE(first.discard(d->id.value));
  EXPECT_TRUE(qv_store::eventually([&] { return !fs::exists(bundle_path(folder, "left")); }));
  EXPECT_FALSE(fs::exists(sidecar_path(folder, "left")));
}

TEST_F(Recovery, EntriesRecoveredButNotAdoptedAreFreedWithTheStore) {
  leave_entry("kept", 20, qv_store::plain_document(1, 1));
  {
    RecoveryStore first(folder);
    ASSERT_EQ(first.recover().documents.size(), 1u);
    EXPECT_TRUE(list_recovery(folder).empty());
  }
  EXPECT_EQ(listed_keys(), (std::vector<std::string>{"kept"}));
  RecoveryStore next(folder);
  EXPECT_EQ(next.recover().documents.size(), 1u);
}

// What a save left when it was killed after its manifest went in place but
// before its sidecar did: the pending sidecar names the manifest it
// describes, so the description never lags the content.
TEST_F(Recovery, PendingSidecarsCountOnlyForTheManifestTheyName) {
  const doc::Document d = qv_store::plain_document(1, 1);
  auto manifest_name = [&](const std::string& key) {
    auto bytes = read_file_with(bundle_path(folder, key) / "manifest.json", kReadChunk);
    return hash_bytes(*bytes);
  };
  auto pending = [&](const std::string& key, std::string name, std::uint64_t revision) {
    RecoveryInfo info{key, "later", std::nullopt, 30, revision};
    std::ofstream(pending_path(folder, key)) << pending_text(name, info);
  };
  leave_entry("done", 10, d);  // revision 1
  pending("done", manifest_name("done"), 2);
  leave_entry("before", 10, d);
  pending("before", std::string(64, 'a'), 2);  // the save that never put its manifest in place
  leave_entry("only", 10, d);
  fs::remove(sidecar_path(folder, "only"));
  pending("only", manifest_name("only"), 3);
  leave_entry("broken", 10, d);
  std::ofstream(pending_path(folder, "broken")) << "not a content name\n{}";
  leave_entry("nothing", 10, d);
  fs::remove(sidecar_path(folder, "nothing"));
  pending("nothing", std::string(64, 'b'), 3);

  struct Case {
    const char* key;
    std::optional<std::uint64_t> revision;
  } cases[] = {{"done", 2}, {"before", 1}, {"only", 3}, {"broken", 1}, {"nothing", std::nullopt}};
  for (const Case& c : cases) {
    auto info = read_entry_info(folder, c.key);
    EXPECT_EQ(info ? std::optional(info->revision) : std::nullopt, c.revision) << c.key;
  }
  EXPECT_EQ(listed_keys(), (std::vector<std::string>{"done", "only", "before", "broken"}));
  // Removing an entry removes its pending sidecar too.
  EXPECT_TRUE(remove_entry(folder, "done"));
  EXPECT_FALSE(fs::exists(pending_path(folder, "done")));
}

TEST_F(Recovery, LiveEntriesOfAnotherStoreAreLeftAlone) {
  RecoveryStore live(folder);
  auto d = std::make_shared<const doc::Document>(qv_store::plain_document(1, 1));
  ASSERT_TRUE(live.autosave_checked(d, 1, std::nullopt));
  ASSERT_TRUE(qv_store::eventually([&] { return !live.take_completed().empty(); }));
  const std::string key = live.key_for(d->id.value);

  RecoveryStore starting(folder);
  EXPECT_TRUE(list_recovery(folder).empty());
  EXPECT_TRUE(starting.recover().documents.empty());
  // Not even as an orphan: a live entry without its sidecar, long untouched.
  fs::remove(sidecar_path(folder, key));
  age(bundle_path(folder, key), 7200);
  starting.recover();
  EXPECT_TRUE(fs::exists(bundle_path(folder, key) / "manifest.json"));
  // The live autosaver still saves there.
  ASSERT_TRUE(live.autosave_checked(d, 2, std::nullopt));
  std::vector<DocumentCompleted> done;
  ASSERT_TRUE(qv_store::eventually([&] {
    for (auto& c : live.take_completed()) done.push_back(std::move(c));
    return !done.empty();
  }));
  EXPECT_TRUE(done[0].outcome) << done[0].outcome.error();
}

TEST_F(Recovery, EntriesOfAStoreThatEndedAreRecovered) {
  auto d = std::make_shared<const doc::Document>(qv_store::plain_document(2, 2));
  {
    RecoveryStore old(folder);
    ASSERT_TRUE(old.autosave_checked(d, 5, "/docs/a.qorvix"));
  }  // as a crash would: the entry stays
  RecoveryStore next(folder);
  auto result = next.recover();
  ASSERT_EQ(result.documents.size(), 1u);
  EXPECT_EQ(result.documents[0].entry.info.revision, 5u);
  EXPECT_EQ(result.documents[0].entry.info.original_path, "/docs/a.qorvix");
  EXPECT_EQ(qv_store::bundle_of(result.documents[0].document), qv_store::bundle_of(*d));
}

}  // namespace
