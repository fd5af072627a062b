// The control dispatcher on the real application object in the null shell:
// requests go through the control queue and are answered by the frames
// that follow, as the control server's connection threads see them.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app_commands.h"
#include "app_harness.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/panels.h"
#include "../src/app/control_methods.h"

namespace quorvantis::ui {
namespace {

using Json = nlohmann::json;
using namespace test_support;

// A client of the control queue: sends requests and runs frames until
// they are answered.
class Client {
 public:
  explicit Client(AppHarness& h) : h_(h), tx_(install(h)) {}

  control::ReplyReceiver send(std::string method, Json params = Json::object(),
                              std::optional<control::Clock::time_point> deadline = std::nullopt) {
    auto [reply, answer] = control::reply_channel();
    tx_.send(control::ControlRequest{std::move(method), base::JsonValue(std::move(params)), reply, deadline});
    return std::move(answer);
  }

  // The answer, after at most `frames` frames; a string when none came.
  Json call(std::string method, Json params = Json::object(), int frames = 60) {
    control::ReplyReceiver answer = send(std::move(method), std::move(params));
    return wait(answer, frames);
  }

  Json wait(control::ReplyReceiver& answer, int frames = 60) {
    for (int i = 0; i < frames; ++i) {
      last_output_ = h_.frame();
      if (auto v = answer.try_take()) return v->get();
    }
    return "no answer";
  }

  const FrameOutput& last_output() const { return last_output_; }

