#pragma once
// Background saves of open documents for crash recovery.
//
// An `Autosaver` owns one worker thread that saves the newest requested
// snapshot of one document as the folder bundle F/K.qorvix (F the recovery
// folder, K the entry's key), then writes the sidecar F/K.json describing
// it. Requests never block: they queue a shared reference to the snapshot,
// and the worker skips every request that a newer one replaced while it was
// busy. Outcomes are collected by polling.
//
// Nothing escapes the worker: a save that fails, by an error or an
// exception, is reported as that request's failure (and logged), the
// previous autosave stays on disk and the next request tries again. The
// worker never outlives its autosaver.
//
// While its worker runs, the autosaver holds an advisory lock (flock) on its
// bundle folder, so that another instance of the program looking for the
// leftovers of a crash leaves the entry of a live run alone
// (`entry_in_use`). An entry taken over from a crashed run is locked from
// its recovery on (`EntryLock`), and the autosaver is handed that lock.
//
// The sidecar never describes a save older than the folder's content: before
// a save puts its manifest in place, the sidecar of that save is written as
// F/K.pending together with the BLAKE3 name of the manifest; once the save
// is complete it becomes F/K.json. A reader takes the pending description
// when the folder's manifest is the one it names (`read_entry_info`).

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/format/errors.h"
#include "quorvantis/format/options.h"
#include "quorvantis/format/writer.h"

namespace quorvantis::format::autosave {

// The sidecar of a recovery entry. JSON: an object of these keys (any order,
// others ignored, a repeated key refused; "original_path" may be missing or
// null), or an array of the five values.
struct RecoveryInfo {
  std::string key;
  std::string document_name;
  std::optional<std::string> original_path;  // the file the document came from or was last saved to
  std::uint64_t saved_at = 0;                 // seconds since 1970 when requested; 0 before that
  std::uint64_t revision = 0;                 // the requester's, reported back unchanged

  bool operator==(const RecoveryInfo&) const = default;

  static constexpr std::string_view type_name = "RecoveryInfo";
  static constexpr auto fields() {
    using base::field;
    return std::tuple{field("key", &RecoveryInfo::key), field("document_name", &RecoveryInfo::document_name),
                      field("original_path", &RecoveryInfo::original_path).missing_is_none(),
                      field("saved_at", &RecoveryInfo::saved_at), field("revision", &RecoveryInfo::revision)};
  }
};

// The written form: two-space indented JSON, no line break at the end.
std::string sidecar_text(const RecoveryInfo& info);
// The accepted forms; none for anything else.
std::optional<RecoveryInfo> read_sidecar(std::string_view text);

// F/K.qorvix, F/K.json and F/K.pending.
std::filesystem::path bundle_path(const std::filesystem::path& folder, std::string_view key);
std::filesystem::path sidecar_path(const std::filesystem::path& folder, std::string_view key);
std::filesystem::path pending_path(const std::filesystem::path& folder, std::string_view key);

// The pending form: the manifest's content name, a line break, the sidecar
// text. The reader gives none for anything else.
std::string pending_text(std::string_view manifest_name, const RecoveryInfo& info);
std::optional<std::pair<std::string, RecoveryInfo>> read_pending(std::string_view text);

// What describes the entry K in F: the pending sidecar when the bundle's
// "manifest.json" is the manifest it names, else the sidecar; none when
// neither reads.
std::optional<RecoveryInfo> read_entry_info(const std::filesystem::path& folder, std::string_view key);

// An advisory lock (flock) on an entry's bundle folder, held while the
// object lives. Movable; the empty lock holds nothing.
class EntryLock {
 public:
  EntryLock() = default;
  ~EntryLock() { release(); }
  EntryLock(EntryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), busy_(other.busy_) {}
  EntryLock& operator=(EntryLock&& other) noexcept {
    if (this != &other) {
      release();
      fd_ = std::exchange(other.fd_, -1);
      busy_ = other.busy_;
    }
    return *this;
  }

  // Locks the folder at `bundle`, waiting at most `wait_ms` (in short steps)
  // while another holder has it. The result holds the lock, or tells that
  // another holder had it (busy) or that there is no folder to lock.
  static EntryLock take(const std::filesystem::path& bundle, int wait_ms = 0);

  bool held() const { return fd_ >= 0; }
  bool busy() const { return busy_; }
  // Whether it holds the folder that `bundle` names now.
  bool holds(const std::filesystem::path& bundle) const;
  void release();

 private:
  int fd_ = -1;
  bool busy_ = false;
};

// Removes the entry: the bundle folder with everything in it, then the
// sidecar and the pending sidecar. Missing paths are no error; the first failure stops. An entry
// whose folder a running autosaver holds is left whole: Io, "the recovery
// entry {} is in use by another instance".
std::expected<void, FormatError> remove_entry(const std::filesystem::path& folder, std::string_view key);
// The same for an entry whose folder the caller has locked with `held`,
// which is released once the folder is gone.
std::expected<void, FormatError> remove_entry(const std::filesystem::path& folder, std::string_view key,
                                              EntryLock& held);

// Whether a running autosaver, of this process or another, holds the bundle
// folder at `bundle`.
bool entry_in_use(const std::filesystem::path& bundle);

// One finished request: its revision and success or the error's text.
struct Completed {
  std::uint64_t revision = 0;
  std::expected<void, std::string> outcome;
};

class Autosaver {
 public:
  // Starts the worker "autosave-{key}" (the name cut to what the system
  // allows), handing it `held`, the lock on the entry's folder when the
  // caller has it. A thread that cannot start is no failure here: every
  // request then fails with "I/O: the autosave thread could not start: ...".
  Autosaver(std::filesystem::path folder, std::string key, EntryLock held = {});
  // Closes the queue and waits for the worker, which first saves the newest
  // request still waiting (after discard: finishes the save in hand and
  // removes the entry). Without discard the entry stays on disk.
  ~Autosaver();
  Autosaver(const Autosaver&) = delete;
  Autosaver& operator=(const Autosaver&) = delete;

  // Queues a save of the snapshot; never waits. Fails with the start error's
  // text, or "autosave worker is unavailable" once the worker is gone.
  std::expected<void, std::string> request_checked(std::shared_ptr<const doc::Document> document,
                                                   std::uint64_t revision, std::optional<std::string> original_path,
                                                   SaveOptions options);

  // The outcome of the latest finished request: its statistics or the
  // error's display text; none before the first.
  std::optional<std::expected<store::SaveStats, std::string>> last_result() const;
  // Requests finished since the last call, oldest first.
  std::vector<Completed> take_completed();

  // Stops the worker and removes the entry from disk: at once when the
  // worker has finished, otherwise by the worker when it leaves, after the
  // save in hand (whose sidecar is not written). Never waits for that save.
  // The sidecar is always gone when this returns. Ends the autosaver: later
  // requests fail.
  std::expected<void, FormatError> discard();

  // Whether the worker has left (or never started): destruction will not wait.
  bool worker_left() const;

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& key() const { return key_; }

  struct Shared;

 private:
  std::filesystem::path folder_;
  std::string key_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<std::thread> worker_;
  bool discarded_ = false;
};

namespace testing {
// While alive, autosavers created on any thread fail to start their worker,
// as when the system refuses a thread.
class RefuseThreads {
 public:
  RefuseThreads();
  ~RefuseThreads();
  RefuseThreads(const RefuseThreads&) = delete;
  RefuseThreads& operator=(const RefuseThreads&) = delete;
};
}  // namespace testing

}  // namespace quorvantis::format::autosave
