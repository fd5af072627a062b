// Background jobs: inline and background runs, progress, cancellation,
// polling, waiting, the list of recent jobs and the job commands.

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine_fixtures.h"
#include "quorvantis/base/log.h"

namespace qv_engine {
namespace {

std::string error_text(const Reply& r) { return r ? "ok" : r.error().message(); }
std::string error_text(const std::expected<Dispatched, EngineError>& r) { return r ? "ok" : r.error().message(); }

TEST(JobCtx, ProgressOnlyRises) {
  JobCtx ctx;
  const struct {
    float fraction;
    const char* message;
    float progress;
    const char* status;
  } steps[] = {
      {0.5f, "Reading", 0.5f, "Reading"},
      {0.3f, "Decoding", 0.5f, "Decoding"},
      {std::nanf(""), "", 0.5f, "Decoding"},
      {0.7f, "", 0.7f, "Decoding"},
      {-INFINITY, "x", 0.7f, "x"},
      {2.0f, "", 1.0f, "x"},
  };
  for (const auto& s : steps) {
    ctx.progress(s.fraction, s.message);
    EXPECT_EQ(ctx.fraction(), s.progress);
    EXPECT_EQ(ctx.message(), s.status);
  }

  JobCtx fresh;
  fresh.progress(-0.0f, "");
  fresh.progress(0.1f, "");
  EXPECT_EQ(fresh.fraction(), 0.1f);  // -0.0 never blocks a later rise

  JobCtx staged;
  JobStage stage(staged, 0.2f, 0.6f);
  const raster::interrupt::Hooks hooks = stage.hooks();
  hooks.progress(0.5f);
  EXPECT_FLOAT_EQ(staged.fraction(), 0.4f);
  hooks.progress(0.25f);
  EXPECT_FLOAT_EQ(staged.fraction(), 0.4f);
  EXPECT_FALSE(hooks.cancelled());
  staged.shared()->cancelled = true;
  EXPECT_TRUE(hooks.cancelled());
}

TEST(Jobs, InlineOutsideAnInteractiveDispatch) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  auto gate = std::make_shared<Gate>();
  gate->open();
  probe_starts_job(gate);
  auto r = s.dispatch("test.cmd", json{{"a", 1}}, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reply()->get(), json::parse(R"({"value":7})"));
  EXPECT_TRUE(s.job_table.running.empty());
  EXPECT_EQ(s.job_table.next_id, 0u);
  ASSERT_EQ(s.journal.size(), 1u);
  EXPECT_EQ(s.execute("test.cmd", json()).value(), json::parse(R"({"value":7})"));
}

TEST(Jobs, BackgroundJobAppliedByWait) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  auto gate = std::make_shared<Gate>();
  probe_starts_job(gate);
  auto r = s.dispatch("test.cmd", json{{"a", 1}}, true);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->job(), 1u);
  EXPECT_TRUE(s.journal.empty());  // until the result is applied
  EXPECT_FALSE(s.job_table.background);

  ASSERT_EQ(s.jobs().size(), 1u);
  const JobInfo running = s.jobs()[0];
  EXPECT_EQ(running.command, "test.cmd");
  EXPECT_EQ(running.label, "Blur");
  EXPECT_EQ(running.state, "running");
  EXPECT_EQ(running.doc_id, s.active_state()->document()->id);

  gate->open();
  EXPECT_EQ(s.wait_job(1).value(), json::parse(R"({"value":7})"));
  EXPECT_TRUE(s.job_table.running.empty());
  ASSERT_EQ(s.journal.size(), 1u);
  EXPECT_EQ(s.journal[0].params.get(), json::parse(R"({"a":1})"));
  ASSERT_EQ(s.job_table.recent.size(), 1u);
  EXPECT_EQ(s.job_table.recent[0].state, "done");
  EXPECT_EQ(s.job_table.recent[0].progress, 1.0f);
  // Still answered from the recent list; an unknown id is not.
  EXPECT_EQ(s.wait_job(1).value(), json::parse(R"({"value":7})"));
  EXPECT_EQ(error_text(s.wait_job(9)), "no job 9");
  const auto events = s.poll_jobs();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, 1u);
  EXPECT_TRUE(std::holds_alternative<JobOutcome::Done>(events[0].outcome.value));
}

