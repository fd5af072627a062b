// The real program under a virtual X server, driven through its control
// server: each method once, clicks spread over frames, a screenshot probed
// at rectangles computed from the fitted picture, saving into the write
// folder, and quitting with unsaved work.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "control_client.h"
#include "e2e_client.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/ui/app/panels.h"
#include "test_files.h"

namespace quorvantis::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using e2e::put_file;

// 100 x 160: the left half red, the right half blue.
std::vector<std::uint8_t> halves_png() {
  constexpr std::uint32_t w = 100;
  constexpr std::uint32_t h = 160;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 3];
      p[0] = x < w / 2 ? 220 : 30;
      p[1] = 30;
      p[2] = x < w / 2 ? 30 : 220;
    }
  auto image = codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
  return codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgb, {}).value();
}

using e2e::Client;

Json ok(Json result) { return Json{{"ok", true}, {"result", std::move(result)}}; }

TEST(ControlE2e, DrivesTheRealWindowFromOpenToQuit) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-control-e2e");
  put_file(dir / "in" / "a.png", halves_png());

  auto session = e2e::start_session(e2e::settings_in(dir));
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;

  EXPECT_EQ(s.call("app.open", {{"path", "a.png"}}),
            ok({{"name", "a.png"}, {"path", "a.png"}, {"warnings", Json::array()}}));
  EXPECT_EQ(s.call("app.open", {{"path", "../a.png"}})["ok"], false);
  EXPECT_EQ(s.call("ui.resize", {{"width", 1200}, {"height", 800}}), ok(nullptr));
  EXPECT_EQ(s.call("ui.focus"), ok(nullptr));
  EXPECT_EQ(s.call("ui.click", {{"x", 5}, {"y", 5}, {"count", 3}}), ok(nullptr));
  EXPECT_EQ(s.call("ui.move", {{"x", 600}, {"y", 400}}), ok(nullptr));
  EXPECT_EQ(s.call("ui.key", {{"key", "Escape"}}), ok(nullptr));
  EXPECT_EQ(s.call("ui.type", {{"text", "x"}}), ok(nullptr));
  EXPECT_EQ(s.call("ui.pointer", {{"events", Json::array()}})["ok"], true);

  const Json inspected = s.call("ui.inspect");
  ASSERT_EQ(inspected["ok"], true) << inspected;
  const Json& snapshot = inspected["result"];
  EXPECT_EQ(snapshot["document"]["name"], "a.png");
  const double width = snapshot["window"]["width"].get<double>();
  EXPECT_EQ(width, 1200.0) << "the window took the size asked for";

  const Json shot = s.call("ui.screenshot", {{"path", "shot.png"}});
  ASSERT_EQ(shot["ok"], true) << shot;
  const std::string png = testing::read_file(dir / "out" / "shot.png");
  auto image = codecs::decode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, shot["result"]["width"].get<std::uint32_t>());
  const std::size_t ch = image->layout == codecs::ChannelLayout::Rgba ? 4 : 3;
  const double ppp = snapshot["window"]["pixelsPerPoint"].get<double>();
  auto at = [&](double x, double y) {
    const std::size_t i =
        (static_cast<std::size_t>(y * ppp) * image->width + static_cast<std::size_t>(x * ppp)) * ch;
    return std::array<int, 3>{image->data[i], image->data[i + 1], image->data[i + 2]};
  };
  // A document just opened is fitted, never enlarged, in the middle of the
  // canvas: the document area between the window's bars, toolbar and dock,
  // less the 36-point tab strip. The 100 x 160 picture shows at 100 %.
  const Json& area = snapshot["chrome"]["documentArea"];
  const double cx = (area[0].get<double>() + area[2].get<double>()) / 2.0;
  const double cy = (area[1].get<double>() + 36.0 + area[3].get<double>()) / 2.0;
  const double half = 50.0;
  const auto left = at(cx - half / 2.0, cy);
  const auto right = at(cx + half / 2.0, cy);
  const auto beside = at(cx + half + 40.0, cy);
  EXPECT_GT(left[0], 180) << left[0] << " " << left[2];
  EXPECT_LT(left[2], 80);
  EXPECT_GT(right[2], 180) << right[0] << " " << right[2];
  EXPECT_LT(right[0], 80);
  EXPECT_FALSE(beside[0] > 180 || beside[2] > 180) << "outside the picture";

  const Json inline_shot = s.call("ui.screenshot", {{"focus", false}});
  ASSERT_EQ(inline_shot["ok"], true);
  EXPECT_EQ(inline_shot["result"]["mime"], "image/png");
  EXPECT_EQ(inline_shot["result"]["width"], image->width);
  EXPECT_TRUE(inline_shot["result"]["base64"].get<std::string>().starts_with("iVBORw0KGgo"));

  EXPECT_EQ(s.call("ui.set", {{"zoom", 2}, {"center", {50, 80}}}), ok(nullptr));
  const Json view = s.call("ui.inspect")["result"]["views"][0];
  EXPECT_EQ(view["zoom"], 2.0);
  EXPECT_EQ(view["center"], Json::array({50.0, 80.0}));
  EXPECT_EQ(s.call("ui.menu.invoke", {{"command", "view.zoomIn"}}), ok(nullptr));
  EXPECT_GT(s.call("ui.inspect")["result"]["views"][0]["zoom"].get<double>(), 2.0);

  const Json about = s.call("ui.dialog.open", {{"kind", "about"}});
  ASSERT_EQ(about["ok"], true) << about;
  const Json dialog = about["result"]["dialog"];
  const Json other = s.call("ui.dialog.open", {{"kind", "newDocument"}})["result"]["dialog"];
  EXPECT_EQ(s.call("ui.dialog.set", {{"dialog", dialog}, {"field", "x"}, {"value", 1}}), ok(nullptr));
  EXPECT_EQ(s.call("ui.dialog.apply", {{"dialog", dialog}}),
            (Json{{"ok", false}, {"error", "Apply is only available for Preferences"}}));
  EXPECT_EQ(s.call("ui.menu.invoke", {{"command", "file.new"}})["error"],
            "menu command is unavailable while a modal dialog is open");
  EXPECT_EQ(s.call("ui.dialog.cancel", {{"dialog", other}}), ok(nullptr));
  EXPECT_EQ(s.call("ui.dialog.confirm", {{"dialog", dialog}}), ok(nullptr));
  EXPECT_EQ(s.call("ui.inspect")["result"]["dialogs"], Json::array());
  EXPECT_EQ(s.call("ui.context.choose", {{"id", "select.all"}})["error"], "no canvas context menu is open");
  const Json window = s.call("ui.window.open", {{"document", 0}});
  ASSERT_EQ(window["ok"], true) << window;
  EXPECT_EQ(s.call("ui.window.close", {{"window", window["result"]["window"]}}), ok(nullptr));
  EXPECT_EQ(s.call("ui.gpu.simulateLoss")["ok"], true);
  EXPECT_EQ(s.call("jobs.cancel"), ok({{"cancelled", 0}}));
  EXPECT_EQ(s.call("engine.commands")["ok"], true);
  EXPECT_EQ(s.call("jobs.list")["ok"], true);
  EXPECT_EQ(s.call("ui.menu.list")["ok"], true);
  EXPECT_EQ(s.call("app.save", {{"path", "a.ambl"}}), ok({{"path", "a.ambl"}, {"warnings", Json::array()}}));
  EXPECT_TRUE(fs::exists(dir / "out" / "a.ambl"));

  // Unsaved work: the quit still closes the window without a question.
  EXPECT_EQ(s.call("engine.execute", {{"command", "select.all"}})["ok"], true);
  EXPECT_EQ(s.call("ui.inspect")["result"]["session"]["documents"][0]["dirty"], true);
  EXPECT_EQ(s.call("app.quit"), ok(nullptr));
  const std::optional<int> status = launched.wait(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "still running after app.quit\n" << launched.standard_error();
  EXPECT_EQ(*status, 0) << launched.standard_error();
  fs::remove_all(dir);
}

