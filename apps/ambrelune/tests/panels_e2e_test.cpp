// The dock's panels in the real program under a virtual X server: a click on
// a Layers row's eye hides the layer (the document says so, the canvas loses
// its colour and the row its eye) and one undo shows it again; a row dragged
// with real X pointer events (xdotool) reorders the layers; a click on a
// History state steps back to it; F7 hides and shows the Layers panel; a
// name is renamed in place and Return ends it; the UI time is read at three zooms with the panels shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control_client.h"
#include "e2e_client.h"
#include "e2e_pictures.h"

namespace quorvantis::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using e2e::Shot;

struct Area {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double cx() const { return (x0 + x1) / 2; }
  double cy() const { return (y0 + y1) / 2; }
};
Area area_of(const Json& r) { return {r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()}; }

std::vector<std::uint64_t> layer_ids(const Json& document) {
  std::vector<std::uint64_t> ids;
  for (const Json& l : document["layers"]) ids.push_back(l["id"].get<std::uint64_t>());
  return ids;
}

const Json* layer_of(const Json& document, std::uint64_t id) {
  for (const Json& l : document["layers"])
    if (l["id"] == id) return &l;
  return nullptr;
}

// The Layers row of a layer as ui.inspect reports it.
std::optional<Json> row_of(const Json& snapshot, std::uint64_t id) {
  for (const Json& r : snapshot["panelRows"]["layers"])
    if (r["layer"] == id) return r;
  return std::nullopt;
}

bool reddish(std::array<int, 3> p) { return p[0] > 180 && p[1] < 80 && p[2] < 80; }
bool bluish(std::array<int, 3> p) { return p[2] > 180 && p[0] < 80 && p[1] < 80; }

// Pixels of the eye icon: in the middle of the eye's box, unlike the box's corner.
int eye_pixels(const Shot& shot, const Area& eye) {
  const std::array<int, 3> ground = shot.at(eye.x0 + 1, eye.y0 + 1);
  int n = 0;
  for (double x = eye.cx() - 6; x < eye.cx() + 6; x += 0.5)
    for (double y = eye.cy() - 5; y < eye.cy() + 5; y += 0.5) {
      const auto p = shot.at(x, y);
      n += std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 60;
    }
  return n;
}

