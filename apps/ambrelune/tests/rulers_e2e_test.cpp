// Rulers, guides and grid in the real window under a virtual X server: the
// keyboard alone shows rulers, grid and guides; screenshot probes find the
// ruler background in the 16-point strips, the guide colour at a guide's
// computed position and the grid colour on a grid line; a second window on
// the document keeps a view of its own; frame times at three zooms.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control_client.h"
#include "e2e_client.h"
#include "e2e_pictures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/png.h"
#include "test_files.h"

namespace quorvantis::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using e2e::Shot;

bool near(std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
  return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance && std::abs(a[2] - b[2]) <= tolerance;
}

TEST(RulersE2e, KeyboardShowsAidsAndProbesFindThem) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-rulers-e2e");
  e2e::put_file(dir / "in" / "g.png", e2e::grey_png(200, 160));
  auto session = e2e::start_session(e2e::settings_in(dir));
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;

  ASSERT_EQ(s.call("app.open", {{"path", "g.png"}})["ok"], true);
  ASSERT_EQ(s.call("ui.resize", {{"width", 1200}, {"height", 800}})["ok"], true);
  ASSERT_EQ(s.call("ui.focus")["ok"], true);
  // Keyboard alone: Ctrl+R rulers, Ctrl+' grid; Ctrl+; twice leaves guides shown.
  for (const char* key : {"R", "Quote", "Semicolon", "Semicolon"})
    ASSERT_EQ(s.call("ui.key", {{"key", key}, {"command", true}})["ok"], true) << key;
  Json view = s.call("ui.inspect")["result"]["view"];
  ASSERT_EQ(view["rulers"], true) << view;
  ASSERT_EQ(view["show"]["grid"], true) << view;
  ASSERT_EQ(view["show"]["guides"], true) << view;

  ASSERT_EQ(s.call("engine.execute", {{"command", "view.newGuide"},
                                      {"params", {{"orientation", "vertical"}, {"position", 30}}}})["ok"],
            true);
  ASSERT_EQ(s.call("ui.set", {{"zoom", 2}, {"center", {100, 80}}})["ok"], true);
  Json snapshot = s.call("ui.inspect")["result"];
  // The canvas: the document area less the 36-point tab strip, with the rulers' 16-point strips.
  const Json& area = snapshot["chrome"]["documentArea"];
  const double ax0 = area[0].get<double>(), ax1 = area[2].get<double>();
  const double ay0 = area[1].get<double>() + 36.0, ay1 = area[3].get<double>();
  const double cx = (ax0 + 16.0 + ax1) / 2.0, cy = (ay0 + 16.0 + ay1) / 2.0;
  const auto sx = [&](double x) { return cx + (x - 100.0) * 2.0; };
  const auto sy = [&](double y) { return cy + (y - 80.0) * 2.0; };

  const Json shot_reply = s.call("ui.screenshot", {{"path", "aids.png"}});
  ASSERT_EQ(shot_reply["ok"], true) << shot_reply;
  const auto read = e2e::read_shot(dir / "out" / "aids.png", snapshot["window"]["pixelsPerPoint"].get<double>());
  ASSERT_TRUE(read.has_value());
  const Shot& shot = *read;

  // The ruler background: the corner square's colour along the strips,
  // away from ticks and labels.
  const auto corner = shot.at(ax0 + 4, ay0 + 4);
  int strip = 0;
  for (double y = ay0 + 40; y < ay1 - 20; y += 13) strip += near(shot.at(ax0 + 1, y), corner, 2);
  EXPECT_GT(strip, 10) << "ruler background down the left strip";
  EXPECT_FALSE(near(corner, {128, 128, 128}, 4));

  // The guide: its colour on the column of document x = 30.
  int guide = 0;
  for (double y = 20; y < 140; y += 10) {
    const double gx = std::floor(sx(30));
    guide += near(shot.at(gx, sy(y)), {74, 255, 255}, 30) || near(shot.at(gx + 1, sy(y)), {74, 255, 255}, 30);
  }
  EXPECT_GE(guide, 10) << "guide colour at x = 30";

  // The grid: 1 inch at 72 ppi, a main line at document x = 72.
  int grid = 0;
  for (double y = 20; y < 140; y += 10) {
    const double gx = std::floor(sx(72));
    grid += near(shot.at(gx, sy(y)), {140, 140, 140}, 6) || near(shot.at(gx + 1, sy(y)), {140, 140, 140}, 6);
  }
  EXPECT_GE(grid, 10) << "grid colour at x = 72";

  // A second window on the document, zoomed on its own.
  const Json opened = s.call("ui.window.open", {{"document", 0}});
  ASSERT_EQ(opened["ok"], true) << opened;
  (void)s.call("ui.inspect");
  Json windows = s.call("ui.inspect")["result"]["windows"];
  ASSERT_EQ(windows.size(), 1u) << windows;
  EXPECT_EQ(windows[0]["document"], 0);
  EXPECT_TRUE(windows[0]["view"]["zoom"].is_number()) << windows;

  for (double zoom : {0.25, 1.0, 4.0}) {
    ASSERT_EQ(s.call("ui.set", {{"zoom", zoom}, {"center", {100, 80}}})["ok"], true);
    (void)s.call("ui.inspect");
    Json perf = s.call("ui.inspect")["result"]["perf"]["timings"];
    ASSERT_TRUE(perf["uiMs"].is_number()) << perf;
    RecordProperty(fmt::format("uiMsAtZoom{}", zoom), fmt::format("{:.3f}", perf["uiMs"].get<double>()));
  }
  Json after = s.call("ui.inspect")["result"];
  EXPECT_NE(after["windows"][0]["view"]["zoom"], after["views"][0]["zoom"]) << "the window keeps its own zoom";

  EXPECT_EQ(s.call("app.quit")["ok"], true);
  (void)launched.wait(std::chrono::seconds(30));
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvantis::app