 private:
  static control::RequestSender install(AppHarness& h) {
    auto [tx, rx] = control::request_channel();
    h.app().control_rx.emplace(std::move(rx));
    return tx;
  }
  AppHarness& h_;
  control::RequestSender tx_;
  FrameOutput last_output_;
};

Json failure(std::string text) { return Json{{"ok", false}, {"error", std::move(text)}}; }
Json success(Json result) { return Json{{"ok", true}, {"result", std::move(result)}}; }

void until_jobs_end(AppHarness& h) {
  for (int i = 0; i < 5000 && !h.session().job_table.running.empty(); ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  h.frame();
}

// ---- the dispatcher ----------------------------------------------------------

TEST(ControlDispatch, NamesAreMatchedExactly) {
  AppHarness h;
  h.settle();
  Client client(h);
  for (const char* name : {"", "UI.KEY", "ui.Key", "ui.key ", "engine.run"})
    EXPECT_EQ(client.call(name), failure(fmt::format("unknown method `{}`", name))) << name;
}

TEST(ControlDispatch, RequestsOfOneFrameRunInArrivalOrderAndExpiredOnesNever) {
  AppHarness h;
  h.settle();
  Client client(h);
  auto expired = client.send("ui.set", Json{{"tool", "Move"}}, control::Clock::now() - std::chrono::seconds(61));
  auto first = client.send("ui.set", Json{{"tool", "Eraser"}});
  auto second = client.send("ui.inspect");
  auto third = client.send("ui.set", Json{{"tool", "Pen"}});
  h.frame();
  EXPECT_EQ(expired.try_take().value().get(), failure("timeout"));
  EXPECT_EQ(first.try_take().value().get(), success(nullptr));
  EXPECT_EQ(second.try_take().value().get()["result"]["tool"], "Eraser");
  EXPECT_EQ(third.try_take().value().get(), success(nullptr));
  EXPECT_EQ(h.app().state.tool, state::Tool::Pen);
}

TEST(ControlDispatch, TheDesktopStepCheckGuardsEveryRequestAndIsTakenOffAfterwards) {
  Services services;
  std::vector<std::string> seen;
  services.desktop_step_hook = [&](std::string_view id, const Json&) -> std::expected<void, engine::EngineError> {
    seen.emplace_back(id);
    return std::unexpected(engine::failed("refused by the desktop check"));
  };
  AppHarness h(std::move(services), true, test_session());
  h.settle();
  Client client(h);
  EXPECT_EQ(client.call("engine.execute", Json{{"command", "test.cmd"}}), failure("refused by the desktop check"));
  EXPECT_EQ(seen, (std::vector<std::string>{"test.cmd"}));
  EXPECT_EQ(command_probe().calls, 0);
  EXPECT_FALSE(h.session().authorize) << "the session's own hook is back";
}

// ---- commands and jobs --------------------------------------------------------

TEST(ControlEngine, ExecuteWaitsForTheJobUnlessToldNotTo) {
  AppHarness h(Services{}, true, test_session());
  h.session().add_document(small_document("A"), std::nullopt);
  h.settle();
  Client client(h);

  const Json pending = client.call("engine.execute", Json{{"command", "test.job"}, {"wait", false}});
  ASSERT_EQ(pending["ok"], true) << pending;
  const auto job = pending["result"]["job"].get<engine::JobId>();
  EXPECT_EQ(pending["result"], (Json{{"job", job}, {"pending", true}}));
  command_probe().gate->open();
  until_jobs_end(h);

  command_probe().gate = std::make_shared<Gate>();
  auto waited = client.send("engine.execute", Json{{"id", "test.job"}});
  h.frame();
  ASSERT_EQ(h.app().job_waiters.size(), 1u);
  EXPECT_FALSE(waited.try_take().has_value()) << "not answered while the job runs";
  command_probe().gate->open();
  const Json done = client.wait(waited, 5000);
  EXPECT_EQ(done, success(Json{{"value", 7}}));
  EXPECT_TRUE(h.app().job_waiters.empty());
}

TEST(ControlEngine, CancellingAWaitedJobAnswersCancelled) {
  AppHarness h(Services{}, true, test_session());
  h.session().add_document(small_document("A"), std::nullopt);
  h.settle();
  Client client(h);
  auto waited = client.send("engine.execute", Json{{"command", "test.job"}});
  h.frame();
  const engine::JobId job = h.app().job_waiters.at(0).first;
  EXPECT_EQ(client.call("jobs.cancel", Json{{"job", job}}), success(Json{{"cancelled", 1}}));
  EXPECT_EQ(client.wait(waited, 5000), failure("cancelled"));
  until_jobs_end(h);
  EXPECT_EQ(client.call("jobs.cancel", Json{{"job", job}}), failure(fmt::format("no running job {}", job)));
}

TEST(ControlEngine, JobsCancelParameters) {
  AppHarness h(Services{}, true, test_session());
  h.settle();
  Client client(h);
  const struct {
    Json params;
    Json answer;
  } cases[] = {
      {Json{{"job", -1}}, failure("`job` must be a job id")},
      {Json{{"job", "3"}}, failure("`job` must be a job id")},
      {Json{{"job", 1.5}}, failure("`job` must be a job id")},
      {Json{{"job", 99}}, failure("no running job 99")},
      {Json{{"job", nullptr}}, success(Json{{"cancelled", 0}})},
      {Json::object(), success(Json{{"cancelled", 0}})},
      {Json::array(), success(Json{{"cancelled", 0}})},
  };
  for (const auto& c : cases) EXPECT_EQ(client.call("jobs.cancel", c.params), c.answer) << c.params;

  // With "job" null every running job is cancelled.
  command_probe().job_bound = false;
  ASSERT_TRUE(jobs_ui::run(h.app(), "test.job", Json::object()));
  command_probe().gate = std::make_shared<Gate>();
  ASSERT_TRUE(jobs_ui::run(h.app(), "test.job", Json::object()));
  EXPECT_EQ(client.call("jobs.cancel", Json{{"job", nullptr}}), success(Json{{"cancelled", 2}}));
  until_jobs_end(h);
}

TEST(ControlEngine, ExecuteRoutesChecksAndRefuses) {
  Services services;
  services.authorize_command = [](std::string_view id, const Json&) -> TextResult {
    if (id == "test.cmd") return std::unexpected(std::string("automation may not run test.cmd"));
    return {};
  };
  AppHarness h(std::move(services), true, test_session());
  h.settle();
  Client client(h);
  EXPECT_EQ(client.call("engine.execute", Json::object()), failure("missing `command`"));
  EXPECT_EQ(client.call("engine.execute", Json{{"command", 5}}), failure("missing `command`"));
  EXPECT_EQ(client.call("engine.execute", Json{{"command", "test.cmd"}}), failure("automation may not run test.cmd"));
  EXPECT_EQ(command_probe().calls, 0) << "a refused command does not run";

  // An id only the menus know runs there.
  ASSERT_TRUE(h.app().state.panels.toolbar);
  EXPECT_EQ(client.call("engine.execute", Json{{"id", "window.togglePanels"}}), success(nullptr));
  EXPECT_FALSE(h.app().state.panels.toolbar);
  const Json unknown = client.call("engine.execute", Json{{"command", "no.such.command"}});
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_NE(unknown["error"].get<std::string>().find("no.such.command"), std::string::npos) << unknown;
}

TEST(ControlEngine, ScriptEventsAreHeldOffOnlyWhenTheyWereOn) {
  for (const bool enabled : {true, false}) {
    std::optional<bool> during;
    engine::Session* session = nullptr;
    Services services;
    // Runs inside the session's dispatch, while the command runs.
    services.desktop_step_hook = [&](std::string_view, const Json&) -> std::expected<void, engine::EngineError> {
      during = session->prefs.script_events.enabled;
      return {};
    };
    AppHarness h(std::move(services), true, test_session());
    session = &h.session();
    h.settle();
    Client client(h);
    h.session().prefs.script_events.enabled = enabled;
    const std::uint64_t revision = h.session().prefs_revision;
    EXPECT_EQ(client.call("engine.execute", Json{{"command", "test.cmd"}}), success(Json{{"value", 1}}));
    EXPECT_EQ(during, false) << enabled;
    EXPECT_EQ(h.session().prefs.script_events.enabled, enabled);
    EXPECT_EQ(h.session().prefs_revision, revision + (enabled ? 2 : 0)) << enabled;
  }
}

TEST(ControlEngine, CommandListAndJobList) {
  AppHarness h;
  h.settle();
  Client client(h);
  const Json commands = client.call("engine.commands");
  ASSERT_EQ(commands["ok"], true) << commands;
  EXPECT_NE(commands["result"].dump().find("\"file.new\""), std::string::npos);
  const Json jobs = client.call("jobs.list");
  EXPECT_EQ(jobs["ok"], true) << jobs;
}

// ---- files -------------------------------------------------------------------

struct Workspace {
  std::map<std::string, std::vector<std::uint8_t>> read;
  std::map<std::string, std::vector<std::uint8_t>> written;
};

Services workspace_services(Workspace& ws) {
  Services s = importing_services();
  s.automation_read = [&ws](std::string_view path) -> std::expected<std::pair<std::string, Bytes>, std::string> {
    auto it = ws.read.find(std::string(path));
    if (it == ws.read.end()) return std::unexpected(fmt::format("automation read `{}` failed (NotFound)", path));
    return std::pair{std::string(path.substr(path.rfind('/') + 1)), it->second};
  };
  s.automation_write = [&ws](std::string_view path, std::span<const std::uint8_t> bytes) -> TextResult {
    if (path.starts_with("..")) return std::unexpected(fmt::format("automation write `{}` escapes the root", path));
    ws.written[std::string(path)] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return {};
  };
  s.export_document = [](const doc::Document& d, std::string_view, const ExportSettings&)
      -> std::expected<ExportResult, std::string> {
    return ExportResult{Bytes(d.name.begin(), d.name.end()), {"flattened"}};
  };
  return s;
}

TEST(ControlFiles, OpenAndSaveGoThroughTheWorkspace) {
  Workspace ws;
  ws.read["in/a.png"] = png_bytes(8, 6, 255, 0, 0);
  AppHarness h(workspace_services(ws));
  h.settle();
  Client client(h);
  EXPECT_EQ(client.call("app.open", Json{{"path", 3}}), failure("missing `path`"));
  EXPECT_EQ(client.call("app.open", Json{{"path", "in/b.png"}}), failure("automation read `in/b.png` failed (NotFound)"));
  EXPECT_TRUE(h.session().docs.empty());

  EXPECT_EQ(client.call("app.open", Json{{"path", "in/a.png"}}),
            success(Json{{"name", "a.png"}, {"path", "in/a.png"}, {"warnings", Json::array()}}));
  ASSERT_EQ(h.session().docs.size(), 1u) << "the document is there for the next request";
  EXPECT_EQ(h.session().docs[0].document()->size.width, 8u);
  EXPECT_EQ(h.app().state.recent_files.front(), "in/a.png");

  EXPECT_EQ(client.call("app.save", Json{{"path", "out/a.ambl"}}),
            success(Json{{"path", "out/a.ambl"}, {"warnings", {"flattened"}}}));
  EXPECT_EQ(ws.written.count("out/a.ambl"), 1u);
  EXPECT_EQ(client.call("app.save", Json{{"path", "../a.ambl"}}), failure("automation write `../a.ambl` escapes the root"));
  EXPECT_EQ(client.call("app.save"),
            failure("pass `path`: a save without one writes back only to the document's own PSD, PSB or .qorvix file"));
}

TEST(ControlFiles, WithoutTheServicesEveryFileMethodSaysWhatIsMissing) {
  AppHarness h;
  h.settle();
  Client client(h);
  EXPECT_EQ(client.call("app.open", Json{{"path", "a.png"}}), failure("automation read authority is not configured"));
  EXPECT_EQ(client.call("app.save", Json{{"path", "a.png"}}), failure("no document"));
  h.session().add_document(small_document("A"), std::nullopt);
  EXPECT_EQ(client.call("app.save", Json{{"path", "a.png"}}), failure("no exporter configured"));
  h.app().services.export_document = [](const doc::Document&, std::string_view, const ExportSettings&)
      -> std::expected<ExportResult, std::string> { return ExportResult{}; };
  EXPECT_EQ(client.call("app.save", Json{{"path", "a.png"}}), failure("automation write authority is not configured"));
}

TEST(ControlFiles, SaveWithoutPathWritesBackToTheDocumentsOwnFile) {
  Workspace ws;
  Services services = workspace_services(ws);
  std::vector<std::string> writes;
  services.write_file = [&](std::string_view path, std::span<const std::uint8_t>) -> TextResult {
    writes.emplace_back(path);
    return {};
  };
  AppHarness h(std::move(services));
  h.settle();
  Client client(h);
  const struct {
    const char* path;
    bool saved;
  } cases[] = {{"/tmp/x/a.psd", true}, {"/tmp/x/a.ambl", true}, {"/tmp/x/a.png", false}, {"a.psd", false}};
  for (const auto& c : cases) {
    h.session().add_document(small_document("A"), std::string(c.path));
    h.session().active_state()->revision = 5;
    const Json answer = client.call("app.save");
    EXPECT_EQ(answer["ok"], c.saved) << c.path << answer;
    EXPECT_EQ(h.session().active_state()->has_unsaved_changes(), !c.saved) << c.path;
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"/tmp/x/a.psd", "/tmp/x/a.ambl"}));
}

TEST(ControlFiles, QuitClosesWithoutAskingAboutUnsavedWork) {
  AppHarness h;
  h.settle();
  h.session().add_document(small_document("A"), std::nullopt);
  h.session().active_state()->revision = 9;
  Client client(h);
  EXPECT_EQ(client.call("app.quit"), success(nullptr));
  EXPECT_TRUE(h.app().automation_quit);
  EXPECT_TRUE(client.last_output().close_requested);
}

// ---- ui.inspect ---------------------------------------------------------------

TEST(ControlInspect, KeysAndNullsWithNothingOpen) {
  AppHarness h;
  h.settle();
  Client client(h);
  const Json answer = client.call("ui.inspect", Json{{"anything", 1}});
  ASSERT_EQ(answer["ok"], true);
  const Json& r = answer["result"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"brush", "brushPicker", "cameraRaw", "canvasToolMenu", "chrome", "dialogs", "distort", "dock", "dockTabs",
                                            "document", "frame", "gpuFallbackNotice", "jobs", "layerMenu", "magnetic",
                                            "menuBar", "notices", "panelRows", "panels", "perf", "session", "status", "statusError", "textEdit",
                                            "theme", "tool", "toolOptions", "typeTransform", "view", "views", "window",
                                            "windows"}));
  for (const char* k : {"brushPicker", "cameraRaw", "canvasToolMenu", "document", "gpuFallbackNotice", "layerMenu",
                        "textEdit", "typeTransform"})
    EXPECT_TRUE(r[k].is_null()) << k;
  EXPECT_EQ(r["views"], Json::array());
  EXPECT_EQ(r["windows"], Json::array());
  EXPECT_EQ(r["panelRows"], (Json{{"layers", Json::array()}, {"history", Json::array()}}));
  EXPECT_EQ(r["session"]["documents"], Json::array());
  EXPECT_EQ(r["perf"]["timings"]["spans"], Json::object());
  const Rect screen = h.ctx().screen_rect();
  EXPECT_EQ(r["window"], (Json{{"width", double{screen.width()}},
                               {"height", double{screen.height()}},
                               {"pixelsPerPoint", double{h.ctx().pixels_per_point()}}}));
  EXPECT_EQ(r["frame"], h.app().frame_counter);
  EXPECT_EQ(r["tool"], "Brush");
  EXPECT_EQ(r["theme"], "Studio");
}