TEST(Jobs, PollAppliesFinishedJobs) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  s.add_document(document(1), std::nullopt);
  auto gate = std::make_shared<Gate>();
  std::optional<std::size_t> applied_on;
  probe().run = [&](Session& session, const json&) -> Reply {
    return jobs::run(
        session, "Blur", true,
        [gate](JobCtx&) -> std::expected<int, EngineError> {
          gate->wait();
          return 3;
        },
        [&](Session& on, int v) -> Reply {
          applied_on = on.active;
          return json(v);
        });
  };
  ASSERT_TRUE(s.dispatch("test.cmd", json(), true));
  s.active = 0;
  EXPECT_TRUE(s.poll_jobs().empty());
  gate->open();
  const auto events = poll_until(s, 1);
  EXPECT_EQ(events[0].command, "test.cmd");
  // The completion ran with the job's document active, which then handed back.
  EXPECT_EQ(applied_on, 1u);
  EXPECT_EQ(s.active, 0u);
  EXPECT_EQ(s.job_table.recent.back().result->get(), json(3));
  EXPECT_EQ(s.journal.size(), 1u);
}

TEST(Jobs, CancelAndIds) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  auto gate = std::make_shared<Gate>();
  auto arrived = std::make_shared<Gate>();
  probe_starts_job(gate, "Blur", true, 7, arrived);
  ASSERT_EQ(s.dispatch("test.cmd", json(), true)->job(), 1u);
  arrived->wait();
  EXPECT_FALSE(s.cancel_job(5));
  EXPECT_TRUE(s.cancel_job(1));
  EXPECT_TRUE(s.job_table.running.empty());
  ASSERT_EQ(s.job_table.recent.size(), 1u);
  EXPECT_EQ(s.job_table.recent[0].state, "cancelled");
  EXPECT_EQ(s.job_table.recent[0].progress, 0.25f);  // kept, never set to 1
  EXPECT_EQ(error_text(s.wait_job(1)), "cancelled");
  ASSERT_EQ(s.dispatch("test.cmd", json(), true)->job(), 2u);
  gate->open();
  EXPECT_TRUE(s.wait_job(2));
  EXPECT_TRUE(s.journal.size() == 1u);  // the cancelled job was never applied
}

TEST(Jobs, ResultsForAChangedOrClosedDocumentAreDropped) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  const doc::LayerId layer = ids(*s.active_state()->document())[0];
  ASSERT_TRUE(paint(s, layer, 0, 0.5f));
  auto gate = std::make_shared<Gate>();
  probe_starts_job(gate);
  ASSERT_TRUE(s.dispatch("test.cmd", json(), true));
  EXPECT_FALSE(s.undo());  // a job works on the document
  EXPECT_EQ(s.active_state()->history.undo_states.size(), 1u);
  ASSERT_TRUE(paint(s, layer, 0, 1.0f));
  gate->open();
  EXPECT_EQ(error_text(s.wait_job(1)), "`Blur`: the document changed while it ran; the result was discarded");
  EXPECT_TRUE(s.journal.empty());

  // Selecting a layer leaves the document as it was.
  auto gate2 = std::make_shared<Gate>();
  probe_starts_job(gate2, "Sharpen");
  ASSERT_EQ(s.dispatch("test.cmd", json(), true)->job(), 2u);
  ASSERT_TRUE(s.select_layer(layer));
  gate2->open();
  EXPECT_TRUE(s.wait_job(2));

  auto gate3 = std::make_shared<Gate>();
  probe_starts_job(gate3, "Smudge");
  ASSERT_EQ(s.dispatch("test.cmd", json(), true)->job(), 3u);
  ASSERT_TRUE(s.close(0));
  EXPECT_EQ(s.job_table.recent.back().state, "cancelled");
  gate3->open();
  const auto events = s.poll_jobs();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].id, 3u);
  EXPECT_TRUE(std::holds_alternative<JobOutcome::Cancelled>(events[2].outcome.value));
}