// Runs a command with the launched program's X server and returns its
// standard output; none when it failed.
std::optional<std::string> on_display(const control_client::XEnvironment& x, const std::string& command) {
  const std::string line = "DISPLAY='" + x.display + "' XAUTHORITY='" + x.xauthority + "' " + command;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// Polls the first view until `changed` holds or five seconds pass.
Json wait_for_view(Client& s, const std::function<bool(const Json&)>& changed) {
  Json view;
  for (int i = 0; i < 100; ++i) {
    view = s.call("ui.inspect")["result"]["views"][0];
    if (changed(view)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return view;
}

// Independent tools on the same X server: xdotool's pointer and wheel
// events reach the canvas as real input, and ImageMagick's capture of the
// window holds the same pixels as the server's own screenshot.
TEST(ControlE2e, IndependentToolsAgreeWithTheServer) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 && "
                  "command -v import >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-control-x");
  put_file(dir / "in" / "a.png", halves_png());

  auto launched = control_client::Launched::start(e2e::settings_in(dir));
  ASSERT_TRUE(launched.has_value()) << launched.error();
  const auto x = launched->x_environment();
  ASSERT_TRUE(x.has_value());
  auto connection = launched->connect();
  ASSERT_TRUE(connection.has_value()) << connection.error();
  Client s(std::move(*connection));
  ASSERT_EQ(s.call("app.open", {{"path", "a.png"}})["ok"], true);

  const auto window = on_display(*x, "xdotool search --sync --limit 1 --name Ambrelune");
  ASSERT_TRUE(window.has_value());
  const std::string id = std::to_string(std::stoul(*window));
  const auto geometry = on_display(*x, "xdotool getwindowgeometry --shell " + id);
  ASSERT_TRUE(geometry.has_value());
  auto field = [&](const std::string& key) {
    const std::size_t at = geometry->find(key + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry->substr(at + key.size() + 1));
  };
  const int left = field("X");
  const int top = field("Y");
  const Json snapshot = s.call("ui.inspect")["result"];
  EXPECT_EQ(field("WIDTH"), snapshot["window"]["width"].get<double>());
  EXPECT_EQ(field("HEIGHT"), snapshot["window"]["height"].get<double>());

  // The wheel scrolls the canvas, Alt and the wheel zoom it.
  const Json before = snapshot["views"][0];
  const int px = left + static_cast<int>(snapshot["window"]["width"].get<double>() / 2);
  const int py = top + static_cast<int>(snapshot["window"]["height"].get<double>() / 2);
  ASSERT_TRUE(on_display(*x, "xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 5"));
  const Json scrolled = wait_for_view(s, [&](const Json& v) { return v["center"] != before["center"]; });
  EXPECT_GT(scrolled["center"][1].get<double>(), before["center"][1].get<double>()) << scrolled;
  EXPECT_EQ(scrolled["zoom"], before["zoom"]);
  ASSERT_TRUE(on_display(*x, "xdotool keydown alt click 4 keyup alt"));
  const Json zoomed = wait_for_view(s, [&](const Json& v) { return v["zoom"] != before["zoom"]; });
  EXPECT_GT(zoomed["zoom"].get<double>(), before["zoom"].get<double>()) << zoomed;

  // Both captures read the same frame once nothing moves any more.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Json shot = s.call("ui.screenshot", {{"path", "shot.png"}, {"focus", false}});
  ASSERT_EQ(shot["ok"], true) << shot;
  ASSERT_TRUE(on_display(*x, "import -window " + id + " png:'" + (dir / "import.png").string() + "'"));
  auto decode = [](const fs::path& p) {
    const std::string bytes = testing::read_file(p);
    return codecs::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  auto ours = decode(dir / "out" / "shot.png");
  auto theirs = decode(dir / "import.png");
  ASSERT_TRUE(ours.has_value() && theirs.has_value());
  ASSERT_EQ(ours->width, theirs->width);
  ASSERT_EQ(ours->height, theirs->height);
  const std::size_t ours_ch = ours->layout == codecs::ChannelLayout::Rgba ? 4 : 3;
  const std::size_t theirs_ch = theirs->layout == codecs::ChannelLayout::Rgba ? 4 : 3;
  ASSERT_GE(theirs_ch, 3u) << "import wrote a grey or palette picture";
  std::size_t differing = 0;
  for (std::size_t i = 0; i < std::size_t{ours->width} * ours->height; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(int(ours->data[i * ours_ch + c]) - int(theirs->data[i * theirs_ch + c])) > 2) ++differing;
  EXPECT_EQ(differing, 0u);

  EXPECT_EQ(s.call("app.quit"), ok(nullptr));
  EXPECT_TRUE(launched->wait(std::chrono::seconds(30)).has_value());
  fs::remove_all(dir);
}

// 200 x 200, opaque white with a red square over [40, 90) x [60, 110) and a
// transparent corner from (150, 150).
std::vector<std::uint8_t> square_png() {
  constexpr std::uint32_t side = 200;
  std::vector<std::uint8_t> px(std::size_t{side} * side * 4);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * side + x) * 4];
      const bool red = x >= 40 && x < 90 && y >= 60 && y < 110;
      const bool clear = x >= 150 && y >= 150;
      p[0] = 255;
      p[1] = red ? 0 : 255;
      p[2] = red ? 0 : 255;
      p[3] = clear ? 0 : 255;
    }
  auto image = codecs::Image::from_raw(side, side, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, std::move(px));
  return codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgba, {}).value();
}

