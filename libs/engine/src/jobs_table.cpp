#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jobs_channel.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

using json = base::json::Value;

namespace {
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

JobMessage stopped(std::string_view label, bool unchanged) {
  return std::unexpected(failed(unchanged ? fmt::format("`{}` stopped unexpectedly; the document is unchanged", label)
                                          : fmt::format("`{}` stopped unexpectedly", label)));
}
}  // namespace

bool apply_job(const std::vector<DocState>& docs, std::size_t index, std::uint64_t serial) {
  return index < docs.size() && docs[index].serial() == serial;
}

std::vector<JobEvent> Session::poll_jobs() {
  for (std::size_t i = 0; i < job_table.running.size();) {
    bool closed = false;
    std::optional<JobMessage> m = jobs::try_receive(*job_table.running[i].rx, closed);
    if (!m && !closed) {
      ++i;
      continue;
    }
    Running job = std::move(job_table.running[i]);
    job_table.running.erase(job_table.running.begin() + static_cast<std::ptrdiff_t>(i));
    JobMessage message = m ? std::move(*m) : stopped(job.label, true);
    finish_job(std::move(job), std::move(message));
  }
  std::erase_if(job_table.handles, [](const WorkerHandle& h) { return h.ended(); });
  return std::exchange(job_table.events, {});
}

Reply Session::apply_guarded(Running& job, Box box) {
  if (!job.apply) return std::unexpected(failed("internal error: job applied twice"));
  Completion apply = std::exchange(job.apply, nullptr);
  auto outer_coalesce = std::exchange(coalesce, job.coalesce);
  const auto outer_restriction = std::exchange(restriction, job.restriction);
  Reply reply;
  bool abnormal = false;
  push_rollback_frame();
  try {
    reply = apply(*this, std::move(box));
  } catch (const std::exception& e) {
    abnormal = true;
    services.log_internal_error(job.command, e.what());
  } catch (...) {
    abnormal = true;
    services.log_internal_error(job.command, "unknown exception");
  }
  pop_rollback_frame(abnormal);
  coalesce = std::move(outer_coalesce);
  restriction = outer_restriction;
  if (abnormal) return std::unexpected(stopped(job.label, true).error());
  return reply;
}

void Session::finish_job(Running job, JobMessage message) {
  if (!message) {
    if (message.error().is<EngineError::Cancelled>())
      end_job(std::move(job), JobOutcome{JobOutcome::Cancelled{}});
    else
      end_job(std::move(job), JobOutcome{JobOutcome::Failed{message.error().message()}});
    return;
  }
  if (job.shared->cancelled.load()) {
    end_job(std::move(job), JobOutcome{JobOutcome::Cancelled{}});
    return;
  }
  const std::optional<std::size_t> previous = active;
  if (job.doc_id) {
    auto it = std::find_if(docs.begin(), docs.end(), [&](const DocState& s) { return s.document()->id == *job.doc_id; });
    if (it == docs.end()) {
      std::string why = fmt::format("`{}`: the document was closed", job.label);
      end_job(std::move(job), JobOutcome{JobOutcome::Failed{std::move(why)}});
      return;
    }
    const auto index = static_cast<std::size_t>(it - docs.begin());
    if (!apply_job(docs, index, job.doc_serial)) {
      std::string why = fmt::format("`{}`: the document changed while it ran; the result was discarded", job.label);
      end_job(std::move(job), JobOutcome{JobOutcome::Failed{std::move(why)}});
      return;
    }
    active = index;
  }
  Reply reply = apply_guarded(job, std::move(*message));
  if (reply) after_command(job.command, job.params.get(), job.recordable);
  if (job.doc_id) {
    const DocState* st = active_state();
    if (st && st->document()->id == *job.doc_id && previous && *previous < docs.size()) active = previous;
  }
  if (reply)
    end_job(std::move(job), JobOutcome{JobOutcome::Done{base::JsonValue(std::move(*reply))}});
  else if (reply.error().is<EngineError::Cancelled>())
    end_job(std::move(job), JobOutcome{JobOutcome::Cancelled{}});
  else
    end_job(std::move(job), JobOutcome{JobOutcome::Failed{reply.error().message()}});
}

void Session::end_job(Running job, JobOutcome outcome) {
  JobInfo info = job.info();
  std::visit(Overload{[&](const JobOutcome::Done& d) {
                        info.state = "done";
                        info.result = d.reply;
                        info.progress = 1.0f;
                      },
                      [&](const JobOutcome::Failed& f) {
                        info.state = "failed";
                        info.error = f.message;
                      },
                      [&](const JobOutcome::Cancelled&) { info.state = "cancelled"; }},
             outcome.value);
  job_table.recent.push_back(std::move(info));
  if (job_table.recent.size() > Jobs::kRecent)
    job_table.recent.erase(job_table.recent.begin(),
                           job_table.recent.begin() + static_cast<std::ptrdiff_t>(job_table.recent.size() - Jobs::kRecent));
  job_table.events.push_back(JobEvent{job.command, job.label, std::move(outcome), job.doc_id, job.id});
  // A worker may still be winding down (or, when cancelled, still at work):
  // its thread is released once it has ended.
  if (job.handle) job_table.handles.push_back(std::move(*job.handle));
}

