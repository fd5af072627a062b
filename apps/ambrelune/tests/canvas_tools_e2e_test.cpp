// Canvas tools in the real window under a virtual X server: a marquee made
// through "ui.pointer" selects and shows marching ants where the computed
// edge lies; one made with real X pointer events (xdotool) shows the size
// readout beside the pointer while dragged and selects on release; frame
// times are read during drags at three zooms.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control_client.h"
#include "e2e_client.h"
#include "e2e_pictures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/ui/app/panels.h"
#include "test_files.h"

namespace quorvantis::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using e2e::Shot;

TEST(CanvasToolsE2e, MarqueesSelectWithAntsAndReadout) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-tools-e2e");
  e2e::put_file(dir / "in" / "g.png", e2e::grey_png(100, 160));
  auto session = e2e::start_session(e2e::settings_in(dir));
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;

  ASSERT_EQ(s.call("app.open", {{"path", "g.png"}})["ok"], true);
  ASSERT_EQ(s.call("ui.resize", {{"width", 1200}, {"height", 800}})["ok"], true);
  ASSERT_EQ(s.call("ui.focus")["ok"], true);
  ASSERT_EQ(s.call("ui.set", {{"zoom", 2}, {"center", {50, 80}}})["ok"], true);
  const Json snapshot = s.call("ui.inspect")["result"];
  // The canvas: the document area less the 36-point tab strip.
  const Json& area = snapshot["chrome"]["documentArea"];
  const double cx = (area[0].get<double>() + area[2].get<double>()) / 2.0;
  const double cy = (area[1].get<double>() + 36.0 + area[3].get<double>()) / 2.0;
  const auto sx = [&](double x) { return cx + (x - 50.0) * 2.0; };
  const auto sy = [&](double y) { return cy + (y - 80.0) * 2.0; };

  // A marquee through "ui.pointer".
  const Json drag = s.call("ui.pointer", {{"tool", "RectMarquee"},
                                          {"events", Json::array({{{"kind", "down"}, {"x", 10}, {"y", 20}},
                                                                  {{"x", 30}, {"y", 50}},
                                                                  {{"kind", "up"}, {"x", 60}, {"y", 100}}})}});
  ASSERT_EQ(drag["ok"], true) << drag;
  EXPECT_EQ(s.call("ui.inspect")["result"]["document"]["selectionBounds"], Json::array({10, 20, 50, 80}));

  const auto shoot = [&](const char* name) {
    const Json shot = s.call("ui.screenshot", {{"path", name}});
    EXPECT_EQ(shot["ok"], true) << shot;
    auto read = e2e::read_shot(dir / "out" / name, snapshot["window"]["pixelsPerPoint"].get<double>());
    EXPECT_TRUE(read.has_value()) << name;
    return std::move(read).value();
  };
  // Ants on the top edge: both pure white and pure black along it, none on
  // the grey picture away from the edge.
  {
    const Shot shot = shoot("ants.png");
    int white = 0, black = 0, stray = 0;
    for (double x = sx(12); x < sx(58); x += 1.0) {
      for (double dy : {-1.0, 0.0, 1.0}) {
        const auto p = shot.at(x, std::round(sy(20)) + dy + 0.5);
        white += p[0] > 240 && p[1] > 240 && p[2] > 240;
        black += p[0] < 15 && p[1] < 15 && p[2] < 15;
      }
      const auto inside = shot.at(x, sy(60));
      stray += inside[0] > 240 || inside[0] < 15;
    }
    EXPECT_GT(white, 20) << "white ant pixels on the edge";
    EXPECT_GT(black, 20) << "black ant pixels on the edge";
    EXPECT_EQ(stray, 0);
  }

  // Frame times while dragging at three zooms.
  for (double zoom : {0.25, 1.0, 4.0}) {
    ASSERT_EQ(s.call("ui.set", {{"zoom", zoom}, {"center", {50, 80}}})["ok"], true);
    Json events = Json::array({{{"kind", "down"}, {"x", 5}, {"y", 5}}});
    for (int i = 1; i <= 20; ++i) events.push_back({{"x", 5 + i * 4}, {"y", 5 + i * 7}});
    ASSERT_EQ(s.call("ui.pointer", {{"tool", "EllipseMarquee"}, {"events", events}})["ok"], true);
    const Json perf = s.call("ui.inspect")["result"]["perf"]["timings"];
    ASSERT_TRUE(perf["uiMs"].is_number()) << perf;
    RecordProperty(fmt::format("uiMsAtZoom{}", zoom), fmt::format("{:.3f}", perf["uiMs"].get<double>()));
    ASSERT_EQ(s.call("ui.pointer", {{"events", Json::array({{{"kind", "up"}, {"x", 85}, {"y", 145}}})}})["ok"], true);
  }

  // Real X pointer events: the readout shows beside the pointer during the drag.
  ASSERT_EQ(s.call("ui.set", {{"zoom", 2}, {"center", {50, 80}}})["ok"], true);
  if (const auto xdo = e2e::XDo::for_program(launched)) {
    ASSERT_EQ(s.call("engine.execute", {{"command", "select.deselect"}})["ok"], true);
    ASSERT_EQ(s.call("ui.pointer", {{"tool", "RectMarquee"}, {"events", Json::array()}})["ok"], true);
    const auto settle = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      (void)s.call("ui.inspect");
    };
    const int x0 = static_cast<int>(sx(20)), y0 = static_cast<int>(sy(30));
    const int x1 = static_cast<int>(sx(70)), y1 = static_cast<int>(sy(90));
    ASSERT_EQ(xdo->move_to(x0, y0), 0);
    settle();
    const Shot before = shoot("before.png");
    ASSERT_EQ(xdo->run("mousedown 1"), 0);
    settle();
    for (int i = 1; i <= 5; ++i) {
      ASSERT_EQ(xdo->move_to(x0 + (x1 - x0) * i / 5, y0 + (y1 - y0) * i / 5), 0);
      settle();
    }
    const Shot during = shoot("during.png");
    int changed = 0;
    for (double dx = 20; dx < 60; dx += 2)
      for (double dy = 22; dy < 40; dy += 2) changed += during.at(x1 + dx, y1 + dy) != before.at(x1 + dx, y1 + dy);
    EXPECT_GT(changed, 50) << "the readout box beside the pointer";
    ASSERT_EQ(xdo->run("mouseup 1"), 0);
    settle();
    const Json bounds = s.call("ui.inspect")["result"]["document"]["selectionBounds"];
    ASSERT_TRUE(bounds.is_array()) << bounds;
    EXPECT_NEAR(bounds[0].get<double>(), 20, 1);
    EXPECT_NEAR(bounds[1].get<double>(), 30, 1);
    EXPECT_NEAR(bounds[2].get<double>(), 50, 2);
    EXPECT_NEAR(bounds[3].get<double>(), 60, 2);
  } else {
    ADD_FAILURE() << "xdotool or the X display was not found";
  }

  EXPECT_EQ(s.call("app.quit")["ok"], true);
  (void)launched.wait(std::chrono::seconds(30));
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvantis::app