TEST(Jobs, WorkerThatThrowsStoppedUnexpectedly) {
  base::log::testing::Capture log;
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  probe().run = [](Session& session, const json&) -> Reply {
    return jobs::run(
        session, "Boom", true, [](JobCtx&) -> std::expected<int, EngineError> { throw std::runtime_error("x"); },
        [](Session&, int) -> Reply { return json(nullptr); });
  };
  ASSERT_EQ(s.dispatch("test.cmd", json(), true)->job(), 1u);
  ASSERT_EQ(s.dispatch("test.query", json(), true)->job(), 2u);
  EXPECT_EQ(error_text(s.wait_job(2)), "`Boom` stopped unexpectedly");
  const auto events = poll_until(s, 2);
  ASSERT_EQ(events[1].id, 1u);
  const auto* failure = std::get_if<JobOutcome::Failed>(&events[1].outcome.value);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->message, "`Boom` stopped unexpectedly; the document is unchanged");
  EXPECT_EQ(s.active_state()->revision, 1u);
  // Both commands ran the throwing work; each worker logged what it threw.
  EXPECT_EQ(log.records().size(), 2u);
  for (const char* job : {"`Boom` (quorvantis-job-1) stopped unexpectedly: x",
                          "`Boom` (quorvantis-job-2) stopped unexpectedly: x"})
    EXPECT_TRUE(log.contains(base::log::Level::Error, "quorvantis_engine::jobs", job)) << job;
}

// Workers still at work when the session ends are cancelled and waited for,
// never left running on their own.
TEST(Jobs, EndingTheSessionCancelsAndJoinsItsWorkers) {
  auto stopped = std::make_shared<std::atomic<int>>(0);
  {
    Session s = test_session();
    probe().run = [stopped](Session& session, const json&) -> Reply {
      return jobs::run(
          session, "Spin", false,
          [stopped](JobCtx& ctx) -> std::expected<int, EngineError> {
            while (!ctx.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++*stopped;
            return std::unexpected(EngineError::Cancelled{});
          },
          [](Session&, int) -> Reply { return json(nullptr); });
    };
    ASSERT_EQ(s.dispatch("test.query", json(), true)->job(), 1u);
    ASSERT_EQ(s.dispatch("test.query", json(), true)->job(), 2u);
    ASSERT_TRUE(s.cancel_job(2));  // its thread is kept until it ends
  }
  EXPECT_EQ(stopped->load(), 2);
  std::size_t workers = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    workers += name.starts_with("quorvantis-job");
  }
  EXPECT_EQ(workers, 0u);
}

TEST(Jobs, RecentListKeepsTheNewestSixteen) {
  Session s = test_session();
  auto gate = std::make_shared<Gate>();
  gate->open();
  probe_starts_job(gate, "Quick", false);
  for (JobId id = 1; id <= 20; ++id) ASSERT_TRUE(s.wait_job(*s.dispatch("test.query", json(), true)->job()));
  auto blocked = std::make_shared<Gate>();
  auto arrived = std::make_shared<Gate>();
  probe_starts_job(blocked, "Slow", false, 7, arrived);
  ASSERT_EQ(s.dispatch("test.query", json(), true)->job(), 21u);
  arrived->wait();

  const auto all = s.jobs_with_recent();
  ASSERT_EQ(all.size(), 17u);
  EXPECT_EQ(all.front().id, 5u);
  EXPECT_EQ(all[15].id, 20u);
  EXPECT_EQ(all.back().id, 21u);
  EXPECT_EQ(all.back().state, "running");

  const json listed = jobs::list(s, json()).value();
  ASSERT_EQ(listed["jobs"].size(), 17u);
  const json& done = listed["jobs"][0];
  EXPECT_EQ(done["state"], "done");
  EXPECT_EQ(done["result"], json::parse(R"({"value":7})"));
  EXPECT_EQ(done["document"], json(nullptr));
  EXPECT_EQ(done["progress"], 1.0);
  EXPECT_FALSE(done.contains("error"));
  const json& slow = listed["jobs"][16];
  EXPECT_EQ(slow["label"], "Slow");
  EXPECT_EQ(slow["message"], "working");
  EXPECT_EQ(slow["progress"], 0.25);
  EXPECT_FALSE(slow.contains("result"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : slow.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"command", "document", "elapsedMs", "id", "label", "message", "progress",
                                            "state"}));
  blocked->open();
  s.cancel_all_jobs();
}

