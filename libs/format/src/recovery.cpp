#include "quorvantis/format/recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include "quorvantis/base/log.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/file_read.h"

namespace quorvantis::format::autosave {
namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> g_stores{0};

constexpr std::string_view kRecoveryLog = "quorvantis_format::recovery";

// How long taking an entry's lock waits out another instance's probe.
constexpr int kBriefWaitMs = 100;

// Bundle folders without a sidecar younger than this may still be getting
// their first save.
constexpr std::int64_t kOrphanAgeSeconds = 3'600;

std::string hex_number(std::uint64_t v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out += "0123456789abcdef"[static_cast<unsigned>(v & 0xF)];
    v >>= 4;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string make_tag() {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  // Nanoseconds since 1970 fit 64 bits until 2262.
  return hex_number(nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos)) + "_" + hex_number(static_cast<std::uint32_t>(::getpid())) + "_" +
         hex_number(g_stores.fetch_add(1));
}

// "x.qorvix" has the extension "qorvix"; ".qorvix" has none.
bool has_extension(const std::string& name, std::string_view ext) {
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == ext;
}

std::string stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

bool path_exists(const fs::path& p) {
  struct ::stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Removes bundle folders that never got a sidecar and were left alone for
// over an hour; failures leave them in place.
void sweep_orphans(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto now = std::chrono::system_clock::now();
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!has_extension(name, "qorvix")) continue;
    // A pending sidecar counts only for the manifest it names.
    if (path_exists(sidecar_path(folder, stem(name))) || read_entry_info(folder, stem(name))) continue;
    struct ::stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (modified > now) continue;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - modified).count();
    if (age <= kOrphanAgeSeconds) continue;
    // Under the folder's lock: one a live autosaver holds is left alone.
    (void)remove_entry(folder, stem(name));
  }
}

}  // namespace

std::string sanitize(std::string_view text) {
  if (text.empty()) return "untitled";
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : base::utf8::decode(text)) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out += keep ? static_cast<char>(c) : '_';
  }
  return out;
}

std::vector<RecoveryEntry> list_recovery(const fs::path& folder) {
  std::vector<RecoveryEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  // An entry whose first save completed its manifest but not its sidecar
  // has a pending sidecar only.
  std::set<std::string> stems;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (has_extension(name, "json") || has_extension(name, "pending")) stems.insert(stem(name));
  }
  for (const std::string& key : stems) {
    auto info = read_entry_info(folder, key);
    if (!info || sanitize(info->key) != info->key || key != info->key) continue;
    const fs::path bundle = bundle_path(folder, info->key);
    struct ::stat st {};
    if (::stat((bundle / "manifest.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A live autosaver's entry is no leftover of a crash.
    if (entry_in_use(bundle)) continue;
    out.push_back(RecoveryEntry{std::move(*info), bundle});
  }
  std::stable_sort(out.begin(), out.end(), [](const RecoveryEntry& a, const RecoveryEntry& b) {
    if (a.info.saved_at != b.info.saved_at) return a.info.saved_at > b.info.saved_at;
    return a.info.key < b.info.key;
  });
  return out;
}

RecoveryStore::RecoveryStore(fs::path folder) : folder_(std::move(folder)), tag_(make_tag()) {}

RecoveryStore::~RecoveryStore() = default;

std::string RecoveryStore::key_for(std::uint64_t document) const {
  if (auto it = adopted_.find(document); it != adopted_.end()) return it->second.key;
  return sanitize("doc-" + tag_ + "-" + std::to_string(document));
}

std::expected<void, std::string> RecoveryStore::autosave_checked(std::shared_ptr<const doc::Document> document,
                                                                 std::uint64_t revision,
                                                                 std::optional<std::string> original_path) {
  const std::uint64_t id = document->id.value;
  auto it = autosavers_.find(id);
  if (it == autosavers_.end()) {
    // An adopted entry's lock passes to its autosaver.
    EntryLock held;
    if (auto a = adopted_.find(id); a != adopted_.end()) held = std::move(a->second.lock);
    it = autosavers_.emplace(id, std::make_unique<Autosaver>(folder_, key_for(id), std::move(held))).first;
  }
  return it->second->request_checked(std::move(document), revision, std::move(original_path), SaveOptions{});
}

void RecoveryStore::release_retired() {
  std::erase_if(retiring_, [](const std::unique_ptr<Autosaver>& a) { return a->worker_left(); });
}

std::vector<DocumentCompleted> RecoveryStore::take_completed() {
  release_retired();
  std::vector<DocumentCompleted> out;
  for (auto& [id, saver] : autosavers_)
    for (Completed& c : saver->take_completed()) out.push_back(DocumentCompleted{id, c.revision, std::move(c.outcome)});
  return out;
}

bool RecoveryStore::adopt(std::uint64_t document, std::string_view key) {
  std::string k = sanitize(key);
  EntryLock lock;
  if (auto it = recovered_.find(k); it != recovered_.end()) {
    lock = std::move(it->second);
    recovered_.erase(it);
  } else if (auto own = std::find_if(adopted_.begin(), adopted_.end(), [&](const auto& a) { return a.second.key == k; });
             own != adopted_.end()) {
    lock = std::move(own->second.lock);
  } else {
    lock = EntryLock::take(bundle_path(folder_, k), kBriefWaitMs);
    if (lock.busy()) {
      base::log::warn(kRecoveryLog, "the recovery entry " + k + " is in use by another instance; not adopted");
      return false;
    }
  }
  adopted_[document] = Adopted{std::move(k), std::move(lock)};
  return true;
}

std::expected<void, FormatError> RecoveryStore::discard(std::uint64_t document) {
  std::optional<std::expected<void, FormatError>> first;
  std::string saver_key;
  if (auto it = autosavers_.find(document); it != autosavers_.end()) {
    std::unique_ptr<Autosaver> saver = std::move(it->second);
    autosavers_.erase(it);
    saver_key = saver->key();
    first = saver->discard();
    if (!saver->worker_left()) retiring_.push_back(std::move(saver));
  }
  release_retired();
  std::optional<std::expected<void, FormatError>> second;
  if (auto it = adopted_.find(document); it != adopted_.end()) {
    Adopted adopted = std::move(it->second);
    adopted_.erase(it);
    // The autosaver's discard removes its own entry, at once or, when its
    // worker is still saving (and holds the entry), as the worker leaves.
    if (adopted.key != saver_key) second = remove_entry(folder_, adopted.key, adopted.lock);
  }
  if (first && !*first) return *first;
  if (second) return *second;
  return {};
}

Recovery RecoveryStore::recover() {
  sweep_orphans(folder_);
  Recovery out;
  for (RecoveryEntry& entry : list_recovery(folder_)) {
    // Locked before it is loaded and kept locked, so that an instance
    // starting beside this one skips it; one that took it since the listing
    // has it.
    EntryLock lock = EntryLock::take(entry.bundle, kBriefWaitMs);
    if (lock.busy()) continue;
    auto loaded = load_path_with(entry.bundle, LoadOptions{});
    if (loaded) {
      recovered_.insert_or_assign(entry.info.key, std::move(lock));
      out.documents.push_back(RecoveredDocument{std::move(entry), std::move(*loaded)});
    } else {
      // Left unlocked, for the user to delete.
      out.failed.push_back(UnrecoverableEntry{std::move(entry), std::move(loaded.error())});
    }
  }
  return out;
}

}  // namespace quorvantis::format::autosave