TEST(ControlInspect, ValuesAsTheyAreHeld) {
  AppHarness h;
  h.settle();
  h.session().add_document(small_document("A"), std::nullopt);
  h.session().tools.brush.hardness = 0.1f;
  h.session().tools.brush.opacity = std::numeric_limits<float>::infinity();
  h.app().frame_rate = std::numeric_limits<float>::quiet_NaN();
  h.app().state.notices.push_back(notices::Notice{"Plain", {"line"}, {}, std::nullopt, 7, false});
  h.app().state.notices.push_back(notices::Notice{"With {n}", {}, {{"n", "2"}}, "dialogs.x", 8, true});
  h.app().state.open_dialog(state::DialogKind::About, base::JsonValue(Json{{"x", 1}}));
  h.app().sync_views();
  const Json r = control::inspect(h.app(), h.ctx());
  EXPECT_EQ(r["brush"]["hardness"], 0.10000000149011612);
  EXPECT_TRUE(r["brush"]["opacity"].is_null());
  EXPECT_TRUE(r["perf"]["fps"].is_null());
  EXPECT_EQ(r["notices"][0], (Json{{"id", 7}, {"title", "Plain"}, {"lines", {"line"}}, {"error", false},
                                   {"dismiss_pref", nullptr}}));
  EXPECT_EQ(r["notices"][1]["args"], Json::array({Json::array({"n", "2"})}));
  EXPECT_EQ(r["notices"][1]["dismiss_pref"], "dialogs.x");
  EXPECT_EQ(r["dialogs"][0]["kind"], "About");
  EXPECT_EQ(r["dialogs"][0]["fields"], (Json{{"x", 1}}));
  EXPECT_EQ(r["document"]["name"], "A");
  EXPECT_EQ(r["views"].size(), 1u);
}

