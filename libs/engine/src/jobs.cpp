#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pthread.h>

#include "quorvantis/base/log.h"
#include "quorvantis/engine/jobs.h"
#include "quorvantis/engine/session.h"
#include "jobs_channel.h"

namespace quorvantis::engine {

namespace {

// Rise-only update of a job's progress: the bit patterns of non-negative
// floats order like the unsigned integers they are.
void raise_progress(Shared& shared, float fraction) {
  if (!std::isfinite(fraction)) return;
  float f = std::clamp(fraction, 0.0f, 1.0f);
  if (f <= 0.0f) f = 0.0f;  // no -0.0: its bits would compare above every value
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  std::uint32_t current = shared.progress.load(std::memory_order_relaxed);
  while (bits > current && !shared.progress.compare_exchange_weak(current, bits, std::memory_order_relaxed)) {
  }
}

void name_this_thread(const std::string& name) {
  const std::string os = jobs::os_thread_name(name);
#if defined(__APPLE__)
  pthread_setname_np(os.c_str());
#elif defined(__linux__)
  pthread_setname_np(pthread_self(), os.c_str());
#endif
}

}  // namespace

JobCtx::JobCtx() : shared_(std::make_shared<Shared>()) {}

void JobCtx::progress(float fraction, std::string_view message) const {
  raise_progress(*shared_, fraction);
  if (message.empty()) return;
  std::lock_guard lock(shared_->mutex);
  if (shared_->message != message) shared_->message = std::string(message);
}

std::string JobCtx::message() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->message;
}

float JobCtx::fraction() const { return std::bit_cast<float>(shared_->progress.load(std::memory_order_relaxed)); }

bool JobCtx::cancelled() const { return shared_->cancelled.load(std::memory_order_relaxed); }

bool JobStage::Cancel::operator()() const { return shared->cancelled.load(std::memory_order_relaxed); }

void JobStage::Sink::operator()(float p) const { raise_progress(*shared, from + (to - from) * p); }

namespace jobs {

namespace {
constexpr std::string_view kLogTarget = "quorvantis_engine::jobs";
}  // namespace

// One message at most; closed when the sender goes, with or without one.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<JobMessage> message;
  bool closed = false;
};

namespace {

class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    {
      std::lock_guard lock(ch_->mutex);
      ch_->closed = true;
    }
    ch_->ready.notify_all();
  }
  void send(JobMessage m) {
    std::lock_guard lock(ch_->mutex);
    ch_->message.emplace(std::move(m));
  }

 private:
  std::shared_ptr<Channel> ch_;
};

}  // namespace

double now_ms() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();
  const auto d = Clock::now() - start;
  const double ms = std::chrono::duration<double, std::milli>(d).count();
  return std::isfinite(ms) && ms >= 0.0 ? ms : 0.0;
}

std::string thread_name(JobId id) { return fmt::format("quorvantis-job-{}", id); }

std::string os_thread_name(std::string_view name) { return std::string(name.substr(0, std::min<std::size_t>(name.size(), 15))); }

// Some message, or none when the channel is still open without one. Sets
// `closed` when the sender is gone and nothing came.
std::optional<JobMessage> try_receive(Channel& ch, bool& closed) {
  std::lock_guard lock(ch.mutex);
  closed = false;
  if (ch.message) {
    std::optional<JobMessage> m = std::move(ch.message);
    ch.message.reset();
    return m;
  }
  closed = ch.closed;
  return std::nullopt;
}

std::optional<JobMessage> receive(Channel& ch) {
  std::unique_lock lock(ch.mutex);
  ch.ready.wait(lock, [&] { return ch.message.has_value() || ch.closed; });
  std::optional<JobMessage> m = std::move(ch.message);
  ch.message.reset();
  return m;
}

Reply run_erased(Session& session, std::string label, bool bound, ErasedWork work, Completion apply) {
  Jobs& table = session.job_table;
  if (!table.background) {
    JobCtx ctx;
    JobMessage m = work(ctx);
    if (!m) return std::unexpected(std::move(m.error()));
    return apply(session, std::move(*m));
  }
  if (table.pending)
    return std::unexpected(failed(fmt::format("`{}` started a second background job in one command", label)));
  std::optional<doc::DocId> doc_id;
  std::uint64_t serial = 0;
  if (bound) {
    const DocState* st = session.active_state();
    if (!st) return std::unexpected(EngineError::NoDocument{});
    doc_id = st->document()->id;
    serial = st->serial();
  }
  auto shared = std::make_shared<Shared>();
  auto channel = std::make_shared<Channel>();
  const JobId id = ++table.next_id;
  auto ended = std::make_shared<std::atomic<bool>>(false);

  std::thread thread;
  try {
    thread = std::thread([shared, channel, ended, work = std::move(work), name = thread_name(id), label,
                          wake = table.wake]() mutable {
      name_this_thread(name);
      {
        // An abnormal end closes the channel without a message, once the
        // log has the reason.
        Sender tx(channel);
        try {
          JobCtx ctx(shared);
          tx.send(work(ctx));
        } catch (const std::exception& e) {
          base::log::error(kLogTarget, fmt::format("`{}` ({}) stopped unexpectedly: {}", label, name, e.what()));
        } catch (...) {
          base::log::error(kLogTarget, fmt::format("`{}` ({}) stopped unexpectedly: unknown exception", label, name));
        }
      }
      if (wake) wake();
      work = nullptr;  // the snapshot the work holds goes before the thread reports its end
      ended->store(true, std::memory_order_release);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(failed(fmt::format("could not start a background job: {}", e.what())));
  }

  Running job;
  job.label = std::move(label);
  job.command = std::string();
  job.params = base::JsonValue();
  job.shared = std::move(shared);
  job.coalesce = session.coalesce;
  job.rx = std::move(channel);
  job.apply = std::move(apply);
  job.handle.emplace(std::move(thread), std::move(ended), job.shared);
  job.doc_id = doc_id;
  job.doc_serial = serial;
  job.restriction = session.restriction;
  job.id = id;
  job.started = now_ms();
  job.recordable = true;
  table.pending = std::move(job);
  return base::json::Value{{"job", id}};
}

}  // namespace jobs

WorkerHandle::WorkerHandle(std::thread thread, std::shared_ptr<std::atomic<bool>> ended, std::shared_ptr<Shared> shared)
    : thread_(std::move(thread)), ended_(std::move(ended)), shared_(std::move(shared)) {}

WorkerHandle& WorkerHandle::operator=(WorkerHandle&& other) noexcept {
  if (this != &other) {
    release();
    thread_ = std::move(other.thread_);
    ended_ = std::move(other.ended_);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

WorkerHandle::~WorkerHandle() { release(); }

void WorkerHandle::release() {
  if (!thread_.joinable()) return;
  if (!ended() && shared_) shared_->cancelled.store(true);
  thread_.join();
}

JobInfo Running::info() const {
  JobInfo i;
  i.command = command;
  i.label = label;
  {
    std::lock_guard lock(shared->mutex);
    i.message = shared->message;
  }
  i.doc_id = doc_id;
  i.state = "running";
  i.id = id;
  i.elapsed_ms = jobs::now_ms() - started;
  i.progress = std::bit_cast<float>(shared->progress.load(std::memory_order_relaxed));
  return i;
}

}  // namespace quorvantis::engine
