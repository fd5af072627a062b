#pragma once
// The crash-recovery store: the application's one handle on its recovery
// folder ("Recovery" in the settings folder). While the program runs it
// keeps one autosaver per autosaved document under a key unique to this run;
// at start-up it brings back what earlier runs left behind.
//
// Entries held by a live autosaver (another instance running beside this
// one) are never recovered or swept. An entry this store recovers stays
// locked from then on: adopted, its lock passes to the document's
// autosaver; otherwise it is released when the store ends. An entry whose bundle fails to load is
// returned with its error, so that the user can be told and offered to
// delete it (remove_entry).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/format/autosave.h"
#include "quorvantis/format/errors.h"

namespace quorvantis::format::autosave {

// Letters, digits and "-" kept; every other character (not byte) becomes
// "_"; the empty text becomes "untitled".
std::string sanitize(std::string_view text);

// A recoverable document on disk.
struct RecoveryEntry {
  RecoveryInfo info;
  std::filesystem::path bundle;  // F/K.qorvix

  bool operator==(const RecoveryEntry&) const = default;
};

// The entries of a recovery folder, newest first (equal times by key): each
// sidecar that reads, whose key is sanitised and is its file's stem, and
// whose bundle holds a "manifest.json", unless a live autosaver holds it.
// An unreadable folder gives none.
std::vector<RecoveryEntry> list_recovery(const std::filesystem::path& folder);

struct RecoveredDocument {
  RecoveryEntry entry;
  doc::Document document;
};

struct UnrecoverableEntry {
  RecoveryEntry entry;
  FormatError error;
};

struct Recovery {
  std::vector<RecoveredDocument> documents;  // in list_recovery order
  std::vector<UnrecoverableEntry> failed;    // left on disk
};

// One finished autosave.
struct DocumentCompleted {
  std::uint64_t document = 0;  // DocId
  std::uint64_t revision = 0;
  std::expected<void, std::string> outcome;
};

class RecoveryStore {
 public:
  // Nothing is created on disk; the first autosave creates the folder.
  explicit RecoveryStore(std::filesystem::path folder);
  // Every autosaver finishes its newest request; the entries stay on disk.
  // Workers of discarded documents still saving are waited for.
  ~RecoveryStore();
  RecoveryStore(const RecoveryStore&) = delete;
  RecoveryStore& operator=(const RecoveryStore&) = delete;

  // Queues an autosave of the snapshot (without previews); never waits.
  std::expected<void, std::string> autosave_checked(std::shared_ptr<const doc::Document> document,
                                                    std::uint64_t revision, std::optional<std::string> original_path);
  // Every autosave finished since the last call.
  std::vector<DocumentCompleted> take_completed();
  // The document's entry will be `key` (sanitised): its first autosave
  // after this (or after discard) overwrites that entry. The entry is
  // locked now (recover() has locked the entries it returned); one that
  // another instance holds is not adopted (false), and the document keeps
  // an entry of its own.
  bool adopt(std::uint64_t document, std::string_view key);
  // Stops the document's autosaving and removes its entries, its own and an
  // adopted one. Never waits for a save under way: its worker removes the
  // entry as it leaves.
  std::expected<void, FormatError> discard(std::uint64_t document);

  // Removes bundle folders without a sidecar last modified more than an
  // hour ago, then loads every entry of list_recovery that it can lock;
  // the entries it returns stay locked, those that fail to load do not.
  Recovery recover();

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& instance_tag() const { return tag_; }
  // The key the document's entry has or would get.
  std::string key_for(std::uint64_t document) const;

 private:
  std::filesystem::path folder_;
  std::string tag_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Autosaver>> autosavers_;
  struct Adopted {
    std::string key;
    EntryLock lock;  // until the document's autosaver takes it
  };
  std::unordered_map<std::uint64_t, Adopted> adopted_;
  std::unordered_map<std::string, EntryLock> recovered_;  // by key, not adopted yet
  std::vector<std::unique_ptr<Autosaver>> retiring_;  // discarded, worker still saving

  // Lets go of retiring autosavers whose workers have left.
  void release_retired();
};

}  // namespace quorvantis::format::autosave