TEST(ControlInspect, PanelRowsAreTheRowsTheLastFrameDrew) {
  AppHarness h;
  h.session().add_document(small_document("A", 3), std::nullopt);
  h.app().state.panels.layers = true;
  h.app().state.panels.history = true;
  h.settle();
  Json r = control::inspect(h.app(), h.ctx());
  const Json& document = r["document"];
  const Json& rows = r["panelRows"]["layers"];
  ASSERT_EQ(rows.size(), document["layers"].size()) << r["panelRows"];
  const auto inside = [](const Json& inner, const Json& outer) {
    return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]["layer"], document["layers"][i]["id"]) << "top of the stack first";
    EXPECT_TRUE(inside(rows[i]["row"], r["chrome"]["dock"]));
    EXPECT_TRUE(inside(rows[i]["eye"], rows[i]["row"]));
    EXPECT_TRUE(inside(rows[i]["thumb"], rows[i]["row"]));
    EXPECT_GE(rows[i]["thumb"][0], rows[i]["eye"][2]) << "the thumbnail right of the eye";
    if (i > 0) {
      EXPECT_GE(rows[i]["row"][1], rows[i - 1]["row"][3]);
    }
  }
  const Json& history = r["panelRows"]["history"];
  ASSERT_EQ(history.size(), document["history"].size()) << r["panelRows"];
  EXPECT_EQ(history.back()["current"], true);
  EXPECT_EQ(history.back()["label"], document["history"].back());

  // Panels not drawn report no rows.
  h.app().state.panels.layers = false;
  h.app().state.panels.history = false;
  h.settle();
  r = control::inspect(h.app(), h.ctx());
  EXPECT_EQ(r["panelRows"], (Json{{"layers", Json::array()}, {"history", Json::array()}}));
}

// ---- ui.set -------------------------------------------------------------------

TEST(ControlSet, RefusalsNameTheFirstOffenderAndChangeNothing) {
  AppHarness h;
  h.settle();
  h.session().add_document(small_document("A"), std::nullopt);
  h.frame();
  Client client(h);
  const std::string all_keys =
      "tool, panels, dock, dockTabs, dockWidth, colorPanel, maskTarget, vectorMaskTarget, selectionMode, zoom, "
      "center, rotation, fit, theme, brushSection, brushTab, brushesView, brushPicker, brushPickerView, brushSize, "
      "gradientBlendMode, gradientClassic";
  const struct {
    Json params;
    std::string error;
  } cases[] = {
      {Json{{"zoom", 2}, {"Tool", "Move"}}, "unknown field `Tool` (fields: " + all_keys + ")"},
      {Json{{"zoom", 2}, {"brushSize", 6000}}, "brushSize must be finite and at most 5000 px"},
      {Json{{"zoom", 2}, {"tool", "Sprayer"}}, "unknown tool `Sprayer`"},
      {Json{{"zoom", 2}, {"gradientBlendMode", "pass through"}}, "unknown gradient blend mode `pass through`"},
      {Json{{"zoom", 2}, {"gradientBlendMode", 3}}, "gradientBlendMode must be a blend mode name"},
      {Json{{"zoom", 2}, {"gradientClassic", 1}}, "gradientClassic must be a boolean"},
      {Json{{"zoom", 2}, {"panels", 5}}, "panels must be an object"},
      {Json{{"zoom", 2}, {"panels", {{"sidebar", true}}}}, "unknown panels field `sidebar`"},
      {Json{{"zoom", 2}, {"selectionMode", 1.5}}, "selectionMode must be a non-negative integer"},
      {Json{{"zoom", 2}, {"selectionMode", -1}}, "selectionMode must be a non-negative integer"},
      {Json{{"zoom", "2"}}, "zoom must be a finite number"},
      {Json{{"zoom", 2}, {"dockWidth", nullptr}}, "dockWidth must be a finite number"},
      {Json{{"zoom", 2}, {"center", "middle"}}, "center must be [x, y]"},
      {Json{{"zoom", 2}, {"center", {1, 2, 3}}}, "center must be exactly [x, y]"},
      {Json{{"zoom", 2}, {"center", {1, "2"}}}, "center must be [x, y] of two numbers"},
      {Json{{"zoom", 2}, {"center", {1e39, 2}}}, "center must be [x, y] of two numbers"},
      {Json{{"zoom", 2}, {"fit", "yes"}}, "fit must be a boolean"},
      {Json{{"zoom", 2}, {"theme", "Neon"}},
       "unknown theme `Neon` (pro, proMedium, studio, studioLight, classic)"},
      {Json{{"zoom", 2}, {"brushPicker", {1, 2, 3}}}, "brushPicker must be [x, y] in screen points, or null to close it"},
      {Json{{"zoom", 2}, {"brushPicker", {1e39, 2}}}, "brushPicker must be [x, y] in screen points, or null to close it"},
  };
  const state::View before = h.app().state.views.at(0);
  for (const auto& c : cases) {
    EXPECT_EQ(client.call("ui.set", c.params), failure(c.error)) << c.params;
    EXPECT_EQ(h.app().state.views.at(0), before) << c.params;
  }
  for (const char* key : {"colorPanel", "brushesView"}) {
    const Json bad = key == std::string("colorPanel") ? Json{{"background", 5}} : Json("tiles");
    const Json answer = client.call("ui.set", Json{{key, bad}});
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(std::string(key) + ": ")) << answer;
  }
  EXPECT_FALSE(h.app().state.color_panel_background);
}

