// The job display with real engine jobs: the runner with and without
// background jobs, the per-frame pump (waiters, status messages, notices,
// opens), cancelling by call and by Escape, the job in view and the report
// for automation.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_commands.h"
#include "app_harness.h"

namespace quorvantis::ui {
namespace {

using Json = nlohmann::json;
using namespace test_support;

// Frames until the engine has ended every running job (the gate open).
void pump_until_idle(AppHarness& h) {
  for (int i = 0; i < 5000 && !h.session().job_table.running.empty(); ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  h.frame();
}

engine::JobId start_job(AppHarness& h) {
  const auto r = jobs_ui::run(h.app(), "test.job", Json::object());
  EXPECT_TRUE(r.has_value());
  return r->get()["job"].get<engine::JobId>();
}

TEST(JobsRun, BackgroundJobsAreLeftRunningInlineOnesAwaited) {
  {
    AppHarness h(Services{}, true, test_session());
    h.session().add_document(small_document("A"), std::nullopt);
    h.app().state.status = "old";
    const auto r = jobs_ui::run(h.app(), "test.job", Json::object());
    ASSERT_TRUE(r.has_value());
    const engine::JobId job = r->get()["job"].get<engine::JobId>();
    EXPECT_EQ(r->get(), (Json{{"job", job}, {"pending", true}}));
    EXPECT_EQ(h.app().started_job, job);
    EXPECT_EQ(h.app().state.status, "");
    command_probe().gate->open();
    pump_until_idle(h);
  }
  {
    AppHarness h(Services{}, false, test_session());
    h.session().add_document(small_document("A"), std::nullopt);
    command_probe().gate->open();
    const auto r = jobs_ui::run(h.app(), "test.job", Json::object());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->get(), (Json{{"value", 7}})) << "no pending answer without background jobs";
    EXPECT_FALSE(h.app().started_job.has_value());
  }
}

TEST(JobsTick, WaitersGetTheirOwnRepliesAndOthersKeepTheirPlace) {
  AppHarness h(Services{}, true, test_session());
  h.session().add_document(small_document("A"), std::nullopt);
  h.settle();
  // Neither job is bound to the document, so both may run at once.
  command_probe().job_bound = false;
  const auto first_gate = command_probe().gate;
  const engine::JobId first = start_job(h);
  const auto second_gate = std::make_shared<Gate>();
  command_probe().gate = second_gate;
  const engine::JobId second = start_job(h);
  auto [a_tx, a_rx] = control::reply_channel();
  auto [b_tx, b_rx] = control::reply_channel();
  auto [c_tx, c_rx] = control::reply_channel();
  auto& waiters = h.app().job_waiters;
  waiters.emplace_back(first, a_tx);
  waiters.emplace_back(second, b_tx);
  waiters.emplace_back(first, c_tx);
  {
    // A waiter whose connection has gone is dropped without notice.
    auto [gone_tx, gone_rx] = control::reply_channel();
    waiters.emplace_back(first, gone_tx);
  }
  first_gate->open();
  std::optional<base::JsonValue> a;
  for (int i = 0; i < 5000 && !a; ++i) {
    h.frame();
    a = a_rx.try_take();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Json done{{"ok", true}, {"result", {{"value", 7}}}};
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->get(), done);
  EXPECT_EQ(c_rx.try_take().value().get(), done) << "each waiter its own copy";
  ASSERT_EQ(waiters.size(), 1u);
  EXPECT_EQ(waiters[0].first, second);
  EXPECT_FALSE(b_rx.try_take().has_value());
  jobs_ui::cancel(h.app(), second);
  h.frame();
  EXPECT_EQ(b_rx.try_take().value().get(), (Json{{"ok", false}, {"error", "cancelled"}}));
  EXPECT_TRUE(waiters.empty());
  second_gate->open();
}

TEST(JobsTick, EndsBecomeStatusMessagesAndFailuresNotices) {
  const struct {
    const char* what;
    const char* command;
    std::optional<std::string> fail;
    std::string status;
    bool error;
    std::size_t notices;
  } cases[] = {
      {"done", "test.job", std::nullopt, "Blur", false, 0},
      {"failed", "test.job", "the worker broke", "Blur: the worker broke", true, 1},
      {"brushes without a count", "brush.presets.importAbr", std::nullopt, "Imported 0 brushes from ", false, 0},
  };
  for (const auto& c : cases) {
    AppHarness h(Services{}, true, test_session());
    h.session().add_document(small_document("A"), std::nullopt);
    h.settle();
    command_probe().job_fail = c.fail;
    ASSERT_TRUE(jobs_ui::run(h.app(), c.command, Json::object()).has_value());
    h.app().state.status = "an earlier error";
    h.app().state.status_error = true;
    const FrameOutput running = h.frame();
    EXPECT_LE(running.repaint_delay, 0.016) << "progress keeps moving";
    command_probe().gate->open();
    pump_until_idle(h);
    EXPECT_EQ(h.app().state.status, c.status) << c.what;
    EXPECT_EQ(h.app().state.status_error, c.error) << c.what;
    ASSERT_EQ(h.app().state.notices.size(), c.notices) << c.what;
    if (c.notices) {
      EXPECT_TRUE(h.app().state.notices[0].error);
      EXPECT_EQ(h.app().state.notices[0].title, c.status);
    }
  }
}

TEST(JobsCancel, CancelledJobsSayWhatWasCancelledAndPostNothing) {
  AppHarness h(Services{}, true, test_session());
  h.session().add_document(small_document("A"), std::nullopt);
  h.settle();
  const engine::JobId job = start_job(h);
  h.app().state.status = "unchanged";
  jobs_ui::cancel(h.app(), job + 100);
  EXPECT_EQ(h.app().state.status, "unchanged") << "no such job: nothing changes";
  jobs_ui::cancel(h.app(), job);
  EXPECT_EQ(h.app().state.status, "Cancelled Blur");
  h.app().state.status = "";
  h.frame();
  EXPECT_EQ(h.app().state.status, "Cancelled Blur") << "and again from the job's end";
  EXPECT_FALSE(h.app().state.status_error);
  EXPECT_TRUE(h.app().state.notices.empty());
  command_probe().gate->open();
}

TEST(JobsCancel, EscapeCancelsTheJobInViewUnlessCommandOrControlIsHeld) {
  const struct {
    const char* what;
    Modifiers mods;
    bool cancels;
  } cases[] = {
      {"Escape", {}, true},
      {"Shift+Escape", Modifiers::SHIFT(), true},
      {"Option+Escape", Modifiers::ALT(), true},
      {"Control+Escape", Modifiers::CTRL(), false},
      {"Command+Escape", Modifiers::COMMAND(), false},
  };
  for (const auto& c : cases) {
    AppHarness h(Services{}, true, test_session());
    h.session().add_document(small_document("A"), std::nullopt);
    h.settle();
    start_job(h);
    h.shell().key(Key::Escape, c.mods);
    h.frame();
    EXPECT_EQ(h.session().job_table.running.empty(), c.cancels) << c.what;
    command_probe().gate->open();
    pump_until_idle(h);
  }
}

TEST(JobsView, FocusedOpenThenActiveDocumentThenNewest) {
  AppHarness h(Services{}, true, test_session());
  h.session().add_document(small_document("A"), std::nullopt);
  h.session().add_document(small_document("B"), std::nullopt);
  command_probe().job_bound = true;
  h.session().active = 0;
  const engine::JobId on_a = start_job(h);
  h.session().active = 1;
  command_probe().job_bound = false;
  const engine::JobId unbound = start_job(h);
  EXPECT_EQ(jobs_ui::job_in_view(h.app())->id, unbound) << "nothing on B: the newest job";
  h.session().active = 0;
  EXPECT_EQ(jobs_ui::job_in_view(h.app())->id, on_a) << "the job on the active document";
  h.app().focus = unbound;
  EXPECT_EQ(jobs_ui::job_in_view(h.app())->id, unbound) << "the focused job";

  const Json report = jobs_ui::inspect(h.app());
  ASSERT_EQ(report["running"].size(), 2u);
  EXPECT_EQ(report["running"][0]["id"], on_a);
  EXPECT_EQ(report["running"][0]["document"], h.session().docs[0].document()->id.value);
  EXPECT_EQ(report["running"][1]["document"], nullptr);
  EXPECT_EQ(report["running"][0]["label"], "Blur");
  EXPECT_EQ(report["focus"], unbound);
  EXPECT_EQ(report["background"], true);
  command_probe().gate->open();
  pump_until_idle(h);
}

TEST(JobsOpen, FocusMovesToTheNewestRemainingOpen) {
  AppHarness h;
  h.app().opening = {jobs_ui::OpenTab{std::nullopt, "a.png", std::nullopt, 11},
                     jobs_ui::OpenTab{std::nullopt, "b.png", std::nullopt, 12}};
  h.app().focus = 10;  // its open has ended
  jobs_ui::tick(h.app(), h.ctx());
  EXPECT_EQ(h.app().focus, 12u);
  h.app().opening.clear();
  jobs_ui::tick(h.app(), h.ctx());
  EXPECT_FALSE(h.app().focus.has_value());
  const Json report = jobs_ui::inspect(h.app());
  EXPECT_EQ(report["focus"], nullptr);
  EXPECT_EQ(report["open"], Json::array());
}

TEST(JobsOpen, EndedOpenJobsCompleteTheirTabs) {
  TempDir dir;
  const std::string good = dir.write("good.png", png_bytes(5, 5, 1, 2, 3));
  AppHarness h(importing_services(), true);
  h.session().add_document(small_document("A"), std::nullopt);
  h.session().add_document(small_document("B"), std::nullopt);
  h.settle();
  const auto start = [&](const std::string& name, const std::string& path, std::optional<std::uint64_t> place) {
    auto started = h.session().start_open(name, engine::OpenSource::file(path));
    EXPECT_TRUE(started.has_value());
    h.app().opening.push_back(jobs_ui::OpenTab{place, name, path, *started->job()});
  };
  start("good.png", good, 0);
  start("gone.png", (dir.path() / "gone.png").string(), std::nullopt);
  const Json report = jobs_ui::inspect(h.app());
  ASSERT_EQ(report["open"].size(), 2u);
  EXPECT_EQ(report["open"][0]["path"], good);
  pump_until_idle(h);
  EXPECT_TRUE(h.app().opening.empty());
  ASSERT_EQ(h.session().docs.size(), 3u);
  EXPECT_EQ(h.session().docs[0].document()->name, "good.png") << "moved to its tab position";
  EXPECT_EQ(h.session().active, 0u);
  EXPECT_EQ(h.app().state.recent_files, std::vector<std::string>{good});
  ASSERT_EQ(h.app().state.notices.size(), 1u);
  EXPECT_TRUE(h.app().state.notices[0].title.starts_with("Couldn't open gone.png: ")) << h.app().state.notices[0].title;
  EXPECT_EQ(jobs_ui::finish_open(h.app(), "x", std::nullopt, Json{{"warnings", Json::array()}}, std::nullopt).error(),
            "the open job returned no document");
}

// An idle window learns of a finished open from the shell's wake-up, not
// at its next timed frame: the first frame after the wake-up opens it.
TEST(JobsOpen, AFinishedOpenWakesTheWindow) {
  TempDir dir;
  const std::string path = dir.write("wake.png", png_bytes(5, 5, 1, 2, 3));
  AppHarness h(importing_services(), true);
  h.settle();
  std::promise<void> woken;
  std::atomic<bool> once{false};
  h.ctx().set_repaint_callback([&] {
    if (!h.app().opening.empty() && !once.exchange(true)) woken.set_value();
  });
  ASSERT_TRUE(h.app().open_path(path));
  ASSERT_EQ(h.app().opening.size(), 1u);
  auto future = woken.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  h.ctx().set_repaint_callback(nullptr);
  h.frame();
  EXPECT_TRUE(h.app().opening.empty());
  EXPECT_EQ(h.session().docs.size(), 1u);
}

}  // namespace
}  // namespace quorvantis::ui