Reply Session::wait_job(JobId id) {
  auto it = std::find_if(job_table.running.begin(), job_table.running.end(), [&](const Running& j) { return j.id == id; });
  if (it != job_table.running.end()) {
    Running job = std::move(*it);
    job_table.running.erase(it);
    std::optional<JobMessage> m = jobs::receive(*job.rx);
    JobMessage message = m ? std::move(*m) : stopped(job.label, false);
    finish_job(std::move(job), std::move(message));
  }
  for (auto r = job_table.recent.rbegin(); r != job_table.recent.rend(); ++r) {
    if (r->id != id) continue;
    if (r->state == "cancelled") return std::unexpected(EngineError::Cancelled{});
    if (r->state == "done") return r->result ? r->result->get() : json();
    return std::unexpected(failed(r->error ? *r->error : "the job failed"));
  }
  return std::unexpected(failed(fmt::format("no job {}", id)));
}

bool Session::cancel_job(JobId id) {
  auto it = std::find_if(job_table.running.begin(), job_table.running.end(), [&](const Running& j) { return j.id == id; });
  if (it == job_table.running.end()) return false;
  Running job = std::move(*it);
  job_table.running.erase(it);
  job.shared->cancelled.store(true);
  end_job(std::move(job), JobOutcome{JobOutcome::Cancelled{}});
  return true;
}

void Session::cancel_all_jobs() {
  std::vector<JobId> ids;
  for (const Running& j : job_table.running) ids.push_back(j.id);
  for (JobId id : ids) cancel_job(id);
}

std::vector<JobInfo> Session::jobs() const {
  std::vector<JobInfo> out;
  for (const Running& j : job_table.running) out.push_back(j.info());
  return out;
}

std::vector<JobInfo> Session::jobs_with_recent() const {
  std::vector<JobInfo> out = job_table.recent;
  for (const Running& j : job_table.running) out.push_back(j.info());
  return out;
}

std::optional<std::string> Session::job_conflict(std::string_view id, bool recordable) const {
  if (!recordable) return std::nullopt;
  static constexpr std::string_view kExact[] = {"file.new",         "file.close",         "file.closeAll",
                                                "edit.menus",       "edit.preferences",   "edit.colorSettings",
                                                "edit.keyboardShortcuts"};
  static constexpr std::string_view kPrefixes[] = {"jobs.", "view.",         "tools.",           "help.",
                                                   "window.", "brush.presets.", "gradient.presets."};
  for (std::string_view e : kExact)
    if (id == e) return std::nullopt;
  for (std::string_view p : kPrefixes)
    if (id.starts_with(p)) return std::nullopt;
  const DocState* st = active_state();
  if (!st) return std::nullopt;
  for (const Running& j : job_table.running)
    if (j.doc_id == st->document()->id)
      return fmt::format("\u201c{}\u201d is still running on this document; wait for it to finish or cancel it (Esc)",
                         j.label);
  return std::nullopt;
}

namespace jobs {

Reply list(Session& session, const json&) {
  json list = json::array();
  for (const JobInfo& i : session.jobs_with_recent()) {
    json o = {{"id", i.id},
              {"command", i.command},
              {"label", i.label},
              {"document", i.doc_id ? json(i.doc_id->value) : json(nullptr)},
              {"state", i.state},
              {"progress", static_cast<double>(i.progress)},
              {"message", i.message},
              {"elapsedMs", i.elapsed_ms}};
    if (i.result) o["result"] = i.result->get();
    if (i.error) o["error"] = *i.error;
    list.push_back(std::move(o));
  }
  return json{{"jobs", std::move(list)}};
}

Reply cancel(Session& session, const json& params) {
  const json* job = nullptr;
  if (params.is_object())
    if (auto it = params.find("job"); it != params.end() && !it->is_null()) job = &*it;
  if (!job) {
    const std::size_t n = session.job_table.running.size();
    session.cancel_all_jobs();
    return json{{"cancelled", n}};
  }
  const auto id = commands::non_negative(*job);
  if (!id) return std::unexpected(invalid_params("jobs.cancel", "`job` must be a job id"));
  if (!session.cancel_job(*id)) return std::unexpected(failed(fmt::format("no running job {}", *id)));
  return json{{"cancelled", 1}};
}

}  // namespace jobs
}  // namespace quorvantis::engine