TEST(ControlSet, ValuesAreNormalisedAsTheyAreStored) {
  AppHarness h;
  h.settle();
  h.session().add_document(small_document("A"), std::nullopt);
  h.frame();
  Client client(h);
  auto view = [&]() -> const state::View& { return h.app().state.views.at(0); };
  const struct {
    double rotation;
    float stored;
  } rotations[] = {{-180, 180}, {540, 180}, {190, -170}, {-190, 170}, {45, 45}};
  for (const auto& r : rotations) {
    EXPECT_EQ(client.call("ui.set", Json{{"rotation", r.rotation}}), success(nullptr));
    EXPECT_EQ(view().rotation, r.stored) << r.rotation;
  }
  const struct {
    Json zoom;
    float stored;
  } zooms[] = {{1000, 64.0f}, {0, 0.01f}, {1e300, 64.0f}, {2.5, 2.5f}};
  for (const auto& z : zooms) {
    EXPECT_EQ(client.call("ui.set", Json{{"zoom", z.zoom}}), success(nullptr));
    EXPECT_EQ(view().zoom, z.stored) << z.zoom;
    EXPECT_FALSE(view().fit_pending);
  }
  EXPECT_EQ(client.call("ui.set", Json{{"center", {10, 20.5}}}), success(nullptr));
  EXPECT_EQ(view().center, (std::array<float, 2>{10.0f, 20.5f}));
  EXPECT_EQ(client.call("ui.set", Json{{"fit", true}}), success(nullptr));
  // The canvas applies a fit in the frame that follows: centred, at most 100 %.
  h.frame();
  EXPECT_FALSE(view().fit_pending);
  EXPECT_LE(view().zoom, 1.0f);
  EXPECT_EQ(view().center, (std::array<float, 2>{static_cast<float>(view().doc_size[0]) / 2,
                                                 static_cast<float>(view().doc_size[1]) / 2}));

  const struct {
    Json selection;
    std::uint8_t stored;
  } modes[] = {{7, 3}, {2.0, 2}, {0, 0}, {18446744073709551615ull, 3}, {1e30, 3}};
  for (const auto& m : modes) {
    EXPECT_EQ(client.call("ui.set", Json{{"selectionMode", m.selection}}), success(nullptr));
    EXPECT_EQ(h.app().state.selection_mode, m.stored) << m.selection;
  }
  EXPECT_EQ(client.call("ui.set", Json{{"brushTab", 5}, {"brushSection", 99}}), success(nullptr));
  EXPECT_EQ(h.app().state.brushes.tab, 1);
  EXPECT_EQ(h.app().state.brushes.section, 12);
  const struct {
    double given;
    float requested;
  } widths[] = {{100, 250}, {10000, 520}, {300, 300}};
  for (const auto& w : widths) {
    control::ControlRequest request{"ui.set", base::JsonValue(Json{{"dockWidth", w.given}}), {}, std::nullopt};
    control::dispatch(h.app(), h.ctx(), request);
    EXPECT_EQ(panels::requested_dock_width(h.ctx()), w.requested) << w.given;
  }
}

TEST(ControlSet, StateChanges) {
  AppHarness h;
  h.settle();
  Client client(h);
  EXPECT_EQ(client.call("ui.set", Json{{"rotation", 45}}), failure("no document open"));
  EXPECT_EQ(client.call("ui.set", Json{{"zoom", 2}, {"center", {1, 2}}}), success(nullptr)) << "no document: no change";
  EXPECT_EQ(client.call("ui.set", Json::array()), success(nullptr));
  EXPECT_EQ(client.call("ui.set", Json{{"tool", 4}}), success(nullptr));
  EXPECT_EQ(h.app().state.tool, state::Tool::Brush);
  EXPECT_EQ(client.call("ui.set", Json{{"brushSize", "big"}}), success(nullptr));

  EXPECT_EQ(client.call("ui.set", Json{{"tool", "rect marquee"},
                                        {"maskTarget", true},
                                        {"vectorMaskTarget", true},
                                        {"panels", {{"layers", false}}},
                                        {"colorPanel", {{"background", true}}},
                                        {"dockTabs", {{"color", 2}}},
                                        {"dock", {{"collapsed", {"layers"}}}},
                                        {"theme", "classic"},
                                        {"gradientBlendMode", "multiply"},
                                        {"gradientClassic", true},
                                        {"brushesView", "grid"},
                                        {"brushPicker", {100, 200}}}),
            success(nullptr));
  const state::UiState& st = h.app().state;
  EXPECT_EQ(st.tool, state::Tool::RectMarquee);
  EXPECT_FALSE(st.layer_mask_target);
  EXPECT_TRUE(st.vector_mask_target) << "both given: the vector mask wins";
  EXPECT_FALSE(st.panels.layers);
  EXPECT_TRUE(st.panels.color);
  EXPECT_TRUE(st.color_panel_background);
  EXPECT_EQ(st.dock_tabs.color, 2u);
  EXPECT_EQ(st.dock_layout.collapsed, (std::vector<dock::Group>{dock::Group::Layers}));
  EXPECT_EQ(st.dock_layout.order, state::DockLayout{}.order);
  EXPECT_EQ(st.theme, ThemeKind::Classic);
  EXPECT_EQ(st.tool_options.gradient_blend_mode, color::BlendMode::Multiply);
  EXPECT_TRUE(st.tool_options.gradient_classic);
  EXPECT_EQ(st.brushes.view, state::BrushesView::Grid);
  EXPECT_EQ(st.brushes.picker, (std::array<float, 2>{100.0f, 200.0f}));
  EXPECT_EQ(client.call("ui.set", Json{{"brushPicker", nullptr}}), success(nullptr));
  EXPECT_FALSE(st.brushes.picker.has_value());
}

// ---- document to screen -------------------------------------------------------

TEST(ControlScreenPoint, FollowsZoomRotationAndMirror) {
  AppHarness h;
  h.settle();
  QuorvantisApp& app = h.app();
  app.document_area = Rect::from_min_size({100, 50}, {400, 300});  // centre (300, 200)
  EXPECT_EQ(control::screen_point(app, 5, 5), (Vec2{300, 200})) << "no document: the centre";
  h.session().add_document(small_document("A"), std::nullopt);
  app.sync_views();
  state::View& view = app.state.views.at(0);
  view.center = {10, 10};
  const struct {
    float zoom;
    float rotation;
    bool mirror;
    bool rulers;
    double x, y;
    Vec2 expected;
  } cases[] = {
      {1, 0, false, false, 11, 10, {301, 200}},
      {1, 90, false, false, 11, 10, {300, 201}},
      {2, 0, false, false, 12, 13, {304, 206}},
      {2, 0, true, false, 12, 13, {296, 206}},
      {1, 0, false, true, 10, 10, {308, 208}},
      {1, 0, false, false, 1e300, 10, {300, 200}},
  };
  for (const auto& c : cases) {
    view.zoom = c.zoom;
    view.rotation = c.rotation;
    app.state.view_options.flip_horizontal = c.mirror;
    app.state.view_options.rulers = c.rulers;
    const Vec2 p = control::screen_point(app, c.x, c.y);
    EXPECT_NEAR(p.x, c.expected.x, 1e-4) << c.zoom << " " << c.rotation << " " << c.x;
    EXPECT_NEAR(p.y, c.expected.y, 1e-4) << c.zoom << " " << c.rotation << " " << c.y;
  }
}

