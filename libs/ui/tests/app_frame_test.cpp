// The application object frame by frame in the null shell: the first frame,
// the order of the steps, idle frames, control requests and their deadlines,
// screenshots, synthetic input, the command entry's own commands, files
// delivered or dropped, system events, and the document area.

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "app_commands.h"
#include "app_harness.h"
#include "frame_harness.h"
#include "quorvantis/codecs/png.h"

namespace quorvantis::ui {
namespace {

using Json = nlohmann::json;
using namespace test_support;

// ---- the first frames and the step order -------------------------------------

TEST(AppFrames, FirstFrameDrawsNothingAndAsksForTheNext) {
  AppHarness h;
  const FrameOutput first = h.frame();
  EXPECT_TRUE(first.shapes.empty());
  EXPECT_EQ(first.repaint_delay, 0.0);
  EXPECT_TRUE(h.app().context_set_up);
  EXPECT_FALSE(h.app().first_frame_done);
  const FrameOutput second = h.frame();
  EXPECT_TRUE(h.app().first_frame_done);
  EXPECT_NE(Harness::texts(second).find("Create a new document or open an existing file."), std::string::npos)
      << "the start screen";
}

TEST(AppFrames, StepsRunInTheirFixedOrder) {
  AppHarness h;
  h.settle();
  std::vector<std::string_view> steps;
  h.app().step_log = &steps;
  h.frame();
  h.app().step_log = nullptr;
  const std::vector<std::string_view> expected = {
      // logic
      "language", "sync_views", "gpu_status::check", "control", "native_menu::run", "tool edits", "screenshots",
      "prefs_ui::tick", "monitor_status::poll", "i18n::sync_context", "work_area::fit_window",
      "discard_ui::guard_window_close", "screen_picker::tick", "jobs_ui::tick", "filter previews",
      "shortcuts::handle", "delivered files", "system events", "dropped files", "place queue", "poll_file_dialog",
      // ui
      "language", "paint_mouse::sync_tool_brush", "screen_picker::show", "bars and document area",
      "floating windows", "windows and dialogs", "notices::show", "gpu_status::check", "native_menu::sync", "timing",
      "poll_file_dialog"};
  EXPECT_EQ(steps, expected);
}

TEST(AppFrames, AnIdleWindowAsksForNoRepaint) {
  AppHarness h;
  h.session().add_document(small_document("A", 3), std::nullopt);
  h.settle();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.frame().repaint_delay, kNoRepaint);
}

TEST(AppFrames, FrameRateFollowsTheFrameTimes) {
  AppHarness h;
  h.settle();
  const float before = h.app().frame_rate;
  h.shell().frame([&](Context& ctx) { h.app().frame(ctx); });  // the clock did not move
  EXPECT_EQ(h.app().frame_rate, before);
  h.shell().advance(0.001);
  h.shell().frame([&](Context& ctx) { h.app().frame(ctx); });
  EXPECT_FLOAT_EQ(h.app().frame_rate, 0.1f * 240.0f + 0.9f * before) << "a 1 ms frame counts as 240 per second";
}

// ---- control requests --------------------------------------------------------

struct FakeDispatcher {
  static inline int calls = 0;
  static inline control::Answer next{control::Answer::Reply{base::JsonValue(Json{{"ok", true}})}};
  static control::Answer dispatch(QuorvantisApp&, Context&, control::ControlRequest&) {
    ++calls;
    return next;
  }
};

TEST(ControlRequests, ExpiredRequestsAreAnsweredTimeoutAndNeverRun) {
  AppHarness h;
  auto [tx, rx] = control::request_channel();
  h.app().control_rx.emplace(std::move(rx));
  h.app().control_dispatch = &FakeDispatcher::dispatch;
  FakeDispatcher::calls = 0;
  FakeDispatcher::next = control::Answer{control::Answer::Reply{base::JsonValue(Json{{"ok", true}})}};
  auto [late_tx, late_rx] = control::reply_channel();
  auto [fresh_tx, fresh_rx] = control::reply_channel();
  tx.send(control::ControlRequest{"ui.state", base::JsonValue(), late_tx, control::Clock::now() - std::chrono::seconds(1)});
  tx.send(control::ControlRequest{"ui.state", base::JsonValue(), fresh_tx, control::Clock::now() + std::chrono::hours(1)});
  h.frame();
  EXPECT_EQ(FakeDispatcher::calls, 1);
  EXPECT_EQ(late_rx.try_take().value().get(), (Json{{"ok", false}, {"error", "timeout"}}));
  EXPECT_EQ(fresh_rx.try_take().value().get(), (Json{{"ok", true}}));
  EXPECT_TRUE(h.app().control_rx.has_value()) << "the receiver is put back";
}

TEST(ControlRequests, ScreenshotsAreTakenFromTheThirdPassAndNotBeforeTheirDueTime) {
  const struct {
    const char* what;
    double frame_seconds;
    int requested_on_pass;  // the logic pass that asks the shell, the filing one being the first
  } cases[] = {
      {"due long before the third pass", 1.0, 3},
      // Due 2000 x 1/12 s + 60 ms = 226.7 ms after filing: the 15th pass at 60 frames a second.
      {"due after the third pass", 1.0 / 60.0, 15},
  };
  for (const auto& c : cases) {
    AppHarness h;
    h.settle();
    auto [tx, rx] = control::request_channel();
    h.app().control_rx.emplace(std::move(rx));
    h.app().control_dispatch = &FakeDispatcher::dispatch;
    FakeDispatcher::next = control::Answer{control::Answer::Screenshot{42, std::nullopt}};
    auto [reply, answer] = control::reply_channel();
    tx.send(control::ControlRequest{"ui.screenshot", base::JsonValue(), reply, std::nullopt});
    int pass = 0;
    bool asked = false;
    while (!asked && pass < 40) {
      h.shell().advance(c.frame_seconds);
      const FrameOutput out = h.shell().frame([&](Context& ctx) { h.app().frame(ctx); });
      ++pass;
      asked = !out.screenshots.empty();
      if (asked) { EXPECT_EQ(out.screenshots, (std::vector<std::optional<std::uint64_t>>{42})) << c.what; }
      if (pass == 1) { EXPECT_EQ(h.app().screenshot_schedule.size(), 1u); }
    }
    EXPECT_EQ(pass, c.requested_on_pass) << c.what;
    EXPECT_FALSE(answer.try_take().has_value()) << "answered once the image has arrived";
    h.frame();
    const auto sent = answer.try_take();
    ASSERT_TRUE(sent.has_value()) << c.what;
    EXPECT_EQ(sent->get()["ok"], false) << "these services have no PNG encoder";
    EXPECT_TRUE(h.app().pending_screenshots.empty());
  }
}

TEST(ControlRequests, AfterInputWaitersAreAnsweredOnceTheSyntheticInputIsDelivered) {
  AppHarness h;
  h.settle();
  auto [tx, rx] = control::request_channel();
  h.app().control_rx.emplace(std::move(rx));
  h.app().control_dispatch = &FakeDispatcher::dispatch;
  FakeDispatcher::next = control::Answer{control::Answer::AfterInput{}};
  // Two clicks: delivered in two frames.
  for (int i = 0; i < 2; ++i) {
    h.app().synthetic_input.push_back(PointerButtonEvent{{10, 10}, PointerButton::Primary, {}, true});
    h.app().synthetic_input.push_back(PointerButtonEvent{{10, 10}, PointerButton::Primary, {}, false});
  }
  auto [reply, answer] = control::reply_channel();
  tx.send(control::ControlRequest{"ui.click", base::JsonValue(), reply, std::nullopt});
  const FrameOutput first = h.frame();
  EXPECT_EQ(first.repaint_delay, 0.0) << "frames keep coming while input is queued";
  EXPECT_FALSE(answer.try_take().has_value());
  h.frame();
  EXPECT_EQ(answer.try_take().value().get(), (Json{{"ok", true}, {"result", nullptr}}));
}

// ---- synthetic input --------------------------------------------------------

TEST(SyntheticSteps, AStepEndsAtTheFirstRelease) {
  const Event move = PointerMovedEvent{{1, 1}};
  const Event press = PointerButtonEvent{{1, 1}, PointerButton::Primary, {}, true};
  const Event release = PointerButtonEvent{{1, 1}, PointerButton::Primary, {}, false};
  const Event key_press = KeyEvent{Key::A, std::nullopt, true, false, {}};
  const Event key_release = KeyEvent{Key::A, std::nullopt, false, false, {}};
  const Event text = TextEvent{"a"};
  const struct {
    const char* what;
    std::vector<Event> queue;
    std::vector<std::size_t> steps;
  } cases[] = {
      {"two clicks", {move, press, release, move, press, release}, {3, 3}},
      {"no release", {key_press, text}, {2}},
      {"a key", {key_press, text, key_release, move}, {3, 1}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    AppHarness h;
    h.app().synthetic_input = c.queue;
    std::vector<std::size_t> steps;
    for (std::vector<Event> step = h.app().take_synthetic_step(); !step.empty();
         step = h.app().take_synthetic_step()) {
      EXPECT_TRUE(h.app().synthetic_frame) << c.what;
      h.app().synthetic_frame = false;
      steps.push_back(step.size());
    }
    EXPECT_EQ(steps, c.steps) << c.what;
    EXPECT_FALSE(h.app().synthetic_frame) << c.what << ": an empty step leaves the flag";
  }
}

TEST(SyntheticSteps, AuthorisationHookGuardsOnlyAutomationDrivenCommands) {
  int hook_calls = 0;
  Services services;
  services.desktop_step_hook = [&](std::string_view, const base::json::Value&) -> std::expected<void, engine::EngineError> {
    ++hook_calls;
    return {};
  };
  AppHarness h(services, false, test_session());
  QuorvantisApp& app = h.app();
  ASSERT_TRUE(app.run("test.cmd", Json::object()).has_value());
  EXPECT_EQ(hook_calls, 0) << "no synthetic input in this frame";
  app.synthetic_frame = true;
  ASSERT_TRUE(app.run("test.cmd", Json::object()).has_value());
  EXPECT_EQ(hook_calls, 1);
  EXPECT_FALSE(app.session.authorize) << "the slot is empty again";
  int own_calls = 0;
  app.session.authorize = [&](std::string_view, const base::json::Value&) -> std::expected<void, engine::EngineError> {
    ++own_calls;
    return {};
  };
  ASSERT_TRUE(app.run("test.cmd", Json::object()).has_value());
  EXPECT_EQ(hook_calls, 1) << "a hook already in the slot stays";
  EXPECT_EQ(own_calls, 1);
}

TEST(SyntheticSteps, AutomationCheckRefusesBeforeAnythingHappens) {
  Services services;
  services.authorize_command = [](std::string_view id, const base::json::Value&) -> TextResult {
    if (id == "test.cmd") return std::unexpected(std::string("automation may not run `test.cmd`"));
    return {};
  };
  AppHarness h(services, false, test_session());
  h.app().state.status = "Opened a.png";
  h.app().synthetic_frame = true;
  EXPECT_EQ(h.app().run_command("test.cmd", Json::object()).error(), "automation may not run `test.cmd`");
  EXPECT_EQ(command_probe().calls, 0);
  EXPECT_EQ(h.app().state.status, "Opened a.png");
  h.app().synthetic_frame = false;
  EXPECT_TRUE(h.app().run_command("test.cmd", Json::object()).has_value());
}

TEST(AppFrames, SlowestFrameTimeIsForgottenAfterSixtyFrames) {
  AppHarness h;
  h.settle();
  constexpr double kSlow = 1e9;
  QuorvantisApp& app = h.app();
  app.perf.ui_max_ms = kSlow;
  for (int i = 0; i < 61 && app.perf.ui_max_ms == kSlow; ++i) h.frame();
  ASSERT_LT(app.perf.ui_max_ms, kSlow) << "replaced within 61 frames";
  app.perf.ui_max_ms = kSlow;
  for (int i = 0; i < 60; ++i) h.frame();
  EXPECT_EQ(app.perf.ui_max_ms, kSlow) << "kept for 60 frames";
  h.frame();
  EXPECT_LT(app.perf.ui_max_ms, kSlow) << "the 61st frame's time replaces it";
}

// ---- the application object ----------------------------------------------------

TEST(AppObject, ActiveDocumentIdNeedsAnActiveDocumentInRange) {
  AppHarness h;
  EXPECT_EQ(h.app().active_doc_id().error(), "no document");
  h.session().add_document(small_document("A"), std::nullopt);
  EXPECT_EQ(h.app().active_doc_id().value(), h.session().docs[0].document()->id);
  h.session().active = 1;
  EXPECT_EQ(h.app().active_doc_id().error(), "no document");
}

TEST(AppObject, CanvasBackgroundFromThePreferences) {
  using engine::prefs::CanvasColor;
  const Color32 theme = Color32::from_rgb(1, 2, 3);
  const Color32 fallback = Color32::from_rgb(0xa0, 0xa0, 0xa0);
  const struct {
    CanvasColor choice;
    const char* custom;
    Color32 want;
  } cases[] = {
      {CanvasColor::Default, "#ff0000", theme},
      {CanvasColor::Black, "", Color32::from_rgb(0, 0, 0)},
      {CanvasColor::Custom, "#1a2B3c", Color32::from_rgb(0x1a, 0x2b, 0x3c)},
      {CanvasColor::Custom, "", fallback},
      {CanvasColor::Custom, "1a2b3c", fallback},
      {CanvasColor::Custom, "#1a2b3", fallback},
      {CanvasColor::Custom, "#1a2b3g", fallback},
      {CanvasColor::Custom, "#1a2b3c4d", fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(canvas_background(c.choice, c.custom, theme), c.want) << c.custom;
}

TEST(AppObject, ThemeChangesReleaseTheCheckerboardOnce) {
  AppHarness h;
  h.session().add_document(small_document("A"), std::nullopt);
  h.settle();
  ASSERT_TRUE(h.app().checkerboard.has_value());
  const std::size_t textures = h.shell().textures().count();
  h.app().set_theme(h.ctx(), ThemeKind::StudioLight);
  h.app().set_theme(h.ctx(), ThemeKind::Pro);
  EXPECT_FALSE(h.app().checkerboard.has_value());
  EXPECT_EQ(h.shell().textures().count(), textures - 1);
  EXPECT_EQ(h.app().state.theme, ThemeKind::Pro);
  h.frame();
  EXPECT_TRUE(h.app().checkerboard.has_value()) << "the canvas builds it again";
}

TEST(AppObject, PlayingTimelineAdvancesAtItsFrameRate) {
  const struct {
    const char* what;
    float fps;
    std::uint64_t duration;
    std::uint64_t current;
    int steps_in_1_7_seconds;
    std::uint64_t next_frame;
  } cases[] = {
      {"0 frames per second: once a second", 0.0f, 10, 3, 1, 4},
      {"2 frames per second", 2.0f, 10, 9, 3, 0},
      {"no frames: always frame 0", 2.0f, 0, 3, 3, 0},
  };
  for (const auto& c : cases) {
    AppHarness h(Services{}, false, test_session());
    doc::Document d = small_document("clip");
    d.timeline = doc::video::Timeline{c.fps, c.duration, c.current, 0, c.duration};
    h.session().add_document(std::move(d), std::nullopt);
    h.settle();
    h.app().state.timeline = {true, true, h.ctx().time()};
    for (int i = 0; i < 102; ++i) EXPECT_EQ(h.frame().repaint_delay, 0.0) << c.what;
    EXPECT_EQ(command_probe().calls, c.steps_in_1_7_seconds) << c.what;
    EXPECT_EQ(command_probe().last_params, (Json{{"frame", c.next_frame}})) << c.what;
  }
}

// ---- the command entry ---------------------------------------------------------

TEST(CommandEntry, ZoomLadderAndTheOtherViewCommands) {
  AppHarness h;
  QuorvantisApp& app = h.app();
  EXPECT_EQ(app.run_command("view.zoomIn", Json::object()).error(), "no document");
  EXPECT_TRUE(h.session().journal.empty());
  EXPECT_EQ(app.state.status, "no document");
  EXPECT_TRUE(app.state.status_error);

  h.session().add_document(small_document("A"), std::nullopt);
  const struct {
    const char* id;
    float from;
    float to;
  } steps[] = {
      {"view.zoomOut", 1.0f, 0.6667f},    {"view.zoomOut", 0.6667f, 0.5f},  {"view.zoomOut", 0.015f, 0.01f},
      {"view.zoomOut", 0.01f, 0.01f},     {"view.zoomOut", 40.0f, 32.0f},   {"view.zoomIn", 1.0f, 2.0f},
      {"view.zoomIn", 0.6667f, 1.0f},     {"view.zoomIn", 32.0f, 32.0f},    {"view.zoomIn", 0.01f, 0.02f},
      {"view.actualPixels", 5.0f, 1.0f},
  };
  for (const auto& s : steps) {
    app.sync_views();
    state::View& view = app.state.views.at(0);
    view.zoom = s.from;
    view.fit_pending = view.fill_pending = true;
    const auto r = app.run_command(s.id, Json{{"from", s.from}});
    ASSERT_TRUE(r.has_value()) << s.id;
    EXPECT_TRUE(r->is_null());
    EXPECT_FLOAT_EQ(app.state.views[0].zoom, s.to) << s.id << " from " << s.from;
    EXPECT_FALSE(app.state.views[0].fit_pending);
    EXPECT_FALSE(app.state.views[0].fill_pending);
    ASSERT_FALSE(h.session().journal.empty());
    EXPECT_EQ(h.session().journal.back().id, s.id);
    EXPECT_EQ(h.session().journal.back().params.get(), (Json{{"from", s.from}}));
  }
  EXPECT_EQ(app.state.status, "") << "a success clears the error message";
  EXPECT_FALSE(app.state.status_error);
  app.state.views[0].fit_pending = false;
  ASSERT_TRUE(app.run_command("view.fitOnScreen", Json::object()).has_value());
  EXPECT_TRUE(app.state.views[0].fit_pending);
  EXPECT_EQ(app.perf.last_command, "view.fitOnScreen");
}

TEST(CommandEntry, StatusFollowsFailuresAndSuccesses) {
  AppHarness h(Services{}, false, test_session());
  QuorvantisApp& app = h.app();
  app.state.status = "Opened a.png";
  ASSERT_TRUE(app.run_command("test.cmd", Json::object()).has_value());
  EXPECT_EQ(app.state.status, "Opened a.png") << "a neutral message stays";
  command_probe().fail = "the filter broke";
  EXPECT_EQ(app.run_command("test.cmd", Json::object()).error(), "the filter broke");
  EXPECT_EQ(app.state.status, "the filter broke");
  EXPECT_TRUE(app.state.status_error);
  command_probe().fail.reset();
  ASSERT_TRUE(app.run_command("test.cmd", Json::object()).has_value());
  EXPECT_EQ(app.state.status, "");
  EXPECT_FALSE(app.state.status_error);
  EXPECT_EQ(app.run_command("no.such.command", Json::object()).error(), "unknown command `no.such.command`");
}

TEST(CommandEntry, PasteWithNothingToPasteIsANeutralAnswer) {
  Services services;
  services.clipboard_get_image = []() -> std::optional<ClipboardImage> { return std::nullopt; };
  AppHarness h(services, false, test_session());
  QuorvantisApp& app = h.app();
  app.session.prefs.script_events.enabled = true;
  app.synthetic_frame = true;
  const std::uint64_t revision = app.session.prefs_revision;
  const auto r = app.run_command("edit.paste", Json::object());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->get(), (Json{{"pasted", false}}));
  EXPECT_EQ(app.state.status, "Nothing to paste: the clipboard holds no image");
  EXPECT_FALSE(app.state.status_error);
  EXPECT_TRUE(app.session.prefs.script_events.enabled) << "script events are back on";
  EXPECT_EQ(app.session.prefs_revision, revision + 2);
}

TEST(CommandEntry, PathLayersAndTheWorkPathSelectTheActivePath) {
  AppHarness h(Services{}, false, test_session());
  QuorvantisApp& app = h.app();
  // Without a document these commands are refused: failures change nothing.
  EXPECT_FALSE(app.run_command("layer.newFillLayer.solidColor", Json{{"path", "work"}}).has_value());
  EXPECT_FALSE(app.state.active_path.has_value());
  EXPECT_FALSE(app.run_command("select.toWorkPath", Json::object()).has_value());
  EXPECT_FALSE(app.state.active_path.has_value());
}

TEST(ClipboardExport, FingerprintSamplesEvery997thByte) {
  const auto rotl5 = [](std::uint64_t v) { return (v << 5) | (v >> 59); };
  std::vector<std::uint8_t> big(2000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const struct {
    const char* what;
    std::uint32_t w, h;
    std::vector<std::uint8_t> bytes;
    std::uint64_t want;
  } cases[] = {
      {"1 x 1", 1, 1, {9, 8, 7, 6}, rotl5((std::uint64_t{1} << 32) + 1) ^ 9},
      {"at most 997 bytes", 10, 20, std::vector<std::uint8_t>(800, 5), rotl5((std::uint64_t{10} << 32) + 20) ^ 5},
      {"three samples", 25, 20, big,
       rotl5(rotl5(rotl5((std::uint64_t{25} << 32) + 20) ^ big[0]) ^ big[997]) ^ big[1994]},
  };
  for (const auto& c : cases) EXPECT_EQ(clipboard_fingerprint_of(c.w, c.h, c.bytes), c.want) << c.what;
}

TEST(ClipboardExport, CopiesGoToTheSystemClipboardWithTheirFingerprint) {
  std::vector<ClipboardImage> written;
  Services services;
  services.clipboard_set_image = [&](std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) -> TextResult {
    written.push_back(ClipboardImage{w, h, {rgba.begin(), rgba.end()}});
    return {};
  };
  AppHarness h(services, false, test_session());
  raster::Surface pixels = raster::Surface::create(kRgba8);
  const float red[4] = {1, 0, 0, 1};
  pixels.write_pixel(3, 2, red);
  pixels.write_pixel(4, 2, red);
  command_probe().clipboard = pixels;
  h.app().clipboard_from_system = true;
  ASSERT_TRUE(h.app().run_command("edit.copy", Json::object()).has_value());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].width, 2u);
  EXPECT_EQ(written[0].height, 1u);
  EXPECT_EQ(written[0].rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));
  EXPECT_EQ(h.app().clipboard_fingerprint, clipboard_fingerprint_of(2, 1, written[0].rgba));
  EXPECT_FALSE(h.app().clipboard_from_system);
  // Nothing to show on the clipboard: nothing written, and still a success.
  command_probe().clipboard = raster::Surface::create(kRgba8);
  EXPECT_TRUE(h.app().run_command("edit.copy", Json::object()).has_value());
  EXPECT_EQ(written.size(), 1u);
}

// ---- files from the system and from drops ------------------------------------

TEST(SystemFiles, DeliveredFilesOpenAndFailuresAreReported) {
  Services services = importing_services();
  services.delivered_files = std::make_shared<DeliveredFiles>();
  services.delivered_files->files = {{"good.png", png_bytes(3, 2, 5, 5, 5)}, {"bad.png", {1, 2, 3}}};
  auto delivered = services.delivered_files;
  AppHarness h(services, false);
  h.settle();
  EXPECT_TRUE(delivered->files.empty());
  ASSERT_EQ(h.session().docs.size(), 1u);
  EXPECT_EQ(h.session().docs[0].document()->name, "good.png");
  ASSERT_EQ(h.app().state.notices.size(), 1u);
  EXPECT_TRUE(h.app().state.notices[0].title.starts_with("Couldn't open bad.png: "));
}

TEST(SystemFiles, OpenEventsOpenAndQuitClosesThroughTheGuard) {
  TempDir dir;
  const std::string path = dir.write("sent.png", png_bytes(2, 2, 1, 1, 1));
  std::vector<OsEvent> pending{OsEvent{OsEvent::Open{{path}}}};
  Services services = importing_services();
  services.os_events = [&] { return std::exchange(pending, {}); };
  AppHarness h(services, false);
  h.settle();
  ASSERT_EQ(h.session().docs.size(), 1u);
  pending.push_back(OsEvent{OsEvent::Quit{}});
  FrameOutput out = h.frame();
  EXPECT_TRUE(h.app().close_requested);
  EXPECT_FALSE(out.close_requested) << "the guard answers in the next frame";
  out = h.frame();
  EXPECT_TRUE(out.close_requested);
  EXPECT_TRUE(h.app().close_confirmed);
}

TEST(SystemFiles, FilesDroppedOnTheEmptyWindowOpen) {
  TempDir dir;
  const std::string a = dir.write("a.png", png_bytes(4, 4, 1, 1, 1));
  const std::string b = dir.write("b.png", png_bytes(4, 4, 2, 2, 2));
  AppHarness h(importing_services(), true);
  h.settle();
  h.shell().drop_files({a, b});
  h.frame();
  h.finish_jobs();
  ASSERT_EQ(h.session().docs.size(), 2u);
  EXPECT_EQ(h.session().active, 1u);
  EXPECT_EQ(h.app().state.status, "Opened b.png");
  EXPECT_EQ(h.app().state.views.size(), 2u);
}

// ---- the document area ----------------------------------------------------------

TEST(DocumentArea, LargeDocumentsShowInFullQualityAtOnce) {
  // Fine detail that point sampling by 2 or 3 never sees: one bright column
  // in six, at a position no multiple of 2 or 3 takes. The first picture
  // already holds it.
  constexpr std::uint32_t w = 2400;
  constexpr std::uint32_t ht = 1600;
  std::vector<std::uint8_t> px(std::size_t{w} * ht * 3);
  for (std::uint32_t y = 0; y < ht; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t{y} * w + x) * 3;
      px[i] = px[i + 1] = px[i + 2] = (x % 6 == 5) ? 250 : 10;
    }
  auto image = codecs::Image::from_raw(w, ht, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
  TempDir dir;
  const std::string path =
      dir.write("stripes.png", codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgb, {}).value());
  AppHarness h(importing_services(), true);
  h.shell().set_screen_size({800, 600});
  ASSERT_EQ(h.app().open_paths({path}), 1u);
  h.finish_jobs();
  h.settle();
  ASSERT_EQ(h.app().canvas_caches.size(), 1u);
  canvas::CanvasCache& cache = h.app().canvas_caches.begin()->second;
  auto mean_grey = [&] {
    const ColorImage* img = h.shell().textures().image(cache.texture.id());
    double sum = 0;
    for (std::size_t i = 0; i < img->rgba.size(); i += 4) sum += img->rgba[i];
    return sum / static_cast<double>(img->rgba.size() / 4);
  };
  EXPECT_NEAR(mean_grey(), 50.0, 2.0);
  bool idle = false;
  for (int i = 0; i < 5 && !idle; ++i) idle = h.frame().repaint_delay == kNoRepaint;
  EXPECT_TRUE(idle) << "nothing left to render";
}

}  // namespace
}  // namespace quorvantis::ui