TEST(PanelsE2e, EyesRowDragHistoryRenameAndFrameTimes) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-panels-e2e");
  e2e::put_file(dir / "in" / "g.png", e2e::grey_png(100, 160));
  auto session = e2e::start_session(e2e::settings_in(dir));
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;

  ASSERT_EQ(s.call("app.open", {{"path", "g.png"}})["ok"], true);
  ASSERT_EQ(s.call("ui.resize", {{"width", 1200}, {"height", 800}})["ok"], true);
  ASSERT_EQ(s.call("ui.focus")["ok"], true);
  for (const char* colour : {"#ff0000", "#0000ff"}) {
    const Json made = s.call("engine.execute", {{"command", "layer.newFillLayer.solidColor"}, {"params", {{"color", colour}}}});
    ASSERT_EQ(made["ok"], true) << made;
  }
  ASSERT_EQ(s.call("ui.set", {{"zoom", 1}, {"center", {50, 80}}, {"panels", {{"layers", true}, {"history", true}}},
                              {"dockTabs", {{"layers", 0}, {"history", 0}}}})["ok"],
            true);
  const auto settle = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)s.call("ui.inspect");
    return s.call("ui.inspect")["result"];
  };
  Json snapshot = settle();
  const double ppp = snapshot["window"]["pixelsPerPoint"].get<double>();
  const auto shoot = [&](const std::string& name) {
    const Json shot = s.call("ui.screenshot", {{"path", name}});
    EXPECT_EQ(shot["ok"], true) << shot;
    auto read = e2e::read_shot(dir / "out" / name, ppp);
    EXPECT_TRUE(read.has_value()) << name;
    return std::move(read).value();
  };
  // The canvas centre: the document area less the 36-point tab strip; the
  // document's centre is there.
  const Area area = area_of(snapshot["chrome"]["documentArea"]);
  const double canvas_x = area.cx(), canvas_y = (area.y0 + 36.0 + area.y1) / 2.0;

  const std::vector<std::uint64_t> ids = layer_ids(snapshot["document"]);
  ASSERT_EQ(ids.size(), 3u) << snapshot["document"];
  const std::uint64_t blue = ids[0], red = ids[1];

  // Rows top first, where the dock is, each thumbnail in its layer's colour.
  {
    const Json& rows = snapshot["panelRows"]["layers"];
    ASSERT_EQ(rows.size(), 3u) << rows;
    const Area dock = area_of(snapshot["chrome"]["dock"]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]["layer"], ids[i]);
      const Area row = area_of(rows[i]["row"]);
      EXPECT_GE(row.x0, dock.x0);
      EXPECT_LE(row.x1, dock.x1);
      if (i > 0) {
        EXPECT_GE(row.y0, area_of(rows[i - 1]["row"]).y1 - 0.5);
      }
    }
    const Shot shot = shoot("rows.png");
    EXPECT_TRUE(bluish(shot.at(canvas_x, canvas_y))) << "the top layer fills the canvas";
    EXPECT_TRUE(bluish(shot.at(area_of(rows[0]["thumb"]).cx(), area_of(rows[0]["thumb"]).cy())));
    EXPECT_TRUE(reddish(shot.at(area_of(rows[1]["thumb"]).cx(), area_of(rows[1]["thumb"]).cy())));
    EXPECT_GT(eye_pixels(shot, area_of(rows[0]["eye"])), 10) << "the eye of a shown layer";
  }

  // A click on the top row's eye hides it; one undo shows it again.
  {
    const Area eye = area_of(row_of(snapshot, blue).value()["eye"]);
    ASSERT_EQ(s.call("ui.click", {{"x", eye.cx()}, {"y", eye.cy()}})["ok"], true);
    snapshot = settle();
    EXPECT_EQ((*layer_of(snapshot["document"], blue))["visible"], false) << snapshot["document"];
    EXPECT_EQ((*layer_of(snapshot["document"], red))["visible"], true);
    const Shot hidden = shoot("hidden.png");
    EXPECT_TRUE(reddish(hidden.at(canvas_x, canvas_y))) << "the hidden layer's colour is gone from the canvas";
    EXPECT_LE(eye_pixels(hidden, area_of(row_of(snapshot, blue).value()["eye"])), 2) << "no eye in the hidden layer's row";

    ASSERT_EQ(s.call("engine.execute", {{"command", "edit.undo"}})["ok"], true);
    snapshot = settle();
    EXPECT_EQ((*layer_of(snapshot["document"], blue))["visible"], true);
    const Shot shown = shoot("shown.png");
    EXPECT_TRUE(bluish(shown.at(canvas_x, canvas_y)));
    EXPECT_GT(eye_pixels(shown, area_of(row_of(snapshot, blue).value()["eye"])), 10);
  }

  // Real X pointer events drag the red row above the blue one.
  if (const auto xdo = e2e::XDo::for_program(launched)) {
    const Area from = area_of(row_of(snapshot, red).value()["row"]);
    const Area to = area_of(row_of(snapshot, blue).value()["row"]);
    // On the name, right of the eye and thumbnail.
    const double x = from.x0 + (from.x1 - from.x0) * 0.6;
    const double start_y = from.cy(), end_y = to.y0 + (to.y1 - to.y0) * 0.15;
    ASSERT_EQ(xdo->move_to(static_cast<int>(x), static_cast<int>(start_y)), 0);
    settle();
    ASSERT_EQ(xdo->run("mousedown 1"), 0);
    settle();
    for (int i = 1; i <= 5; ++i) {
      ASSERT_EQ(xdo->move_to(static_cast<int>(x), static_cast<int>(start_y + (end_y - start_y) * i / 5)), 0);
      settle();
    }
    ASSERT_EQ(xdo->run("mouseup 1"), 0);
    snapshot = settle();
    EXPECT_EQ(layer_ids(snapshot["document"]), (std::vector<std::uint64_t>{red, blue, ids[2]})) << snapshot["document"];
    EXPECT_TRUE(reddish(shoot("moved.png").at(canvas_x, canvas_y)));
    // Away from the dock, so that no row is hovered from here on.
    (void)xdo->move_to(static_cast<int>(canvas_x), static_cast<int>(canvas_y));
  } else {
    ADD_FAILURE() << "xdotool or the X display was not found";
  }

  // A click on an earlier History state steps back to it: the last one the
  // panel shows above the current state.
  {
    const std::size_t states = snapshot["document"]["history"].size();
    ASSERT_GE(states, 4u) << snapshot["document"]["history"];
    std::optional<std::size_t> target;
    std::optional<Area> rect;
    for (const Json& r : snapshot["panelRows"]["history"])
      if (r["index"].get<std::size_t>() + 1 < states) {
        target = r["index"].get<std::size_t>();
        rect = area_of(r["rect"]);
        EXPECT_EQ(r["label"], snapshot["document"]["history"][*target]);
      }
    ASSERT_TRUE(target.has_value() && *target >= 1) << snapshot["panelRows"];
    ASSERT_EQ(s.call("ui.click", {{"x", rect->cx()}, {"y", rect->cy()}})["ok"], true);
    snapshot = settle();
    EXPECT_EQ(snapshot["document"]["history"].size(), *target + 1) << snapshot["document"]["history"];
    EXPECT_EQ(snapshot["document"]["canRedo"], true);
    // "Open", then one fill layer per state up to two.
    EXPECT_EQ(snapshot["document"]["layers"].size(), 1 + std::min<std::size_t>(*target, 2));
    bool current = false;
    for (const Json& r : snapshot["panelRows"]["history"])
      if (r["index"] == *target) current = r["current"].get<bool>();
    EXPECT_TRUE(current) << snapshot["panelRows"]["history"];
  }

  // F7 hides the Layers panel, whose rows then go from the report, and
  // shows it again.
  for (const bool shown : {false, true}) {
    ASSERT_EQ(s.call("ui.key", {{"key", "F7"}})["ok"], true);
    snapshot = settle();
    EXPECT_EQ(snapshot["panels"]["layers"], shown);
    EXPECT_EQ(snapshot["panelRows"]["layers"].size(), shown ? snapshot["document"]["layers"].size() : 0u)
        << snapshot["panelRows"];
  }

  // A double click on a row's name renames in place; Return ends the rename
  // with one step of history.
  {
    const std::uint64_t layer = snapshot["document"]["layers"][0]["id"].get<std::uint64_t>();
    const Json name = row_of(snapshot, layer).value()["name"];
    ASSERT_TRUE(name.is_array()) << snapshot["panelRows"];
    const std::size_t states = snapshot["document"]["history"].size();
    ASSERT_EQ(s.call("ui.click", {{"x", area_of(name).cx()}, {"y", area_of(name).cy()}, {"count", 2}})["ok"], true);
    settle();
    ASSERT_EQ(s.call("ui.key", {{"key", "A"}, {"command", true}})["ok"], true);
    ASSERT_EQ(s.call("ui.type", {{"text", "Sky"}})["ok"], true);
    settle();
    ASSERT_EQ(s.call("ui.key", {{"key", "Return"}})["ok"], true);
    snapshot = settle();
    EXPECT_EQ((*layer_of(snapshot["document"], layer))["name"], "Sky") << snapshot["document"]["layers"];
    EXPECT_EQ(snapshot["document"]["history"].size(), states + 1) << snapshot["document"]["history"];
  }

  // UI time per frame with the Layers and History panels shown.
  for (double zoom : {0.25, 1.0, 4.0}) {
    ASSERT_EQ(s.call("ui.set", {{"zoom", zoom}, {"center", {50, 80}}})["ok"], true);
    const Json perf = settle()["perf"]["timings"];
    ASSERT_TRUE(perf["uiMs"].is_number()) << perf;
    RecordProperty(fmt::format("uiMsAtZoom{}", zoom), fmt::format("{:.3f}", perf["uiMs"].get<double>()));
  }

  EXPECT_EQ(s.call("app.quit")["ok"], true);
  (void)launched.wait(std::chrono::seconds(30));
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvantis::app