// ---- synthetic input ------------------------------------------------------------

std::string mods_text(Modifiers m) {
  return fmt::format("{}{}{}{}{}", m.alt ? "a" : "", m.ctrl ? "c" : "", m.shift ? "s" : "", m.mac_cmd ? "m" : "",
                     m.command ? "C" : "");
}

// Events as short texts, to compare and print.
std::vector<std::string> texts(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) {
    if (const auto* k = std::get_if<KeyEvent>(&e))
      out.push_back(fmt::format("key {} {} [{}]", key_name(k->key), k->pressed ? "down" : "up", mods_text(k->modifiers)));
    else if (const auto* t = std::get_if<TextEvent>(&e))
      out.push_back(fmt::format("text '{}'", t->text));
    else if (const auto* m = std::get_if<PointerMovedEvent>(&e))
      out.push_back(fmt::format("move {} {}", m->pos.x, m->pos.y));
    else if (const auto* b = std::get_if<PointerButtonEvent>(&e))
      out.push_back(fmt::format("button {} {} {} {} [{}]", static_cast<int>(b->button), b->pressed ? "down" : "up",
                                b->pos.x, b->pos.y, mods_text(b->modifiers)));
    else
      out.push_back("other");
  }
  return out;
}

// The pointer and key events the toolkit received, frame by frame.
struct Recorder final : public Plugin {
  std::vector<std::vector<Event>> frames;
  std::string_view debug_name() const override { return "test recorder"; }
  void on_input(RawInput& raw) override {
    std::vector<Event> kept;
    for (const Event& e : raw.events)
      if (!std::holds_alternative<ScreenshotEvent>(e)) kept.push_back(e);
    if (!kept.empty()) frames.push_back(std::move(kept));
  }
};

TEST(ControlInput, ClicksArriveOneReleasePerFrameAndAreAnsweredAfterTheLast) {
  AppHarness h;
  h.settle();
  auto recorder = std::make_shared<Recorder>();
  h.ctx().add_plugin(recorder);
  Client client(h);
  auto answer = client.send("ui.click", Json{{"x", 10}, {"y", 20.5}, {"count", 2}, {"button", "Right"}});
  h.frame();
  h.frame();
  EXPECT_FALSE(answer.try_take().has_value()) << "the second click is delivered in this frame's successor";
  const Json done = client.wait(answer, 5);
  EXPECT_EQ(done, success(nullptr));
  ASSERT_EQ(recorder->frames.size(), 2u);
  EXPECT_EQ(texts(recorder->frames[0]),
            (std::vector<std::string>{"move 10 20.5", "button 0 down 10 20.5 []", "button 0 up 10 20.5 []"}));
  EXPECT_EQ(texts(recorder->frames[1]), (std::vector<std::string>{"button 0 down 10 20.5 []", "button 0 up 10 20.5 []"}));
}

TEST(ControlInput, QueuedEvents) {
  AppHarness h;
  h.settle();
  Client client(h);
  const struct {
    const char* method;
    Json params;
    std::vector<std::string> queued;
  } cases[] = {
      {"ui.click", Json{{"count", 0}, {"x", "far"}}, {"move 0 0"}},
      {"ui.move", Json{{"x", 3}, {"y", 4}}, {"move 3 4"}},
      {"ui.click",
       Json{{"x", 1}, {"y", 1}, {"button", "middle"}},
       {"move 1 1", "button 2 down 1 1 []", "button 2 up 1 1 []"}},
      {"ui.click", Json{{"button", "secondary"}}, {"move 0 0", "button 1 down 0 0 []", "button 1 up 0 0 []"}},
      {"ui.key", Json{{"key", "ArrowLeft"}, {"command", true}}, {"key Left down [mC]", "key Left up [mC]"}},
      {"ui.key",
       Json{{"key", "A"}, {"modifiers", {{"shift", true}, {"alt", 1}}}, {"command", true}},
       {"key A down [s]", "key A up [s]"}},
      {"ui.type", Json{{"text", ""}}, {"text ''"}},
  };
  for (const auto& c : cases) {
    h.app().synthetic_input.clear();
    control::ControlRequest request{c.method, base::JsonValue(c.params), {}, std::nullopt};
    const control::Answer a = control::dispatch(h.app(), h.ctx(), request);
    EXPECT_TRUE(std::holds_alternative<control::Answer::AfterInput>(a.value)) << c.method << c.params;
    EXPECT_EQ(texts(h.app().synthetic_input), c.queued) << c.method << c.params;
  }
  h.app().synthetic_input.clear();
  EXPECT_EQ(client.call("ui.click", Json{{"count", 257}}), failure("`count` must be at most 256 (got 257)"));
  EXPECT_EQ(client.call("ui.key", Json{{"key", "Hyper"}}), failure("unknown key `Hyper`"));
  EXPECT_EQ(client.call("ui.key", Json::object()), failure("missing `key`"));
  EXPECT_EQ(client.call("ui.type", Json{{"text", 1}}), failure("missing `text`"));
  EXPECT_TRUE(h.app().synthetic_input.empty()) << "refused requests queue nothing";
}

