#include "quorvantis/format/recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "quorvantis/base/utf8.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/file_read.h"

namespace quorvantis::format::autosave {
namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> g_stores{0};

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
    if (path_exists(folder / (stem(name) + ".json"))) continue;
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
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!has_extension(name, "json")) continue;
    // A pipe or device under a sidecar's name would block or never end.
    struct ::stat file {};
    if (::stat(it->path().c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
    auto bytes = read_file_with(it->path(), kReadChunk);
    if (!bytes) continue;
    auto info = read_sidecar(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!info || sanitize(info->key) != info->key || stem(name) != info->key) continue;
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
  if (auto it = adopted_.find(document); it != adopted_.end()) return it->second;
  return sanitize("doc-" + tag_ + "-" + std::to_string(document));
}

std::expected<void, std::string> RecoveryStore::autosave_checked(std::shared_ptr<const doc::Document> document,
                                                                 std::uint64_t revision,
                                                                 std::optional<std::string> original_path) {
  const std::uint64_t id = document->id.value;
  auto it = autosavers_.find(id);
  if (it == autosavers_.end())
    it = autosavers_.emplace(id, std::make_unique<Autosaver>(folder_, key_for(id))).first;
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

void RecoveryStore::adopt(std::uint64_t document, std::string_view key) { adopted_[document] = sanitize(key); }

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
    std::string key = std::move(it->second);
    adopted_.erase(it);
    // The autosaver's discard removes its own entry, at once or, when its
    // worker is still saving (and holds the entry), as the worker leaves.
    if (key != saver_key) second = remove_entry(folder_, key);
  }
  if (first && !*first) return *first;
  if (second) return *second;
  return {};
}

Recovery RecoveryStore::recover() {
  sweep_orphans(folder_);
  Recovery out;
  for (RecoveryEntry& entry : list_recovery(folder_)) {
    auto loaded = load_path_with(entry.bundle, LoadOptions{});
    if (loaded)
      out.documents.push_back(RecoveredDocument{std::move(entry), std::move(*loaded)});
    else
      out.failed.push_back(UnrecoverableEntry{std::move(entry), std::move(loaded.error())});
  }
  return out;
}

}  // namespace quorvantis::format::autosave