// The canvas under Xvfb at several zooms, turned and mirrored: probes at
// screen points computed from the view the server reports find the red
// square, the white beside it, the checkerboard under transparency and the
// canvas colour outside the document.
TEST(ControlE2e, CanvasShowsTheDocumentWhereTheViewSays) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-canvas-e2e");
  put_file(dir / "in" / "s.png", square_png());
  auto session = e2e::start_session(e2e::settings_in(dir));
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;
  ASSERT_EQ(s.call("app.open", {{"path", "s.png"}})["ok"], true);
  // Tall enough that the probes at zoom 4 stay above the notice in the corner.
  ASSERT_EQ(s.call("ui.resize", {{"width", 1200}, {"height", 900}}), ok(nullptr));
  // The pointer rests on the status bar, so no tool cursor covers a probe.
  ASSERT_EQ(s.call("ui.move", {{"x", 5}, {"y", 890}}), ok(nullptr));

  struct Case {
    double zoom;
    double rotation;
    bool mirror;
  };
  const Case cases[] = {{0.25, 0, false}, {1, 0, false}, {4, 0, false}, {1, 90, false}, {1, 0, true}, {2, -90, true}};
  bool mirrored = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " rotation " << c.rotation << " mirror " << c.mirror);
    if (c.mirror != mirrored) {
      ASSERT_EQ(s.call("ui.menu.invoke", {{"command", "view.flipHorizontal"}})["ok"], true);
      mirrored = c.mirror;
    }
    ASSERT_EQ(s.call("ui.set", {{"zoom", c.zoom}, {"center", {100, 100}}, {"rotation", c.rotation}}), ok(nullptr));
    const Json snapshot = s.call("ui.inspect")["result"];
    const Json view = snapshot["views"][0];
    ASSERT_EQ(view["zoom"], c.zoom);
    const Json shot = s.call("ui.screenshot", {{"path", "probe.png"}, {"focus", false}});
    ASSERT_EQ(shot["ok"], true) << shot;
    const std::string png = testing::read_file(dir / "out" / "probe.png");
    auto image = codecs::decode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(image.has_value());
    const std::size_t ch = image->layout == codecs::ChannelLayout::Rgba ? 4 : 3;
    const double ppp = snapshot["window"]["pixelsPerPoint"].get<double>();
    // The canvas: the document area less the 36-point tab strip.
    const Json& area = snapshot["chrome"]["documentArea"];
    const double cx = (area[0].get<double>() + area[2].get<double>()) / 2.0;
    const double cy = (area[1].get<double>() + 36.0 + area[3].get<double>()) / 2.0;
    const double r = c.rotation * std::numbers::pi / 180.0;
    auto screen = [&](double x, double y) {
      const double dx = x - 100.0, dy = y - 100.0;
      double u = (dx * std::cos(r) - dy * std::sin(r)) * c.zoom;
      const double v = (dx * std::sin(r) + dy * std::cos(r)) * c.zoom;
      if (c.mirror) u = -u;
      return std::array<double, 2>{cx + u, cy + v};
    };
    auto pixel = [&](std::array<double, 2> p) {
      const std::size_t i = (static_cast<std::size_t>(p[1] * ppp) * image->width + static_cast<std::size_t>(p[0] * ppp)) * ch;
      return std::array<int, 3>{image->data[i], image->data[i + 1], image->data[i + 2]};
    };
    auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
      return std::abs(a[0] - b[0]) <= 12 && std::abs(a[1] - b[1]) <= 12 && std::abs(a[2] - b[2]) <= 12;
    };
    // Probes sit well inside their regions, at least three screen pixels from an edge at 1/4.
    const auto red = pixel(screen(65, 85));
    EXPECT_TRUE(near(red, {255, 0, 0})) << red[0] << " " << red[1] << " " << red[2];
    const auto white = pixel(screen(120, 40));
    EXPECT_TRUE(near(white, {255, 255, 255})) << white[0] << " " << white[1] << " " << white[2];
    // The mirror image of the red square's place is white.
    const auto across = pixel(screen(200 - 65, 85));
    EXPECT_TRUE(near(across, {255, 255, 255})) << across[0] << " " << across[1] << " " << across[2];
    // Under transparency: neutral greys, and two different ones over the corner.
    std::array<int, 3> lightest{0, 0, 0}, darkest{255, 255, 255};
    for (int y = 154; y < 177; y += 3)
      for (int x = 154; x < 177; x += 3) {
        const auto p = pixel(screen(x, y));
        EXPECT_LE(std::abs(p[0] - p[2]), 8) << "not grey at " << x << "," << y;
        if (p[0] > lightest[0]) lightest = p;
        if (p[0] < darkest[0]) darkest = p;
      }
    EXPECT_GT(lightest[0] - darkest[0], 10) << "no checkerboard under the transparent corner";
    if (c.zoom <= 1.0) {
      // Outside the document, 48 and 64 points away, beyond the reach of
      // its drop shadow: the canvas colour, neither white nor checkered.
      const auto outside = pixel(screen(-48.0 / c.zoom, 100));
      const auto outside2 = pixel(screen(-64.0 / c.zoom, 130));
      EXPECT_FALSE(near(outside, {255, 255, 255}));
      EXPECT_TRUE(near(outside, outside2));
    }
    const Json timings = snapshot["perf"]["timings"];
    EXPECT_TRUE(timings["uiMs"].is_number());
  }
  EXPECT_EQ(s.call("app.quit"), ok(nullptr));
  EXPECT_TRUE(launched.wait(std::chrono::seconds(30)).has_value());
  fs::remove_all(dir);
}

