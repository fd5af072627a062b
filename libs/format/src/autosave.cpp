#include "quorvantis/format/autosave.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>

#include "quorvantis/base/json_text.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/log.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/format/atomic.h"
#include "quorvantis/format/blake3.h"
#include "quorvantis/format/file_read.h"

namespace quorvantis::format::autosave {
namespace {

namespace fs = std::filesystem;

std::atomic<int> g_refuse_threads{0};

FormatError io_error(int err, const std::string& what) {
  IoError e = IoError::from_errno(err);
  e.text = what + ": " + e.text;
  return FormatError::io(std::move(e));
}

std::uint64_t seconds_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

bool same_file(int fd, const fs::path& path);

enum class Lock : std::uint8_t { Held, Busy, None };

// One attempt, without waiting, to lock the folder at `bundle`. Held: `fd`
// holds the lock on the folder the path names now (one replaced while we
// were locking is locked afresh). Busy: another holder has it. None: there
// is no folder to lock (errno says why).
Lock lock_current(const fs::path& bundle, int& fd) {
  for (int round = 0; round < 8; ++round) {
    fd = ::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Lock::None;
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      const int err = errno;
      ::close(fd);
      fd = -1;
      errno = err;
      return err == EWOULDBLOCK ? Lock::Busy : Lock::None;
    }
    if (same_file(fd, bundle)) return Lock::Held;
    ::close(fd);
    fd = -1;
  }
  errno = EBUSY;
  return Lock::Busy;
}

FormatError in_use_error(const fs::path& bundle) {
  return FormatError::io(IoError::with_text(std::errc::device_or_resource_busy,
                                            "the recovery entry " + bundle.string() + " is in use by another instance"));
}

// The worker's lock on its bundle folder, taken again when the folder was
// replaced or removed behind its back. Another process probing for
// leftovers holds the lock for a moment only.
std::expected<void, FormatError> hold(EntryLock& lock, const fs::path& bundle) {
  if (lock.holds(bundle)) return {};
  lock.release();
  std::error_code ec;
  fs::create_directories(bundle, ec);
  lock = EntryLock::take(bundle, 2'000);
  if (lock.held()) return {};
  if (lock.busy()) return std::unexpected(in_use_error(bundle));
  return std::unexpected(io_error(errno, "cannot lock " + bundle.string()));
}

bool same_file(int fd, const fs::path& path) {
  struct ::stat held {}, now {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
         held.st_ino == now.st_ino;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

struct Autosaver::Shared {
  struct Job {
    RecoveryInfo info;
    SaveOptions options;
    std::shared_ptr<const doc::Document> document;
  };

  std::mutex queue_mu;
  std::condition_variable queue_cv;
  std::deque<Job> queue;
  bool closed = false;         // no more requests: discarded or destroyed
  bool receiver_gone = false;  // the worker left or never started

  mutable std::mutex result_mu;
  std::optional<std::expected<store::SaveStats, FormatError>> last;

  std::mutex completed_mu;
  std::vector<Completed> completed;

  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};

  void note(std::expected<store::SaveStats, FormatError> outcome) {
    std::lock_guard lock(result_mu);
    last = std::move(outcome);
  }
};

namespace {

constexpr std::string_view kLogTarget = "quorvantis_format::autosave";

// Saves one job into the bundle folder. Unless stopped, the job's sidecar
// is written as pending just before the manifest goes in place, and as the
// sidecar once the save is complete.
std::expected<store::SaveStats, FormatError> save_job(Autosaver::Shared& shared, store::QorvixWriter& writer,
                                                      EntryLock& lock, const Autosaver::Shared::Job& job,
                                                      const fs::path& bundle, const fs::path& sidecar,
                                                      const fs::path& pending) {
  std::error_code ec;
  fs::create_directories(bundle, ec);
  if (ec)
    return std::unexpected(
        FormatError::io(IoError{std::error_code(ec.value(), std::generic_category()),
                                "cannot create the folder " + bundle.string() + ": " + ec.message()}));
  if (auto held = hold(lock, bundle); !held) return std::unexpected(std::move(held.error()));
  const std::string text = sidecar_text(job.info);
  auto before_manifest = [&](std::span<const std::uint8_t> manifest) -> std::expected<void, FormatError> {
    if (shared.stop.load()) return {};
    const std::string p = pending_text(hash_bytes(manifest), job.info);
    if (auto ok = atomic_write(pending, bytes_of(p), Links::Replace); !ok)
      return std::unexpected(FormatError::io(ok.error()));
    return {};
  };
  auto outcome = writer.save_dir(*job.document, bundle, job.options, before_manifest);
  if (outcome && !shared.stop.load()) {
    if (auto ok = atomic_write(sidecar, bytes_of(text), Links::Replace); !ok)
      return std::unexpected(FormatError::io(ok.error()));
    // The sidecar says the same now; a pending one that stayed would only
    // be read when it names the manifest, and then says the same too.
    ::unlink(pending.c_str());
  }
  return outcome;
}

// A save that ended in an exception: the autosave failed, the worker goes on.
FormatError save_thrown(std::string_view what) {
  return FormatError::io(IoError::with_text(std::errc::io_error, "the autosave failed: " + std::string(what)));
}

void run_worker(Autosaver::Shared& shared, const fs::path& folder, const std::string& key, EntryLock& lock) {
  const fs::path bundle = bundle_path(folder, key);
  const fs::path sidecar = sidecar_path(folder, key);
  const fs::path pending = pending_path(folder, key);
  bool swept = false;
  {
    store::QorvixWriter writer;  // one for the whole life: later saves reuse what earlier ones wrote
    for (;;) {
      Autosaver::Shared::Job job;
      {
        std::unique_lock q(shared.queue_mu);
        shared.queue_cv.wait(q, [&] { return !shared.queue.empty() || shared.closed; });
        if (shared.queue.empty()) break;
        job = std::move(shared.queue.front());
        shared.queue.pop_front();
        if (shared.stop.load()) break;
        // Only the newest waiting request is saved.
        while (!shared.queue.empty()) {
          job = std::move(shared.queue.front());
          shared.queue.pop_front();
        }
      }

      // Sidecars that killed autosaves were writing, once per worker.
      if (!swept) {
        (void)remove_stale_temp_files_in(folder);
        swept = true;
      }
      std::optional<std::string> thrown;
      std::expected<store::SaveStats, FormatError> outcome;
      try {
        outcome = save_job(shared, writer, lock, job, bundle, sidecar, pending);
      } catch (const std::exception& e) {
        thrown = e.what();
      } catch (...) {
        thrown = "unknown exception";
      }
      if (thrown) {
        outcome = std::unexpected(save_thrown(*thrown));
        // What the writer remembers may be half updated: start afresh.
        writer = store::QorvixWriter{};
      }
      if (!outcome)
        base::log::error(kLogTarget, "autosave of " + key + " (revision " + std::to_string(job.info.revision) +
                                         ") failed: " + outcome.error().text());

      {
        std::lock_guard c(shared.completed_mu);
        Completed done{job.info.revision, {}};
        if (!outcome) done.outcome = std::unexpected(outcome.error().text());
        shared.completed.push_back(std::move(done));
      }
      shared.note(std::move(outcome));
    }
  }
  {
    std::lock_guard q(shared.queue_mu);
    shared.receiver_gone = true;
    shared.queue.clear();
  }
  // Let go first: the removal takes the lock itself, and leaves the entry
  // alone should a new autosaver of the same key hold it by then.
  lock.release();
  if (shared.stop.load()) (void)remove_entry(folder, key);
}

// The thread's entry: nothing escapes it. A worker that stops early leaves
// its queue closed, so that later requests fail instead of waiting.
void worker(std::shared_ptr<Autosaver::Shared> shared, fs::path folder, std::string key, EntryLock lock) {
  std::string name = "autosave-" + key;
  name.resize(std::min<std::size_t>(name.size(), 15));  // the system's limit
  pthread_setname_np(pthread_self(), name.c_str());
  try {
    run_worker(*shared, folder, key, lock);
  } catch (const std::exception& e) {
    base::log::error(kLogTarget, "the autosave worker of " + key + " stopped: " + e.what());
  } catch (...) {
    base::log::error(kLogTarget, "the autosave worker of " + key + " stopped: unknown exception");
  }
  lock.release();
  {
    std::lock_guard q(shared->queue_mu);
    shared->receiver_gone = true;
    shared->queue.clear();
  }
  shared->finished.store(true);
}

}  // namespace

// ---- sidecar ----

std::string sidecar_text(const RecoveryInfo& info) {
  // A name or path that is not UTF-8 (a Linux file name may be any bytes)
  // would make a sidecar that no reader accepts, and the entry would never
  // be recovered: such bytes are written as U+FFFD.
  RecoveryInfo valid = info;
  valid.key = base::utf8::replace_invalid(info.key);
  valid.document_name = base::utf8::replace_invalid(info.document_name);
  if (info.original_path) valid.original_path = base::utf8::replace_invalid(*info.original_path);
  // Texts and integers only: nothing the writer could refuse.
  return *base::json::to_json_text(valid, base::json::Writer::Style::Pretty);
}

std::optional<RecoveryInfo> read_sidecar(std::string_view text) {
  auto r = base::json::read_text_strict<RecoveryInfo>(text);
  if (!r) return std::nullopt;
  return std::move(*r);
}

fs::path bundle_path(const fs::path& folder, std::string_view key) { return folder / (std::string(key) + ".qorvix"); }
fs::path sidecar_path(const fs::path& folder, std::string_view key) { return folder / (std::string(key) + ".json"); }
fs::path pending_path(const fs::path& folder, std::string_view key) { return folder / (std::string(key) + ".pending"); }

std::string pending_text(std::string_view manifest_name, const RecoveryInfo& info) {
  return std::string(manifest_name) + "\n" + sidecar_text(info);
}

std::optional<std::pair<std::string, RecoveryInfo>> read_pending(std::string_view text) {
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string name(text.substr(0, nl));
  if (!is_content_name(name)) return std::nullopt;
  auto info = read_sidecar(text.substr(nl + 1));
  if (!info) return std::nullopt;
  return std::pair{std::move(name), std::move(*info)};
}

namespace {

// The whole content of a regular file; none for anything else.
std::optional<std::string> read_regular(const fs::path& path) {
  // A pipe or device under the name would block or never end.
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto bytes = read_file_with(path, kReadChunk);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::optional<RecoveryInfo> read_entry_info(const fs::path& folder, std::string_view key) {
  if (auto text = read_regular(pending_path(folder, key))) {
    if (auto pending = read_pending(*text)) {
      auto manifest = read_regular(bundle_path(folder, key) / "manifest.json");
      if (manifest && hash_bytes(bytes_of(*manifest)) == pending->first) return std::move(pending->second);
    }
  }
  auto text = read_regular(sidecar_path(folder, key));
  if (!text) return std::nullopt;
  return read_sidecar(*text);
}

// ---- entry locks ----

EntryLock EntryLock::take(const fs::path& bundle, int wait_ms) {
  EntryLock out;
  for (int waited = 0;; waited += 5) {
    int fd = -1;
    switch (lock_current(bundle, fd)) {
      case Lock::Held:
        out.fd_ = fd;
        return out;
      case Lock::None:
        return out;
      case Lock::Busy:
        if (waited >= wait_ms) {
          out.busy_ = true;
          return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        break;
    }
  }
}

bool EntryLock::holds(const fs::path& bundle) const { return fd_ >= 0 && same_file(fd_, bundle); }

void EntryLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
}

namespace {

// Removes the bundle folder, which the caller has locked or which is gone,
// then the sidecars.
std::expected<void, FormatError> remove_locked(const fs::path& folder, std::string_view key) {
  const fs::path bundle = bundle_path(folder, key);
  std::error_code ec;
  fs::remove_all(bundle, ec);
  if (ec)
    return std::unexpected(FormatError::io(IoError{std::error_code(ec.value(), std::generic_category()),
                                                   "cannot remove " + bundle.string() + ": " + ec.message()}));
  for (const fs::path& file : {sidecar_path(folder, key), pending_path(folder, key)}) {
    struct ::stat st {};
    if (::lstat(file.c_str(), &st) == 0 && ::unlink(file.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(io_error(errno, "cannot remove " + file.string()));
  }
  return {};
}

}  // namespace

std::expected<void, FormatError> remove_entry(const fs::path& folder, std::string_view key) {
  const fs::path bundle = bundle_path(folder, key);
  struct ::stat st {};
  EntryLock lock;
  // A folder that a running autosaver holds is its live entry. Removed
  // while locked, so that no autosaver takes it up half removed; a probe
  // holds the lock for a moment only.
  if (::lstat(bundle.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    lock = EntryLock::take(bundle, 100);
    if (lock.busy()) return std::unexpected(in_use_error(bundle));
  }
  return remove_locked(folder, key);
}

std::expected<void, FormatError> remove_entry(const fs::path& folder, std::string_view key, EntryLock& held) {
  if (!held.holds(bundle_path(folder, key))) {
    held.release();
    return remove_entry(folder, key);
  }
  auto removed = remove_locked(folder, key);
  held.release();
  return removed;
}

bool entry_in_use(const fs::path& bundle) {
  int fd = ::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  const bool busy = r != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

// ---- the autosaver ----

Autosaver::Autosaver(fs::path folder, std::string key, EntryLock held)
    : folder_(std::move(folder)), key_(std::move(key)), shared_(std::make_shared<Shared>()) {
  try {
    if (g_refuse_threads.load() > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    worker_ = std::make_unique<std::thread>(worker, shared_, folder_, key_, std::move(held));
  } catch (const std::system_error& e) {
    {
      std::lock_guard q(shared_->queue_mu);
      shared_->receiver_gone = true;
    }
    shared_->finished.store(true);
    shared_->note(std::unexpected(FormatError::io(
        IoError{e.code(), "the autosave thread could not start: " + e.code().message()})));
  }
}

Autosaver::~Autosaver() {
  {
    std::lock_guard q(shared_->queue_mu);
    shared_->closed = true;
  }
  shared_->queue_cv.notify_all();
  if (worker_ && worker_->joinable()) worker_->join();
}

bool Autosaver::worker_left() const { return shared_->finished.load(); }

std::expected<void, std::string> Autosaver::request_checked(std::shared_ptr<const doc::Document> document,
                                                            std::uint64_t revision,
                                                            std::optional<std::string> original_path,
                                                            SaveOptions options) {
  RecoveryInfo info{key_, document->name, std::move(original_path), seconds_now(), revision};
  {
    std::lock_guard q(shared_->queue_mu);
    if (!shared_->closed && !shared_->receiver_gone) {
      shared_->queue.push_back(Shared::Job{std::move(info), std::move(options), std::move(document)});
      shared_->queue_cv.notify_one();
      return {};
    }
  }
  std::lock_guard r(shared_->result_mu);
  if (shared_->last && !*shared_->last) return std::unexpected(shared_->last->error().text());
  return std::unexpected(std::string("autosave worker is unavailable"));
}

std::optional<std::expected<store::SaveStats, std::string>> Autosaver::last_result() const {
  std::lock_guard r(shared_->result_mu);
  if (!shared_->last) return std::nullopt;
  if (!*shared_->last) return std::expected<store::SaveStats, std::string>(std::unexpected(shared_->last->error().text()));
  return std::expected<store::SaveStats, std::string>(**shared_->last);
}

std::vector<Completed> Autosaver::take_completed() {
  std::lock_guard c(shared_->completed_mu);
  return std::exchange(shared_->completed, {});
}

std::expected<void, FormatError> Autosaver::discard() {
  if (discarded_) return {};
  discarded_ = true;
  shared_->stop.exchange(true);
  {
    std::lock_guard q(shared_->queue_mu);
    shared_->closed = true;
  }
  shared_->queue_cv.notify_all();

  std::optional<FormatError> sidecar_error;
  for (const fs::path& file : {sidecar_path(folder_, key_), pending_path(folder_, key_)}) {
    struct ::stat st {};
    if (::stat(file.c_str(), &st) == 0 && ::unlink(file.c_str()) != 0 && errno != ENOENT && !sidecar_error)
      sidecar_error = io_error(errno, "cannot remove " + file.string());
  }

  // A worker still saving removes the entry itself once the save in hand is
  // done; it is waited for when the autosaver goes.
  std::expected<void, FormatError> removed;
  if (!worker_ || shared_->finished.load()) {
    if (worker_) worker_->join();
    worker_.reset();
    removed = remove_entry(folder_, key_);
  }
  if (sidecar_error) return std::unexpected(std::move(*sidecar_error));
  return removed;
}

namespace testing {
RefuseThreads::RefuseThreads() { g_refuse_threads.fetch_add(1); }
RefuseThreads::~RefuseThreads() { g_refuse_threads.fetch_sub(1); }
}  // namespace testing

}  // namespace quorvantis::format::autosave