TEST(Jobs, CancelCommand) {
  Session s = test_session();
  auto gate = std::make_shared<Gate>();
  probe_starts_job(gate, "Slow", false);
  ASSERT_TRUE(s.dispatch("test.query", json(), true));
  ASSERT_TRUE(s.dispatch("test.query", json(), true));
  const struct {
    json params;
    const char* outcome;
  } cases[] = {
      {json{{"job", "x"}}, "invalid parameters for `jobs.cancel`: `job` must be a job id"},
      {json{{"job", -1}}, "invalid parameters for `jobs.cancel`: `job` must be a job id"},
      {json{{"job", 99}}, "no running job 99"},
      {json{{"job", 1}}, R"({"cancelled":1})"},
      {json{{"job", nullptr}}, R"({"cancelled":1})"},
      {json(), R"({"cancelled":0})"},
  };
  for (const auto& c : cases) {
    auto r = s.dispatch("jobs.cancel", c.params, false);
    EXPECT_EQ(r ? r->reply()->get().dump() : r.error().message(), c.outcome) << c.params.dump();
  }
  gate->open();
}

TEST(Jobs, SecondJobAndFailingHandler) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  auto gate = std::make_shared<Gate>();
  auto worker = [gate](JobCtx&) -> std::expected<int, EngineError> {
    gate->wait();
    return 1;
  };
  auto apply = [](Session&, int) -> Reply { return json(nullptr); };
  probe().run = [&](Session& session, const json&) -> Reply {
    auto first = jobs::run(session, "A", true, worker, apply);
    EXPECT_TRUE(first);
    return jobs::run(session, "B", true, worker, apply);
  };
  EXPECT_EQ(error_text(s.dispatch("test.cmd", json(), true)),
            "`B` started a second background job in one command");
  // The job the failing handler started was cancelled and released.
  EXPECT_TRUE(s.job_table.running.empty());
  EXPECT_FALSE(s.job_table.pending);
  EXPECT_EQ(s.job_table.next_id, 1u);

  probe().run = [&](Session& session, const json&) -> Reply {
    EXPECT_TRUE(jobs::run(session, "C", true, worker, apply));
    return std::unexpected(failed("changed my mind"));
  };
  EXPECT_EQ(error_text(s.dispatch("test.cmd", json(), true)),
            "changed my mind");
  EXPECT_TRUE(s.job_table.running.empty());
  gate->open();
}

TEST(Jobs, WorkerThreadName) {
  EXPECT_EQ(jobs::thread_name(12), "quorvantis-job-12");
  EXPECT_EQ(jobs::os_thread_name("quorvantis-job-12"), "quorvantis-job-");
  EXPECT_EQ(jobs::os_thread_name("short"), "short");
#if defined(__linux__)
  Session s = test_session();
  probe().run = [](Session& session, const json&) -> Reply {
    return jobs::run(
        session, "Name", false,
        [](JobCtx&) -> std::expected<std::string, EngineError> {
          char name[32] = {};
          pthread_getname_np(pthread_self(), name, sizeof name);
          return std::string(name);
        },
        [](Session&, std::string n) -> Reply { return json(n); });
  };
  ASSERT_TRUE(s.dispatch("test.query", json(), true));
  EXPECT_EQ(s.wait_job(1).value(), json("quorvantis-job-"));
#endif
}

}  // namespace
}  // namespace qv_engine