namespace quorvantis::ui {
namespace {

bool shows_text(const FrameOutput& out, std::string_view text) {
  for (const Shape& s : out.shapes)
    if (const auto* t = std::get_if<TextShape>(&s.value); t && t->galley->text == text) return true;
  return false;
}

TEST(JobsViews, TheDialogWaitsAQuarterSecondTheStripShowsAtOnce) {
  AppHarness h(Services{}, true, test_session());
  h.session().add_document(small_document("A"), std::nullopt);
  h.settle();
  start_job(h);
  FrameOutput first = h.frame();
  EXPECT_FALSE(shows_text(first, "Esc to cancel")) << "short jobs never flash a dialog";
  EXPECT_TRUE(shows_text(first, "Blur")) << "the status bar's strip names the job";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  FrameOutput later = h.frame();
  EXPECT_TRUE(shows_text(later, "Esc to cancel"));
  EXPECT_TRUE(shows_text(later, "working")) << "the job's own message";
  EXPECT_TRUE(shows_text(later, "25%"));
  h.shell().key(Key::Escape);
  h.frame();
  pump_until_idle(h);
  EXPECT_EQ(h.app().state.status, "Cancelled Blur");
  EXPECT_FALSE(shows_text(h.frame(), "Esc to cancel"));
}

}  // namespace
}  // namespace quorvantis::ui
