// The in-window menu bar of the real program under a virtual X server,
// driven through the control server with pointer clicks and keys alone:
// a menu row undoes, probes find the open list and its highlighted row in
// a screenshot, and the shortcuts and tool letters reach the commands.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "control_client.h"
#include "e2e_client.h"
#include "e2e_pictures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/png.h"
#include "test_files.h"

namespace quorvantis::app::menus_e2e {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::array<double, 2> centre(const Json& rect) {
  return {(rect[0].get<double>() + rect[2].get<double>()) / 2.0, (rect[1].get<double>() + rect[3].get<double>()) / 2.0};
}

Json title(const Json& snapshot, std::string_view name) {
  for (const Json& t : snapshot["menuBar"]["titles"])
    if (t["name"] == name) return t["rect"];
  return Json();
}

TEST(MenusE2e, MenuRowsKeysAndToolLetters) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-menus-e2e");
  e2e::put_file(dir / "in" / "g.png", e2e::grey_png(400, 300));
  auto session = e2e::start_session(e2e::settings_in(dir));
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;
  ASSERT_EQ(s.call("app.open", {{"path", "g.png"}})["ok"], true);
  ASSERT_EQ(s.call("ui.resize", {{"width", 1200}, {"height", 800}})["ok"], true);
  ASSERT_EQ(s.call("ui.focus")["ok"], true);
  ASSERT_EQ(s.call("engine.execute", {{"command", "select.all"}})["ok"], true);
  Json snap = s.inspect();
  ASSERT_EQ(snap["document"]["canRedo"], false);
  ASSERT_TRUE(title(snap, "Edit").is_array()) << snap["menuBar"];

  // Edit by a click, Down highlights Undo; probes find the list and the row.
  const Json closed_shot = s.call("ui.screenshot", {{"path", "closed.png"}});
  ASSERT_EQ(closed_shot["ok"], true) << closed_shot;
  ASSERT_EQ(s.click(centre(title(snap, "Edit")))["ok"], true);
  ASSERT_EQ(s.key("Down")["ok"], true);
  snap = s.inspect();
  ASSERT_EQ(snap["menuBar"]["open"], "Edit") << snap["menuBar"];
  const Json level = snap["menuBar"]["level"];
  const Json row = snap["menuBar"]["highlighted"];
  ASSERT_TRUE(level.is_array() && row.is_array()) << snap["menuBar"];
  ASSERT_EQ(s.call("ui.screenshot", {{"path", "open.png"}})["ok"], true);
  const double ppp = snap["window"]["pixelsPerPoint"].get<double>();
  const auto closed = e2e::read_shot(dir / "out" / "closed.png", ppp);
  const auto open = e2e::read_shot(dir / "out" / "open.png", ppp);
  ASSERT_TRUE(closed.has_value() && open.has_value());
  const std::array<double, 2> in_list{level[2].get<double>() - 4.0, level[3].get<double>() - 3.0};
  const std::array<double, 2> in_row{row[2].get<double>() - 3.0, centre(row)[1]};
  EXPECT_NE(open->at(in_list), closed->at(in_list)) << "the open list covers what was below";
  EXPECT_NE(open->at(in_row), open->at(in_list)) << "the highlighted row stands out of the list";
  EXPECT_GT(snap["perf"]["timings"].size(), 0u) << "frame times while a menu is open";

  // A click on the Undo row undoes.
  ASSERT_EQ(s.click(centre(row))["ok"], true);
  snap = s.inspect();
  EXPECT_TRUE(snap["menuBar"]["open"].is_null());
  EXPECT_EQ(snap["document"]["canRedo"], true) << "Undo ran: " << snap["status"];

  // Keyboard alone.
  const bool layers = snap["panels"]["layers"].get<bool>();
  ASSERT_EQ(s.key("F7")["ok"], true);
  EXPECT_EQ(s.inspect()["panels"]["layers"].get<bool>(), !layers);
  ASSERT_EQ(s.key("M")["ok"], true);
  EXPECT_EQ(s.inspect()["tool"], "RectMarquee");
  ASSERT_EQ(s.key("M")["ok"], true);
  EXPECT_EQ(s.inspect()["tool"], "EllipseMarquee");
  ASSERT_EQ(s.call("ui.key", {{"key", "Z"}, {"modifiers", {{"ctrl", true}, {"command", true}, {"shift", true}}}})["ok"],
            true);
  EXPECT_EQ(s.inspect()["document"]["canRedo"], false) << "Ctrl+Shift+Z redoes";
  ASSERT_EQ(s.key("Z", true)["ok"], true);
  EXPECT_EQ(s.inspect()["document"]["canRedo"], true) << "Ctrl+Z undoes";
  ASSERT_EQ(s.key("S", true)["ok"], true);
  EXPECT_EQ(s.inspect()["statusError"], true) << "a PNG is not saved in place: the save says why";

  // In an open menu Down, Right and Return run a row; Escape closes.
  snap = s.inspect();
  ASSERT_EQ(s.click(centre(title(snap, "Window")))["ok"], true);
  ASSERT_EQ(s.key("Escape")["ok"], true);
  EXPECT_TRUE(s.inspect()["menuBar"]["open"].is_null());
  ASSERT_EQ(s.click(centre(title(snap, "View")))["ok"], true);
  ASSERT_EQ(s.key("Right")["ok"], true);
  EXPECT_EQ(s.inspect()["menuBar"]["open"], "Window") << "Right moves to the next menu";
  ASSERT_EQ(s.key("Escape")["ok"], true);

  // The Help menu's search field keeps typed letters from the tools.
  ASSERT_EQ(s.click(centre(title(snap, "Help")))["ok"], true);
  ASSERT_EQ(s.call("ui.type", {{"text", "b"}})["ok"], true);
  ASSERT_EQ(s.key("B")["ok"], true);
  ASSERT_EQ(s.key("C", true)["ok"], true);
  EXPECT_EQ(s.inspect()["tool"], "EllipseMarquee");
  ASSERT_EQ(s.key("Escape")["ok"], true);

  EXPECT_EQ(s.call("app.quit")["ok"], true);
  const std::optional<int> status = launched.wait(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << launched.standard_error();
  EXPECT_EQ(*status, 0) << launched.standard_error();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvantis::app::menus_e2e
