// The GPU canvas in the real window under a virtual X server (llvmpipe):
// an 8K document of 1-pixel stripes shows sharp stripes at 100 %, their mip
// average at 1/8, turns with the view and through a proof table, and a
// simulated device loss moves the session to the CPU canvas, as System
// Info and "ui.inspect" report.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "control_client.h"
#include "e2e_client.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/png.h"
#include "test_files.h"

namespace quorvantis::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::uint32_t kStripeW = 7680, kStripeH = 4320;

// Black on even columns, white on odd ones.
std::vector<std::uint8_t> stripes_png() {
  std::vector<std::uint8_t> row(std::size_t{kStripeW} * 3);
  for (std::uint32_t x = 0; x < kStripeW; ++x) std::fill_n(row.begin() + x * 3, 3, x % 2 ? 255 : 0);
  std::vector<std::uint8_t> px;
  px.reserve(row.size() * kStripeH);
  for (std::uint32_t y = 0; y < kStripeH; ++y) px.insert(px.end(), row.begin(), row.end());
  auto image = codecs::Image::from_raw(kStripeW, kStripeH, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
  return codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgb, {}).value();
}

struct ProbeShot {
  codecs::Image image;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t ch = image.layout == codecs::ChannelLayout::Rgba ? 4 : 3;
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * ch;
    return {image.data[i], image.data[i + 1], image.data[i + 2]};
  }
};