TEST(ControlInput, PointerSetsToolSpaceAndTheColourRangePointerState) {
  AppHarness h;
  h.settle();
  Client client(h);
  EXPECT_EQ(client.call("ui.pointer", Json{{"events", 1}}), failure("missing `events`"));
  h.app().state.status = "ready";
  EXPECT_EQ(client.call("ui.pointer", Json{{"events", Json::array()}, {"tool", "Move"}, {"space", true}}),
            success(Json{{"status", "ready"}}));
  EXPECT_EQ(h.app().state.tool, state::Tool::Move);
  EXPECT_TRUE(h.app().state.space_held);
  const std::uint64_t range =
      h.app().state.open_dialog(state::DialogKind::Command, base::JsonValue(Json{{"__colorRange", true}}));
  const struct {
    Json events;
    bool down;
  } cases[] = {{Json::array({{{"kind", "down"}}}), true},
               {Json::array({{{"kind", "drag"}}, 5}), true},
               {Json::array({{{"kind", "up"}}}), false},
               {Json::array({{{"kind", "sideways"}}}), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(client.call("ui.pointer", Json{{"events", c.events}, {"tool", "Nope"}})["ok"], true);
    EXPECT_EQ(h.app().state.dialogs.back().params.get()["__pointerDown"], c.down) << c.events;
  }
  EXPECT_EQ(h.app().state.tool, state::Tool::Move) << "an unknown tool name is ignored";
  EXPECT_FALSE(h.app().state.space_held);
  EXPECT_EQ(h.app().state.dialogs.back().id, range);
}

// ---- window, screenshots, menus, dialogs ----------------------------------------

TEST(ControlWindow, ResizeTakesDefaultsSaturatesAndKeepsTheMinimum) {
  const struct {
    Json params;
    Vec2 size;
  } cases[] = {
      {Json::object(), {1280, 800}},
      {Json{{"width", 1600}, {"height", 1000}}, {1600, 1000}},
      {Json{{"width", 100}, {"height", -5}}, {760, 480}},
      {Json{{"width", 1e39}, {"height", "tall"}}, {1280, 800}},
      {Json{{"width", 1e30}, {"height", 18446744073709551615ull}}, {32767, 32767}},
      {Json{{"width", 1000.7}, {"height", 600.2}}, {1000, 600}},
  };
  for (const auto& c : cases) EXPECT_EQ(control::methods::resize_size(c.params), c.size) << c.params;

  AppHarness h;
  h.settle();
  Client client(h);
  EXPECT_EQ(client.call("ui.resize", Json{{"width", 900}, {"height", 700}}), success(nullptr));
  EXPECT_EQ(client.last_output().inner_size, (Vec2{900, 700}));
  EXPECT_EQ(client.call("ui.focus"), success(nullptr));
  EXPECT_TRUE(client.last_output().show_requested);
  EXPECT_TRUE(client.last_output().focus_requested);
}

TEST(ControlWindow, Base64) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.in.begin(), c.in.end());
    EXPECT_EQ(control::base64(bytes), c.out) << c.in;
  }
}

TEST(ControlWindow, ScreenshotsInlineAndIntoTheWorkspace) {
  Workspace ws;
  Services services = workspace_services(ws);
  services.encode_png = [](std::uint32_t w, std::uint32_t h,
                           std::span<const std::uint8_t> rgba) -> std::expected<Bytes, std::string> {
    if (rgba.size() != std::size_t{w} * h * 4) return std::unexpected(std::string("size mismatch"));
    return Bytes{'f', 'o', 'o'};
  };
  AppHarness h(std::move(services));
  h.settle();
  Client client(h);
  const Json inline_shot = client.call("ui.screenshot", Json{{"focus", false}});
  ASSERT_EQ(inline_shot["ok"], true) << inline_shot;
  const Json& r = inline_shot["result"];
  EXPECT_EQ(r["base64"], "Zm9v");
  EXPECT_EQ(r["mime"], "image/png");
  EXPECT_GT(r["width"].get<int>(), 0);
  EXPECT_GT(r["height"].get<int>(), 0);

  const Json written = client.call("ui.screenshot", Json{{"path", "out/shot.png"}});
  EXPECT_EQ(written, success(Json{{"height", r["height"]}, {"path", "out/shot.png"}, {"width", r["width"]}}));
  EXPECT_EQ(ws.written.at("out/shot.png"), (Bytes{'f', 'o', 'o'}));
  EXPECT_EQ(client.call("ui.screenshot", Json{{"path", "../shot.png"}}),
            failure("automation write `../shot.png` escapes the root"));
  EXPECT_EQ(h.app().next_screenshot_id, 3u);

  ColorImage image = ColorImage::filled(2, 2, Color32::from_rgb(1, 2, 3));
  h.app().services.encode_png = nullptr;
  EXPECT_EQ(control::save_screenshot(h.app(), image, std::nullopt).get(), failure("no PNG encoder configured"));
  h.app().services.encode_png = [](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>)
      -> std::expected<Bytes, std::string> { return Bytes{1}; };
  h.app().services.automation_write = nullptr;
  EXPECT_EQ(control::save_screenshot(h.app(), image, "a.png").get(),
            failure("automation write authority is not configured"));
}

TEST(ControlMenus, ListInvokeAndTheModalRule) {
  AppHarness h;
  h.settle();
  Client client(h);
  const Json list = client.call("ui.menu.list");
  ASSERT_EQ(list["ok"], true);
  ASSERT_FALSE(list["result"].empty());
  const Json* new_row = nullptr;
  for (const Json& row : list["result"])
    if (row["id"] == "file.new") new_row = &row;
  ASSERT_NE(new_row, nullptr);
  EXPECT_EQ(*new_row, (Json{{"id", "file.new"}, {"label", "New…"}, {"path", {"File"}}, {"shortcut", "Cmd+N"},
                            {"enabled", true}, {"checked", nullptr}}));

  EXPECT_EQ(client.call("ui.menu.invoke", Json::object()), failure("missing `command`"));
  h.app().state.open_dialog(state::DialogKind::About, base::JsonValue::object());
  EXPECT_EQ(client.call("ui.menu.invoke", Json{{"command", "file.save"}}),
            failure("menu command is unavailable while a modal dialog is open"));
  EXPECT_EQ(client.call("ui.menu.invoke", Json{{"command", "view.zoomIn"}}), failure("no document"))
      << "zooming is allowed over a dialog";
  EXPECT_EQ(client.call("engine.execute", Json{{"command", "window.togglePanels"}}), success(nullptr))
      << "engine.execute does not ask the modal rule";
}

