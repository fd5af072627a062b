// Frame times of an 8K, 8-layer document in the real program under a
// virtual X server, read from ui.inspect "perf" at several zooms, turned and
// mirrored, first on the canvas the program chose and then on the CPU canvas
// after a simulated GPU loss. The figures are printed for the reader; the
// test only checks that they are reported and finite (speed is measured by
// the benchmarks, not by tests).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <optional>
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

// 7680 x 4320 RGB: diagonal colour bands, cheap to encode and decode.
std::vector<std::uint8_t> eight_k_png() {
  constexpr std::uint32_t w = 7680, h = 4320;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 3];
      p[0] = static_cast<std::uint8_t>((x + y) >> 5);
      p[1] = static_cast<std::uint8_t>(x >> 5);
      p[2] = static_cast<std::uint8_t>(y >> 4);
    }
  auto image = codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
  return codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgb, {}).value();
}

TEST(CanvasPerfE2e, FrameTimesOfAn8KDocumentAreReported) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-canvas-perf-e2e");
  e2e::put_file(dir / "in" / "8k.png", eight_k_png());
  auto session = e2e::start_session(e2e::settings_in(dir));
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;

  const Json opened = s.call("app.open", {{"path", "8k.png"}});
  ASSERT_EQ(opened["ok"], true) << opened;
  for (int i = 0; i < 7; ++i) {
    const Json copy = s.call("engine.execute", {{"command", "layer.duplicate"}});
    ASSERT_EQ(copy["ok"], true) << copy;
  }
  ASSERT_EQ(s.call("ui.resize", {{"width", 1440}, {"height", 900}})["ok"], true);
  // The pointer rests on the status bar, away from the canvas.
  ASSERT_EQ(s.call("ui.move", {{"x", 5}, {"y", 890}})["ok"], true);
  const Json document = s.call("ui.inspect")["result"]["document"];
  ASSERT_EQ(document["layers"].size(), 8u) << document["layers"];
  // "uiMs" is a running mean that takes a tenth of each new frame's time:
  // after k frames of time t it is 0.9^k x the mean before + (1 - 0.9^k) x t,
  // which gives t from two readings and the frame counter between them. A
  // pointer move on the status bar and the reading run frames with the
  // canvas unchanged; the first reading after a view change holds the frame
  // that redrew, which shows as the longest recent frame.
  const auto finite = [](const Json& t, const char* key) {
    return t[key].is_number() && std::isfinite(t[key].get<double>());
  };
  struct Reading {
    std::uint64_t frame = 0;
    double mean = 0.0;
    Json timings;
  };
  const auto read = [&] {
    const Json r = s.call("ui.inspect")["result"];
    const Json& t = r["perf"]["timings"];
    EXPECT_TRUE(finite(t, "uiMs")) << t;
    return Reading{r["frame"].get<std::uint64_t>(), finite(t, "uiMs") ? t["uiMs"].get<double>() : 0.0, t};
  };
  // The time of each frame between two readings, taken as equal.
  const auto frame_time = [](const Reading& a, const Reading& b) -> std::optional<double> {
    if (b.frame <= a.frame || b.frame - a.frame > 20) return std::nullopt;
    const double keep = std::pow(0.9, static_cast<double>(b.frame - a.frame));
    return (b.mean - keep * a.mean) / (1.0 - keep);
  };
  int step = 0;
  const auto move = [&] { (void)s.call("ui.move", {{"x", 5 + (++step & 1)}, {"y", 890}}); };
  struct View {
    double zoom;
    double rotation;
    bool mirror;
  };
  const std::vector<View> views{{1.0 / 16, 0, false}, {0.25, 0, false}, {1, 0, false}, {4, 0, false},
                                {8, 0, false},        {32, 0, false},   {1, 30, false}, {1, 0, true}};
  bool mirrored = false;
  const auto measure = [&](const std::string& canvas) {
    for (const View& v : views) {
      SCOPED_TRACE(fmt::format("{} canvas, zoom {}, rotation {}, mirror {}", canvas, v.zoom, v.rotation, v.mirror));
      if (v.mirror != mirrored) {
        ASSERT_EQ(s.call("ui.menu.invoke", {{"command", "view.flipHorizontal"}})["ok"], true);
        mirrored = v.mirror;
      }
      Reading last = read();
      ASSERT_EQ(s.call("ui.set", {{"zoom", v.zoom}, {"center", {3840, 2160}}, {"rotation", v.rotation}})["ok"], true);
      move();
      Reading now = read();
      const double longest = now.timings["uiMaxMs"].get<double>();
      std::vector<double> unchanged;
      for (int i = 0; i < 40 && unchanged.size() < 11; ++i) {
        last = now;
        move();
        now = read();
        if (auto t = frame_time(last, now)) unchanged.push_back(*t);
      }
      ASSERT_FALSE(unchanged.empty()) << "no frames between readings";
      std::sort(unchanged.begin(), unchanged.end());
      const Json& t = now.timings;
      for (const char* key : {"uiMs", "uiMaxMs", "compositeMs", "uploadMs"}) EXPECT_TRUE(finite(t, key)) << key << ": " << t;
      if (HasFailure()) return;
      const std::string line = fmt::format(
          "{:>5} canvas (gpu {:>5}) zoom {:>7.4f} rot {:>2} mirror {:d}: unchanged frame {:6.3f} ms (median of {}, "
          "{:.3f} ... {:.3f}); longest frame after the change {:.3f} ms; last refresh {} of {} px: composite {:.3f} ms, upload {:.3f} ms",
          canvas, t["gpu"].dump(), v.zoom, v.rotation, v.mirror, unchanged[unchanged.size() / 2], unchanged.size(),
          unchanged.front(), unchanged.back(),
          longest,
          t["lastRefresh"].dump(), t["lastRefreshPx"].dump(), t["compositeMs"].get<double>(),
          t["uploadMs"].get<double>());
      std::cout << line << std::endl;
      RecordProperty(fmt::format("{}UiMsZoom{}Rot{}Mirror{}", canvas, v.zoom, v.rotation, v.mirror),
                     fmt::format("{:.3f}", unchanged[unchanged.size() / 2]));
    }
  };
  measure("first");
  // The CPU canvas, whatever the first was.
  const Json lost = s.call("gpu.simulateLoss");
  if (lost["ok"] == true && lost["result"]["wasActive"] == true) measure("cpu");
  else std::cout << "no GPU canvas was active: the first figures are the CPU canvas's" << std::endl;

  EXPECT_EQ(s.call("app.quit")["ok"], true);
  (void)launched.wait(std::chrono::seconds(60));
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvantis::app