TEST(GpuCanvasE2e, StripesZoomTurnProofAndLoss) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = e2e::fresh_folder("ambrelune-gpu-canvas-e2e");
  e2e::put_file(dir / "in" / "stripes.png", stripes_png());
  auto settings = e2e::settings_in(dir);
  settings.arguments = {(dir / "in" / "stripes.png").string()};
  auto session = e2e::start_session(settings);
  ASSERT_TRUE(session.has_value()) << session.error();
  auto& [launched, s] = *session;
  ASSERT_EQ(s.call("ui.resize", {{"width", 1200}, {"height", 800}})["ok"], true);

  // The document arrives through the command line; wait for its refresh.
  Json snapshot;
  for (int i = 0; i < 600; ++i) {
    snapshot = s.call("ui.inspect")["result"];
    if (snapshot["perf"]["timings"]["lastRefresh"] == "gpu-full") break;
    s.call("ui.set", {{"zoom", 1}});
  }
  const Json& timings = snapshot["perf"]["timings"];
  ASSERT_EQ(timings["gpu"], true) << snapshot["perf"].dump();
  EXPECT_EQ(timings["lastRefresh"], "gpu-full");
  EXPECT_TRUE(timings["gpuFallback"].is_null()) << timings.dump();
  EXPECT_EQ(timings["gpuInfo"]["canvas"], "gpu");

  // An undo refreshes the rectangle it changed through the compositor, which
  // uploads only the edited tile of the layer (commands damage the whole
  // document; history steps know their area).
  ASSERT_EQ(s.call("engine.execute", {{"command", "select.rect"}, {"params", {{"x", 10}, {"y", 10}, {"width", 20}, {"height", 20}}}})["ok"], true);
  ASSERT_EQ(s.call("engine.execute", {{"command", "edit.clear"}})["ok"], true);
  for (int i = 0; i < 3; ++i) s.call("ui.set", {{"zoom", 1}});
  ASSERT_EQ(s.call("engine.execute", {{"command", "edit.undo"}})["ok"], true);
  Json edited;
  for (int i = 0; i < 600; ++i) {
    edited = s.call("ui.inspect")["result"]["perf"]["timings"];
    if (edited["lastRefresh"] == "gpu-rect") break;
    s.call("ui.set", {{"zoom", 1}});
  }
  EXPECT_EQ(edited["lastRefresh"], "gpu-rect") << edited.dump();
  EXPECT_EQ(edited["gpuUploads"], 1) << edited.dump();
  ASSERT_EQ(s.call("engine.execute", {{"command", "select.deselect"}})["ok"], true);

  // The canvas: the document area less the 36-point tab strip.
  const Json& area = snapshot["chrome"]["documentArea"];
  const int cx = static_cast<int>((area[0].get<double>() + area[2].get<double>()) / 2.0);
  const int cy = static_cast<int>((area[1].get<double>() + 36.0 + area[3].get<double>()) / 2.0);
  auto shot = [&](const std::string& name) {
    const Json r = s.call("ui.screenshot", {{"path", name}});
    EXPECT_EQ(r["ok"], true) << r.dump();
    const std::string png = testing::read_file(dir / "out" / name);
    auto image = codecs::decode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    EXPECT_TRUE(image.has_value());
    return ProbeShot{std::move(*image)};
  };
  auto view = [&](double zoom, double rotation) {
    ASSERT_EQ(s.call("ui.set", {{"zoom", zoom}, {"center", {kStripeW / 2, kStripeH / 2}}, {"rotation", rotation}})["ok"], true);
  };

  // 100 %: neighbouring columns are black and white.
  view(1, 0);
  ProbeShot one = shot("one.png");
  for (int dx = -3; dx < 3; ++dx) {
    const int a = one.at(cx + dx, cy)[0], b = one.at(cx + dx + 1, cy)[0];
    EXPECT_GT(std::abs(a - b), 200) << "columns " << dx << " and " << dx + 1 << ": " << a << " " << b;
    EXPECT_EQ(one.at(cx + dx, cy)[0], one.at(cx + dx, cy + 1)[0]);
  }
  // 1/8: the mip chain's average of black and white.
  view(0.125, 0);
  ProbeShot eighth = shot("eighth.png");
  for (int dx = -3; dx <= 3; ++dx) EXPECT_NEAR(eighth.at(cx + dx, cy)[0], 128, 6) << dx;
  // Turned by 90 degrees the stripes run across the screen.
  view(1, 90);
  ProbeShot turned = shot("turned.png");
  for (int d = -2; d < 2; ++d) {
    EXPECT_EQ(turned.at(cx + d, cy)[0], turned.at(cx + d + 1, cy)[0]) << d;
    EXPECT_GT(std::abs(turned.at(cx, cy + d)[0] - turned.at(cx, cy + d + 1)[0]), 200) << d;
  }
  // A proof table moves the grey of the 1/8 view.
  view(0.125, 0);
  const Json proof = s.call("engine.execute", {{"command", "view.proofSetup.legacyMacintoshRgb"}});
  EXPECT_EQ(proof["ok"], true) << proof.dump();
  ProbeShot proofed = shot("proofed.png");
  EXPECT_GT(std::abs(proofed.at(cx, cy)[0] - eighth.at(cx, cy)[0]), 5)
      << proofed.at(cx, cy)[0] << " against " << eighth.at(cx, cy)[0];

  // A simulated loss: the CPU canvas takes over, and the reports say so.
  const Json lost = s.call("gpu.simulateLoss");
  ASSERT_EQ(lost["ok"], true) << lost.dump();
  EXPECT_EQ(lost["result"]["wasActive"], true);
  view(1, 0);
  const Json after = s.call("ui.inspect")["result"];
  EXPECT_EQ(after["perf"]["timings"]["gpu"], false);
  EXPECT_EQ(after["perf"]["timings"]["gpuInfo"]["canvas"], "cpu");
  EXPECT_EQ(after["perf"]["timings"]["gpuInfo"]["lost"], "GPU device lost: simulated (ui.gpu.simulateLoss)");
  ProbeShot cpu = shot("cpu.png");
  EXPECT_NE(cpu.at(cx, cy), (std::array<int, 3>{0, 0, 0}) ) << "the CPU canvas draws the document";
  s.call("app.quit");
}

}  // namespace
}  // namespace quorvantis::app