// The pid of the program started with this token file (xvfb-run's child of
// a child), found by its command line.
std::optional<pid_t> program_pid(const fs::path& token_file) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = testing::read_file(entry.path() / "cmdline");
    if (cmdline.find(token_file.string()) == std::string::npos || cmdline.starts_with("xvfb-run")) continue;
    if (cmdline.find(QV_AMBRELUNE_EXE) != 0) continue;
    return static_cast<pid_t>(std::stoi(name));
  }
  return std::nullopt;
}

// 12000 x 9000 grey: seconds to decode, so the open is still running when
// the first request arrives.
std::vector<std::uint8_t> large_png() {
  constexpr std::uint32_t w = 12000;
  constexpr std::uint32_t h = 9000;
  std::vector<std::uint8_t> px(std::size_t{w} * h);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  auto image = codecs::Image::from_raw(w, h, codecs::ChannelLayout::Gray, codecs::SampleType::U8, std::move(px));
  return codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Gray, {}).value();
}

TEST(ControlE2e, ALargeFileOpensInTheBackgroundAndJobsCancelEndsIt) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = fs::temp_directory_path() / ("ambrelune-open-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  put_file(dir / "large.png", large_png());
  control_client::LaunchSettings settings;
  settings.program = QV_AMBRELUNE_EXE;
  settings.folder = dir;
  settings.arguments = {(dir / "large.png").string()};
  auto session = e2e::start_session(settings);
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;

  const Json jobs = s.call("ui.inspect")["result"]["jobs"];
  ASSERT_EQ(jobs["open"].size(), 1u) << jobs;
  EXPECT_EQ(jobs["open"][0]["name"], "large.png");
  EXPECT_EQ(jobs["focus"], jobs["open"][0]["job"]);
  EXPECT_EQ(s.call("jobs.cancel", {{"job", jobs["open"][0]["job"]}}), ok({{"cancelled", 1}}));
  Json after;
  for (int i = 0; i < 100; ++i) {
    after = s.call("ui.inspect")["result"];
    if (after["jobs"]["open"].empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(after["jobs"]["open"].empty()) << after["jobs"];
  EXPECT_TRUE(after["document"].is_null()) << "a cancelled open leaves no document";
  EXPECT_EQ(s.call("app.quit"), ok(nullptr));
  EXPECT_EQ(launched.wait(std::chrono::seconds(30)), 0) << launched.standard_error();
  fs::remove_all(dir);
}

TEST(ControlE2e, TerminatedWithUnsavedWorkAsksSavesThroughTheDialogAndCloses) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = fs::temp_directory_path() / ("ambrelune-guard-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  const fs::path saved = dir / "chosen.ambl";
  // A zenity that answers every dialog with one path.
  {
    std::ofstream stub(dir / "bin" / "zenity");
    stub << "#!/bin/sh\necho '" << saved.string() << "'\n";
  }
  fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  control_client::LaunchSettings settings;
  settings.program = QV_AMBRELUNE_EXE;
  settings.folder = dir;
  auto session = e2e::start_session(settings);
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;

  ASSERT_EQ(s.call("engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}})["ok"], true);
  ASSERT_EQ(s.call("engine.execute", {{"command", "select.all"}})["ok"], true);
  ASSERT_EQ(s.call("ui.inspect")["result"]["session"]["documents"][0]["dirty"], true);
  const std::optional<pid_t> pid = program_pid(dir / "token");
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(::kill(*pid, SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(s.call("ui.key", {{"key", "Y"}}), ok(nullptr));
  const std::optional<int> status = launched.wait(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "still running after Yes\n" << launched.standard_error();
  EXPECT_EQ(*status, 0) << launched.standard_error();
  EXPECT_TRUE(fs::exists(saved)) << launched.standard_error();
  fs::remove_all(dir);
}


}  // namespace
}  // namespace quorvantis::app
