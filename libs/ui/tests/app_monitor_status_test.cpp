// Monitor-profile status with a fake display reader and clock: readings,
// re-reads on regained focus at most every 30 seconds, forced re-reads and
// the notices about unusable display profiles.

#include <gtest/gtest.h>

#include "app_harness.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/ui/app/monitor_status.h"

namespace quorvantis::ui::monitor_test {
namespace {

using namespace monitor_status;
using test_support::AppHarness;

// Hands out readings whose answers the test gives later.
struct FakeReader {
  std::vector<std::promise<Reading>> promises;
  Reader reader() {
    return [this]() -> std::optional<std::future<Reading>> {
      promises.emplace_back();
      return promises.back().get_future();
    };
  }
};

// A display with the built-in sRGB profile's bytes, or with none.
Display display(std::uint32_t id, std::string name, bool profile) {
  Display d{std::move(name), std::nullopt, {0, 0, 1920, 1080}, nullptr, id};
  if (profile) d.icc = cms::builtin::profile(cms::builtin::Builtin::Srgb)->to_bytes();
  return d;
}

std::vector<std::string> titles(const QuorvantisApp& app) {
  std::vector<std::string> out;
  for (const auto& n : app.state.notices) out.push_back(n.title);
  return out;
}

// The application object with the fake reader installed.
class MonitorReads : public ::testing::Test {
 protected:
  MonitorReads() { app.monitor.reader = fake.reader(); }
  AppHarness h;
  FakeReader fake;
  QuorvantisApp& app = h.app();
};

TEST_F(MonitorReads, RegainedFocusRereadsAtMostEvery30Seconds) {
  // Focused at start: no re-read.
  step(app, 0.0, true, false);
  EXPECT_TRUE(fake.promises.empty());
  step(app, 1.0, false, false);
  step(app, 2.0, true, false);
  ASSERT_EQ(fake.promises.size(), 1u) << "focus regained";
  // Nothing yet: polled again in 250 ms.
  EXPECT_EQ(step(app, 2.1, true, false).after, kPollSeconds);
  fake.promises[0].set_value(Reading{std::vector{display(1, "A", true)}});
  EXPECT_TRUE(step(app, 2.2, true, false).now);
  EXPECT_EQ(app.session.color.detection.state, Detection::Found);

  step(app, 10.0, false, false);
  const Wake wait = step(app, 12.0, true, false);
  EXPECT_EQ(fake.promises.size(), 1u) << "within 30 seconds";
  ASSERT_TRUE(wait.after);
  EXPECT_DOUBLE_EQ(*wait.after, 20.0);
  step(app, 31.9, true, false);
  EXPECT_EQ(fake.promises.size(), 1u);
  step(app, 32.0, true, false);
  EXPECT_EQ(fake.promises.size(), 2u) << "the request waited for the 30 seconds";
}

TEST_F(MonitorReads, ForcedRereadsIgnoreTheLimitButNotAPendingReading) {
  app.monitor.reread_forced = true;
  step(app, 0.0, true, false);
  app.monitor.reread_forced = true;
  step(app, 1.0, true, false);
  EXPECT_EQ(fake.promises.size(), 1u) << "the first reading is still pending";
  fake.promises[0].set_value(Reading{std::vector{display(1, "A", true)}});
  step(app, 2.0, true, false);
  EXPECT_EQ(fake.promises.size(), 2u) << "the flag stayed set";
}

TEST_F(MonitorReads, AReaderThatStopsCountsAsAnError) {
  app.monitor.reread_forced = true;
  step(app, 0.0, true, false);
  fake.promises.clear();  // the sending end goes without an answer
  step(app, 1.0, true, false);
  EXPECT_EQ(app.session.color.detection.state, Detection::Failed);
  EXPECT_EQ(app.session.color.detection.reason, "the display profile reader stopped without an answer");
  ASSERT_EQ(app.state.notices.size(), 1u);
  EXPECT_EQ(app.state.notices[0].lines,
            (std::vector<std::string>{"the display profile reader stopped without an answer",
                                      "The canvas is shown as sRGB. Choose a monitor profile in Edit › Color Settings."}));
}

TEST(MonitorStatus, NoticesOncePerDisplayAndReason) {
  AppHarness h;
  QuorvantisApp& app = h.app();
  const Reading two{std::vector{display(1, "Studio", false), display(2, "Side", true)}};
  apply(app, two);
  apply(app, two);
  EXPECT_EQ(titles(app), std::vector<std::string>{"Display profile not used"});
  EXPECT_EQ(app.state.notices[0].lines,
            (std::vector<std::string>{"Studio has no ICC profile",
                                      "The canvas on Studio is shown as sRGB. Choose a monitor profile in Edit › Color Settings."}));
  apply(app, Reading(std::unexpected(std::string("gone"))));
  EXPECT_EQ(app.session.color.detection.state, Detection::Retained);
  EXPECT_EQ(app.state.notices.size(), 1u) << "the kept list was already reported";
}

}  // namespace
}  // namespace quorvantis::ui::monitor_test
