// The window's frame in the real program under a virtual X server: the
// dock width asked for through the control server, then a screenshot
// probed for the title bar, the rail, the toolbar and the status bar at the
// rectangles the layout gives, in a Pro and a Studio theme; and the UI time
// reported at three zooms.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <iostream>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "control_client.h"
#include "e2e_client.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/theme.h"
#include "test_files.h"

namespace quorvantis::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Box {
  double x0, y0, x1, y1;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};
Box box(const Json& r) {
  return {r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
}

TEST(ChromeE2e, BarsRailToolbarAndDockWidthInTwoThemes) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-chrome-e2e");
  auto session = e2e::start_session(e2e::settings_in(dir));
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;
  ASSERT_EQ(s.call("ui.resize", {{"width", 1200}, {"height", 800}})["ok"], true);

  struct Case {
    const char* theme;
    ui::ThemeKind kind;
  };
  for (const Case c : {Case{"pro", ui::ThemeKind::Pro}, Case{"studio", ui::ThemeKind::Studio}}) {
    SCOPED_TRACE(c.theme);
    const bool pro = ui::theme::pro(ui::theme::tokens_for(c.kind));
    ASSERT_EQ(s.call("ui.set", {{"theme", c.theme}, {"dockWidth", 400}})["ok"], true);
    s.call("ui.inspect");
    const Json snapshot = s.call("ui.inspect")["result"];
    const Json& chrome = snapshot["chrome"];
    const double width = snapshot["window"]["width"].get<double>();
    const double height = snapshot["window"]["height"].get<double>();
    const Box title = box(chrome["titleBar"]), status = box(chrome["statusBar"]), tools = box(chrome["toolbar"]);
    const Box rail = box(chrome["rail"]), dock = box(chrome["dock"]), options = box(chrome["optionsBar"]);
    EXPECT_EQ(dock.width(), 400.0);
    EXPECT_EQ(title.height(), ui::panels::title_bar_height(pro));
    EXPECT_EQ(status.height(), ui::panels::status_bar_height(pro));
    EXPECT_EQ(status.y1, height);
    EXPECT_EQ(rail.width(), pro ? 36.0 : 44.0);
    EXPECT_EQ(pro ? dock.x1 : rail.x1, width) << "the outermost of rail and dock";
    EXPECT_EQ(tools.width(), ui::panels::toolbar_width(20, 5, pro, false,
                                                      static_cast<float>(status.y0 - options.y1)));

    const Json shot = s.call("ui.screenshot", {{"path", std::string(c.theme) + ".png"}});
    ASSERT_EQ(shot["ok"], true) << shot;
    const std::string png = testing::read_file(dir / "out" / (std::string(c.theme) + ".png"));
    auto image = codecs::decode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(image.has_value());
    const std::size_t ch = image->layout == codecs::ChannelLayout::Rgba ? 4 : 3;
    const double ppp = snapshot["window"]["pixelsPerPoint"].get<double>();
    const ui::Tokens tokens = ui::theme::tokens_for(c.kind);
    auto panel_at = [&](double x, double y) {
      const std::size_t i = (static_cast<std::size_t>(y * ppp) * image->width + static_cast<std::size_t>(x * ppp)) * ch;
      const std::array<int, 3> got{image->data[i], image->data[i + 1], image->data[i + 2]};
      return std::abs(got[0] - tokens.panel.r) <= 2 && std::abs(got[1] - tokens.panel.g) <= 2 &&
             std::abs(got[2] - tokens.panel.b) <= 2;
    };
    EXPECT_TRUE(panel_at(3, title.height() / 2)) << "the title bar's left margin";
    EXPECT_TRUE(panel_at(rail.x0 + rail.width() / 2, rail.y1 - 4)) << "below the rail's buttons";
    EXPECT_TRUE(panel_at(tools.x0 + 2, tools.y0 + 4)) << "the toolbar's top margin";
    EXPECT_TRUE(panel_at(status.x1 - 3, (status.y0 + status.y1) / 2 + 2)) << "the status bar's right margin";
  }

  // UI time per frame at three zooms, as the program reports it.
  const Json made = s.call("engine.execute", {{"command", "file.new"}, {"params", {{"width", 2000}, {"height", 1500}}}});
  ASSERT_EQ(made["ok"], true) << made;
  for (double zoom : {0.25, 1.0, 4.0}) {
    ASSERT_EQ(s.call("ui.set", {{"zoom", zoom}})["ok"], true);
    s.call("ui.inspect");
    const Json perf = s.call("ui.inspect")["result"]["perf"]["timings"];
    EXPECT_TRUE(perf["uiMs"].is_number()) << perf;
    std::cout << "ui ms at zoom " << zoom << ": " << perf["uiMs"] << " (max " << perf["uiMaxMs"] << ")\n";
  }
  EXPECT_EQ(s.call("app.quit")["ok"], true);
  EXPECT_TRUE(launched.wait(std::chrono::seconds(30)).has_value()) << launched.standard_error();
  fs::remove_all(dir);
}

TEST(ChromeE2e, TheDockLayoutAndWidthComeBackOnTheNextStart) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-chrome-restart-e2e");
  const Json layout = {{"order", {"layers", "color"}}, {"heights", Json::object()}, {"collapsed", {"color"}}};
  {
    auto session = e2e::start_session(e2e::settings_in(dir));
    ASSERT_TRUE(session.has_value()) << session.error();
    auto& [launched, s] = *session;
    ASSERT_EQ(s.call("ui.set", {{"dock", layout}, {"dockTabs", {{"layers", 2}}}, {"dockWidth", 420}})["ok"], true);
    s.call("ui.inspect");
    EXPECT_EQ(box(s.call("ui.inspect")["result"]["chrome"]["dock"]).width(), 420.0);
    EXPECT_EQ(s.call("app.quit")["ok"], true);
    ASSERT_TRUE(launched.wait(std::chrono::seconds(30)).has_value()) << launched.standard_error();
  }
  auto session = e2e::start_session(e2e::settings_in(dir));
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;
  // Until the window has drawn its frame.
  Json snapshot;
  for (int i = 0; i < 100; ++i) {
    snapshot = s.call("ui.inspect")["result"];
    if (box(snapshot["chrome"]["titleBar"]).height() > 0.0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(snapshot["dock"], layout);
  EXPECT_EQ(snapshot["dockTabs"]["layers"], 2);
  EXPECT_EQ(box(snapshot["chrome"]["dock"]).width(), 420.0);
  EXPECT_EQ(s.call("app.quit")["ok"], true);
  EXPECT_TRUE(launched.wait(std::chrono::seconds(30)).has_value()) << launched.standard_error();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvantis::app
