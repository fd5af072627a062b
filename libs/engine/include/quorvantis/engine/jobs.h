#pragma once
// Background jobs: long commands run their work on a thread of their own
// while the session's thread keeps going, and hand their result back over a
// one-shot channel; the session applies it on its own thread. Nothing
// escapes a worker: work that throws is logged (target
// "quorvantis_engine::jobs") and its job fails as "stopped unexpectedly".
//
// A job's status is shared with its worker: a status text behind a mutex, a
// progress fraction in an atomic word that only ever rises, and a cancel
// flag the worker reads at its checks. Nothing else crosses threads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/raster/interrupt.h"

namespace quorvantis::engine {

class Session;

// Numbered 1, 2, 3, ... per session in start order; never reused.
using JobId = std::uint64_t;

// The state a job's worker shares with the session.
struct Shared {
  std::mutex mutex;
  std::string message;                   // guarded by mutex
  std::atomic<std::uint32_t> progress{0};  // bits of a float 0..1
  std::atomic<bool> cancelled{false};
};

// The worker's handle on its job's shared state.
class JobCtx {
 public:
  JobCtx();
  explicit JobCtx(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  // Raises the progress to `fraction` (clamped to 0..1; smaller values and
  // values that are not finite change nothing) and replaces the status text
  // unless `message` is empty.
  void progress(float fraction, std::string_view message) const;
  std::string message() const;
  float fraction() const;
  bool cancelled() const;
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

// The interruption hooks for one stage of a job running from `from` to `to`
// of the whole: the cancel test reads the job's flag, the progress sink maps
// an inner fraction p to from + (to - from) x p and raises the job's
// progress with it. Must outlive every use of the hooks it hands out.
class JobStage {
 public:
  JobStage(const JobCtx& ctx, float from, float to) : cancel_{ctx.shared().get()}, sink_{ctx.shared().get(), from, to} {}
  JobStage(const JobStage&) = delete;
  JobStage& operator=(const JobStage&) = delete;

  raster::interrupt::Hooks hooks() const { return raster::interrupt::Hooks{cancel_, sink_}; }

 private:
  struct Cancel {
    const Shared* shared;
    bool operator()() const;
  };
  struct Sink {
    Shared* shared;
    float from;
    float to;
    void operator()(float p) const;
  };
  Cancel cancel_;
  Sink sink_;
};

// How a job ended.
struct JobOutcome {
  struct Done {
    base::JsonValue reply;
  };
  struct Failed {
    std::string message;
  };
  struct Cancelled {};
  std::variant<Done, Failed, Cancelled> value;
};

// A job's result of whatever type its work produces.
class Box {
 public:
  Box() = default;
  template <class T>
  static Box of(T value) {
    Box b;
    b.p_ = Ptr(new T(std::move(value)), [](void* p) { delete static_cast<T*>(p); });
    b.type_ = &typeid(T);
    return b;
  }
  // The value when it is a T; null otherwise.
  template <class T>
  T* get() {
    return type_ && *type_ == typeid(T) ? static_cast<T*>(p_.get()) : nullptr;
  }

 private:
  using Ptr = std::unique_ptr<void, void (*)(void*)>;
  Ptr p_{nullptr, [](void*) {}};
  const std::type_info* type_ = nullptr;
};

// What a worker sends: its result or its error.
using JobMessage = std::expected<Box, EngineError>;

namespace jobs {
struct Channel;  // the one-shot result channel
}  // namespace jobs

// A worker thread. Joined when dropped: a worker still at work is asked to
// cancel first and then waited for, so that no worker outlives its session
// or the process-wide caches its work uses.
class WorkerHandle {
 public:
  WorkerHandle(std::thread thread, std::shared_ptr<std::atomic<bool>> ended, std::shared_ptr<Shared> shared);
  WorkerHandle(WorkerHandle&&) noexcept = default;
  WorkerHandle& operator=(WorkerHandle&& other) noexcept;
  ~WorkerHandle();
  bool ended() const { return ended_ && ended_->load(std::memory_order_acquire); }

 private:
  void release();
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> ended_;
  std::shared_ptr<Shared> shared_;  // the job's cancel flag
};

using Completion = std::function<Reply(Session&, Box)>;

struct JobInfo;

// One started job.
struct Running {
  std::string command;      // the dispatched id
  std::string label;        // the job's title
  base::JsonValue params;   // the caller's parameters
  std::shared_ptr<Shared> shared;
  std::optional<std::string> coalesce;
  std::shared_ptr<jobs::Channel> rx;
  Completion apply;  // empty once taken
  std::optional<WorkerHandle> handle;
  std::optional<doc::DocId> doc_id;  // the document the job is bound to
  // The serial of that document's snapshot when the job started.
  std::uint64_t doc_serial = 0;
  std::optional<ColorRestriction> restriction;
  JobId id = 0;
  double started = 0.0;  // jobs::now_ms
  bool recordable = true;

  // The report of the running job.
  JobInfo info() const;
};

// The report of one job.
struct JobInfo {
  std::string command;
  std::string label;
  std::string message;
  std::optional<base::JsonValue> result;
  std::optional<std::string> error;
  std::optional<doc::DocId> doc_id;
  std::string state;  // "running", "done", "failed" or "cancelled"
  JobId id = 0;
  double elapsed_ms = 0.0;
  float progress = 0.0f;
};

// Notice of a finished job for the interface.
struct JobEvent {
  std::string command;
  std::string label;
  JobOutcome outcome;
  std::optional<doc::DocId> doc_id;
  JobId id = 0;
};

// The session's job table.
struct Jobs {
  static constexpr std::size_t kRecent = 16;

  std::optional<Running> pending;  // started by the command being dispatched
  std::vector<Running> running;    // in start order
  std::vector<JobEvent> events;    // not yet handed to the interface
  std::vector<JobInfo> recent;     // finished jobs, oldest first, at most kRecent
  std::vector<WorkerHandle> handles;  // threads of cancelled jobs
  JobId next_id = 0;
  bool background = false;  // on only while an interactive dispatch runs its handler
  // Called on a job's own thread once its outcome waits for poll_jobs, so
  // that an idle window looks at once instead of at its next timed frame.
  std::function<void()> wake;
};

namespace jobs {

// Milliseconds on the monotonic clock since the first call in the process.
double now_ms();

// "quorvantis-job-{id}": the worker's thread name.
std::string thread_name(JobId id);
// The name as the system takes it: at most 15 bytes.
std::string os_thread_name(std::string_view name);

using ErasedWork = std::function<JobMessage(JobCtx&)>;

// jobs::run (job_run.h) with the result type erased.
Reply run_erased(Session& session, std::string label, bool bound, ErasedWork work, Completion apply);

}  // namespace jobs
}  // namespace quorvantis::engine
