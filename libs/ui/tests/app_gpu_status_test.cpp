// GPU status: the deferred start-up action, the fallback to the CPU path
// after a device fault, and the fallback window's choices.

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "quorvantis/base/log.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/gpu/recording.h"
#include "quorvantis/ui/access.h"
#include "quorvantis/ui/app/gpu_status.h"
#include "quorvantis/ui/app/notices.h"

namespace quorvantis::ui {
namespace {

using test_support::AppHarness;
using gpu_canvas::Fault;

TEST(GpuStatus, StartupActionWaitsForTheFirstFramesAndTheCanvas) {
  const struct {
    std::uint64_t frame;
    bool documents, refreshed, gpu, due;
  } cases[] = {
      {2, false, false, false, false}, {3, false, false, false, true},  {3, true, false, false, true},
      {3, true, false, true, false},   {3, true, true, true, true},     {119, true, false, true, false},
      {120, true, false, true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gpu_status::startup_action_due(c.frame, c.documents, c.refreshed, c.gpu), c.due)
        << c.frame << " docs " << c.documents << " refreshed " << c.refreshed << " gpu " << c.gpu;
}

TEST(GpuStatus, StartupActionRunsOnceOnTheThirdFrame) {
  AppHarness h;
  std::vector<std::uint64_t> ran;
  h.app().startup_action = [&](QuorvantisApp& app) { ran.push_back(app.frame_counter); };
  for (int i = 0; i < 5; ++i) h.frame();
  EXPECT_EQ(ran, std::vector<std::uint64_t>{3});
}

TEST(GpuStatus, AFaultMovesTheSessionToTheCpuOnce) {
  const struct {
    Fault fault;
    std::string text;
    std::string status;
  } cases[] = {
      {{Fault::Kind::Lost, ""}, "GPU device lost", "GPU device was lost; using the CPU renderer."},
      {{Fault::Kind::Lost, "reset"}, "GPU device lost: reset", "GPU device was lost; using the CPU renderer."},
      {{Fault::Kind::Error, "oom"}, "GPU error: oom", "GPU error; using the CPU renderer."},
  };
  for (const auto& c : cases) {
    AppHarness h;
    h.app().gpu_canvas.emplace();
    h.app().perf.gpu.canvas = "gpu";
    const auto health = h.app().gpu_canvas->health;
    h.frame();
    EXPECT_TRUE(h.app().gpu_canvas) << "no fault yet";
    health->mark(c.fault);
    health->mark({Fault::Kind::Error, "second"});
    h.frame();
    EXPECT_FALSE(h.app().gpu_canvas) << c.text;
    EXPECT_EQ(h.app().perf.gpu.canvas, "cpu");
    EXPECT_EQ(h.app().perf.gpu.lost, c.text);
    EXPECT_EQ(h.app().perf.gpu_fallback, c.text);
    EXPECT_EQ(h.app().gpu_fallback_reason, c.text);
    EXPECT_EQ(h.app().state.status, c.status);
    EXPECT_TRUE(h.app().state.status_error);
    // Without a canvas there is nothing left to fall back from.
    h.app().gpu_fallback_reason.reset();
    gpu_status::fall_back(h.app(), {Fault::Kind::Error, "later"});
    EXPECT_FALSE(h.app().gpu_fallback_reason);
  }
}

TEST(GpuStatus, OnTheCpuCanvasTheWindowsDeviceIsWatchedAndOnlyLogs) {
  std::vector<std::string> errors;
  auto old = base::log::set_sink([&](const base::log::Record& r) {
    if (r.level == base::log::Level::Error && r.target == "quorvantis_gpu::health") errors.emplace_back(r.message);
  });
  {
    AppHarness h;
    auto device = gpu::recording::create();
    gpu_status::watch_window_device(h.app(), device);
    EXPECT_EQ(h.app().window_device, device) << "kept for the session";
    device->inject_error({gpu::ErrorFilter::Internal, "driver fault"});
    gpu::CommandEncoder encoder("work");
    device->queue().submit({encoder.finish()});
    ASSERT_EQ(errors.size(), 1u) << "an uncaptured error is logged, not fatal";
    EXPECT_NE(errors[0].find("driver fault"), std::string::npos);
    // The check polls the device, so a reset reaches the log; the session
    // stays on the CPU canvas without a fallback of its own.
    device->lose(gpu::DeviceLostReason::Unknown, "");
    h.frame();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("lost by the driver"), std::string::npos);
    EXPECT_FALSE(h.app().gpu_fallback_reason);
    EXPECT_FALSE(h.app().gpu_canvas);
  }
  base::log::set_sink(old);
}

// Clicks the fallback window's button and returns the preferences written
// from then on (the first frames save the dock's state).
struct Choice {
  std::vector<std::string> writes;
  std::optional<std::string> reason;
  std::vector<std::string> notices;
};
Choice choose(const std::string& button, bool write_fails) {
  Services services;
  auto writes = std::make_shared<std::vector<std::string>>();
  services.write_prefs = [writes, write_fails](std::string_view text) -> TextResult {
    if (write_fails) return std::unexpected(std::string("disk full"));
    writes->emplace_back(text);
    return {};
  };
  AppHarness h(std::move(services));
  h.settle();
  h.frame();
  writes->clear();
  h.app().gpu_canvas.emplace();
  h.app().gpu_canvas->health->mark({Fault::Kind::Error, "oom"});
  h.frame();
  const FrameOutput out = h.frame();
  std::optional<Rect> rect;
  for (const AccessNode& n : out.access)
    if (n.role == AccessRole::Button && n.label == button) rect = n.rect;
  EXPECT_TRUE(rect) << button;
  if (rect) h.shell().click(rect->center());
  h.frame();
  Choice c{*writes, h.app().gpu_fallback_reason, {}};
  for (const auto& n : h.app().state.notices) c.notices.push_back(n.title);
  return c;
}

TEST(GpuStatus, FallbackWindowStoresTheNextLaunchsRenderer) {
  const struct {
    std::string button;
    std::string mode;
    bool use_gpu;
    std::vector<std::string> notices;
  } cases[] = {
      {"Keep Using CPU", "cpu", false, {}},
      {"Retry GPU", "gpu", true, {"GPU retry scheduled"}},
  };
  for (const auto& c : cases) {
    const Choice got = choose(c.button, false);
    ASSERT_EQ(got.writes.size(), 1u) << c.button;
    const auto perf = nlohmann::json::parse(got.writes.back())["performance"];
    EXPECT_EQ(perf["renderingMode"], c.mode) << c.button;
    EXPECT_EQ(perf["useGpu"], c.use_gpu) << c.button;
    EXPECT_EQ(perf["gpuBackend"], "auto") << c.button;
    EXPECT_FALSE(got.reason) << "the window closes";
    EXPECT_EQ(got.notices, c.notices) << c.button;
  }
}

TEST(GpuStatus, AFailedWriteKeepsTheWindowAndReportsTheError) {
  const Choice got = choose("Keep Using CPU", true);
  EXPECT_TRUE(got.writes.empty());
  EXPECT_EQ(got.reason, "GPU error: oom");
  EXPECT_EQ(got.notices, std::vector<std::string>{"disk full"});
}

TEST(GpuStatus, RenderPrefsRefuseUnknownKeysAndValues) {
  AppHarness h;
  const struct {
    std::string params;
    bool ok;
  } cases[] = {
      {R"({"values":{"performance.renderingMode":"cpu","performance.useGpu":false}})", true},
      {R"({"path":"performance.gpuBackend","value":"gl"})", true},
      {R"({"path":"performance.gpuBackend","value":"GL"})", false},
      {R"({"values":{"performance.renderingMode":"fast"}})", false},
      {R"({"values":{"performance.other":1}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gpu_status::set_render_prefs(h.app(), nlohmann::json::parse(c.params)).has_value(), c.ok) << c.params;
  const auto& perf = h.app().session.prefs.performance;
  EXPECT_EQ(perf.rendering_mode, engine::prefs::RenderingMode::Cpu);
  EXPECT_FALSE(perf.use_gpu);
  EXPECT_EQ(perf.gpu_backend, engine::prefs::GpuBackend::Gl);
}

TEST(GpuStatus, SystemInfoNamesLinuxAndTheMachine) {
  AppHarness h;
  h.app().perf.gpu.adapter = "llvmpipe";
  h.app().perf.gpu.lost = "GPU error: oom";
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  const auto info = gpu_status::system_info_json(h.app());
  EXPECT_EQ(info["os"], "linux");
  EXPECT_EQ(info["arch"], u.machine);
  EXPECT_EQ(info["gpu"]["adapter"], "llvmpipe");
  EXPECT_EQ(info["gpu"]["lost"], "GPU error: oom");
  EXPECT_EQ(info["gpu"]["fallback"], nullptr);
  EXPECT_EQ(info["monitor"]["detection"]["state"], "unsupported");
  const std::vector<std::string> lines = info["lines"];
  EXPECT_EQ(lines, gpu_status::system_info(h.app()));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], std::string("Platform: linux ") + u.machine);
  EXPECT_EQ(lines.back(), "Monitor profile: " + std::string(cms::builtin::description(cms::builtin::Builtin::Srgb)) +
                             " (fallback: this platform doesn't report display profiles)");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "This session: GPU error: oom"), lines.end());
}

}  // namespace
}  // namespace quorvantis::ui