TEST(ControlDialogs, OpenSetConfirmCancel) {
  AppHarness h(Services{}, true, test_session());
  h.settle();
  Client client(h);
  auto open = [&](Json params) { return client.call("ui.dialog.open", std::move(params)); };
  const Json about = open(Json{{"kind", "About"}, {"fields", {{"x", 1}}}});
  ASSERT_EQ(about["ok"], true) << about;
  const auto a = about["result"]["dialog"].get<std::uint64_t>();
  const auto b = open(Json{{"kind", "command"}, {"command", "test.cmd"}})["result"]["dialog"].get<std::uint64_t>();
  const auto c = open(Json{{"kind", "newDocument"}})["result"]["dialog"].get<std::uint64_t>();
  EXPECT_EQ(h.app().state.dialogs.at(0).params.get(), (Json{{"x", 1}}));
  EXPECT_EQ(open(Json{{"kind", "command"}}), failure("command dialogs need `command`"));
  EXPECT_EQ(open(Json{{"kind", "layerStyle"}}), failure("no active layer"));
  EXPECT_EQ(open(Json{{"kind", "Sheet"}}), failure("unknown dialog kind `Sheet`"));

  EXPECT_EQ(client.call("ui.dialog.set", Json{{"dialog", 999}, {"field", "x"}}), failure("no dialog 999"));
  EXPECT_EQ(client.call("ui.dialog.set", Json{{"dialog", b}}), failure("need `dialog` and `field`"));
  EXPECT_EQ(client.call("ui.dialog.set", Json{{"dialog", b}, {"field", "amount"}, {"value", 3}}), success(nullptr));

  EXPECT_EQ(client.call("ui.dialog.cancel", Json{{"dialog", b + 100}}), failure("no such dialog"));
  EXPECT_EQ(client.call("ui.dialog.confirm", Json::object()), failure("missing `dialog`"));
  EXPECT_EQ(client.call("ui.dialog.confirm", Json{{"dialog", b}}), success(Json{{"value", 1}}));
  EXPECT_EQ(command_probe().last_params, (Json{{"__command", "test.cmd"}, {"amount", 3}}));
  EXPECT_EQ(client.call("ui.dialog.confirm", Json{{"dialog", b}}), failure(fmt::format("no dialog {}", b)));
  EXPECT_EQ(client.call("ui.dialog.apply", Json{{"dialog", a}}), failure("Apply is only available for Preferences"));
  EXPECT_EQ(client.call("ui.dialog.cancel", Json{{"dialog", a}}), success(nullptr));
  ASSERT_EQ(h.app().state.dialogs.size(), 1u);
  EXPECT_EQ(h.app().state.dialogs[0].id, c);
  EXPECT_EQ(client.call("ui.dialog.set", Json{{"dialog", c}, {"field", "width"}, {"value", 30}}), success(nullptr));
  EXPECT_EQ(client.call("ui.dialog.confirm", Json{{"dialog", c}})["ok"], true) << "OK on New Document makes one";
  ASSERT_EQ(h.session().docs.size(), 1u);
  EXPECT_EQ(h.session().docs[0].document()->size.width, 30u);
}

TEST(ControlDialogs, TheAuthorisationServiceSeesWhatADialogWillRun) {
  Services services;
  std::vector<std::string> asked;
  services.authorize_command = [&](std::string_view id, const Json&) -> TextResult {
    asked.emplace_back(id);
    return std::unexpected(fmt::format("automation may not run {}", id));
  };
  AppHarness h(std::move(services), true, test_session());
  h.settle();
  Client client(h);
  const std::uint64_t d =
      h.app().state.open_dialog(state::DialogKind::Command, base::JsonValue(Json{{"__command", "test.cmd"}}));
  EXPECT_EQ(client.call("ui.dialog.confirm", Json{{"dialog", d}}), failure("automation may not run test.cmd"));
  EXPECT_EQ(h.app().state.dialogs.size(), 1u) << "a refused dialog stays open";
  EXPECT_EQ(client.call("ui.menu.invoke", Json{{"command", "view.zoomIn"}}), failure("automation may not run view.zoomIn"));
  EXPECT_EQ(asked, (std::vector<std::string>{"test.cmd", "view.zoomIn"}));
  EXPECT_EQ(command_probe().calls, 0);
}

TEST(ControlWindows, OpenCloseContextAndGpu) {
  AppHarness h;
  h.settle();
  Client client(h);
  EXPECT_EQ(client.call("ui.window.open", Json{{"document", 0}}), failure("no document 0"));
  h.session().add_document(small_document("A"), std::nullopt);
  h.session().add_document(small_document("B"), std::nullopt);
  const Json opened = client.call("ui.window.open", Json{{"document", 0}});
  ASSERT_EQ(opened["ok"], true) << opened;
  const auto id = opened["result"]["window"].get<std::uint64_t>();
  EXPECT_EQ(h.session().active, 0u);
  ASSERT_EQ(h.app().state.windows.size(), 1u);
  EXPECT_EQ(h.app().state.windows[0].document, 0u);
  EXPECT_EQ(client.call("ui.window.close", Json::object()), failure("missing `window`"));
  EXPECT_EQ(client.call("ui.window.close", Json{{"window", id}}), success(nullptr));
  EXPECT_EQ(client.call("ui.window.close", Json{{"window", id}}), failure(fmt::format("no window {}", id)));
  EXPECT_EQ(h.session().docs.size(), 2u) << "the document stays open";

  EXPECT_EQ(client.call("ui.context.choose", Json::object()), failure("missing `id`"));
  EXPECT_EQ(client.call("ui.context.choose", Json{{"id", "select.all"}}), failure("no canvas context menu is open"));
  // A secondary press with the Lasso opens its menu; the inspection lists
  // the entries and choosing one runs it.
  ASSERT_EQ(client.call("ui.pointer", Json{{"events", Json::array({Json{{"kind", "down"}, {"x", 5}, {"y", 5}}})},
                                           {"tool", "Lasso"}, {"button", "right"}})["ok"],
            true);
  const Json menu = client.call("ui.inspect", Json::object())["result"]["canvasToolMenu"];
  ASSERT_TRUE(menu.is_object()) << menu;
  EXPECT_EQ(menu["tool"], "Lasso");
  EXPECT_EQ(menu["entries"].size(), 5u);
  EXPECT_EQ(menu["entries"][3], (Json{{"separator", true}}));
  EXPECT_EQ(client.call("ui.context.choose", Json{{"id", "select.deselect"}}), failure("context action is unavailable"));
  EXPECT_EQ(client.call("ui.context.choose", Json{{"id", "select.all"}}),
            success(Json{{"command", "select.all"}, {"dialog", nullptr}}));
  EXPECT_TRUE(h.session().active_state()->document()->selection.has_value());
  EXPECT_TRUE(client.call("ui.inspect", Json::object())["result"]["canvasToolMenu"].is_null());

  const Json lost = client.call("ui.gpu.simulateLoss", Json{{"error", true}});
  ASSERT_EQ(lost["ok"], true);
  EXPECT_EQ(lost["result"]["wasActive"], false);
  EXPECT_EQ(lost["result"]["gpuInfo"]["canvas"], "cpu");
}

}  // namespace
}  // namespace quorvantis::ui
