// Gaussian Blur run as a command (as a background job, on a transparency-
// locked layer, inside a selection) beside libvips's gaussblur of the same
// picture: inside the selection the pixels match vips to within rounding,
// outside it they are untouched, and every alpha stays. Skipped when vips is
// not installed.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quorvantis/engine/session.h"

namespace qv_filter_peer {
namespace {

using namespace quorvantis;
using json = nlohmann::json;

constexpr std::int32_t kW = 160, kH = 120;

bool have_vips() { return std::system("command -v vips >/dev/null 2>&1") == 0; }

// Level of sample c at (x, y): a disc over stripes with some grain.
std::uint8_t level(std::int32_t x, std::int32_t y, std::int32_t c) {
  const float dx = float(x) - 70, dy = float(y) - 55;
  const float disc = dx * dx + dy * dy < 900 ? 0.75f : 0.2f;
  const float stripes = ((x / 5) % 2) ? 0.1f * float(c) : 0.0f;
  const float grain = float((x * 73 + y * 151 + c * 37) % 17) / 17.0f * 0.1f;
  return static_cast<std::uint8_t>(std::lround(std::clamp(disc + stripes + grain, 0.0f, 1.0f) * 255.0f));
}

// vips's result as levels 0..255 (PFM rows come bottom first).
std::vector<float> vips_blur(float sigma) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string in = (dir / fmt::format("qv_filter_peer_{}.ppm", ::getpid())).string();
  const std::string out = (dir / fmt::format("qv_filter_peer_{}.pfm", ::getpid())).string();
  {
    std::ofstream f(in, std::ios::binary);
    f << "P6\n" << kW << " " << kH << "\n255\n";
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x)
        for (std::int32_t c = 0; c < 3; ++c) f.put(static_cast<char>(level(x, y, c)));
  }
  std::vector<float> v;
  // Taps out to 3 sigma, as ours.
  const std::string cmd =
      fmt::format("vips gaussblur {} {} {} --precision float --min-ampl 0.011 2>/dev/null", in, out, sigma);
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    std::string line;
    std::getline(f, line);
    do std::getline(f, line);
    while (f && line.starts_with("#"));
    std::getline(f, line);  // scale
    std::vector<float> raw(std::size_t(kW) * kH * 3);
    f.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size() * sizeof(float)));
    if (f) {
      v.resize(raw.size());
      for (std::int32_t y = 0; y < kH; ++y)
        std::copy_n(raw.begin() + std::ptrdiff_t(kH - 1 - y) * kW * 3, kW * 3, v.begin() + std::ptrdiff_t(y) * kW * 3);
      // vips may write rows top first: keep whichever order matches the input better.
      const auto err = [&](const std::vector<float>& cand) {
        double e = 0;
        for (std::int32_t y = 0; y < kH; ++y)
          for (std::int32_t x = 0; x < kW; ++x) e += std::abs(cand[(std::size_t(y) * kW + x) * 3] - level(x, y, 0));
        return e;
      };
      if (err(raw) < err(v)) v = raw;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return v;
}

TEST(FilterPeer, GaussianBlurCommandLikeVipsInsideTheSelection) {
  if (!have_vips()) GTEST_SKIP() << "vips is not installed";
  constexpr float kSigma = 2.0f;
  const std::vector<float> theirs = vips_blur(kSigma);
  ASSERT_FALSE(theirs.empty());

  constexpr color::PixelFormat kRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};
  doc::Document d = doc::Document::create("peer", kW, kH, color::ColorMode::Rgb, color::SampleType::U8);
  doc::Layer layer = doc::Layer::raster("Picture", kRgba8);
  auto& s = std::get<raster::Surface>(layer.content);
  std::vector<std::uint8_t> row(std::size_t(kW) * 4);
  for (std::int32_t y = 0; y < kH; ++y) {
    for (std::int32_t x = 0; x < kW; ++x) {
      for (std::int32_t c = 0; c < 3; ++c) row[std::size_t(x) * 4 + c] = level(x, y, c);
      row[std::size_t(x) * 4 + 3] = 230;
    }
    s.write_interleaved(geom::Rect{0, y, kW, y + 1}, row);
  }
  layer.locks.transparency = true;
  const raster::Surface before = s;
  d.layers.push_back(std::move(layer));
  engine::Session session;
  session.add_document(std::move(d), std::nullopt);
  ASSERT_TRUE(session.execute("select.rect", json{{"x", 0}, {"y", 0}, {"width", kW / 2}, {"height", kH}}));
  auto started = session.dispatch("filter.blur.gaussianBlur", json{{"radius", kSigma}}, true);
  ASSERT_TRUE(started && started->job());
  ASSERT_TRUE(session.wait_job(*started->job()));

  const raster::Surface& after = std::get<raster::Surface>(session.active_state()->document()->layers[0].content);
  // Alpha is even, so the colour blurs as vips blurs an opaque picture.
  const std::int32_t margin = std::int32_t(std::ceil(3 * kSigma)) + 2;
  float worst = 0;
  std::vector<float> mine(4), old(4);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      after.read_pixel(x, y, mine);
      before.read_pixel(x, y, old);
      ASSERT_EQ(mine[3], old[3]) << x << "," << y;  // alpha kept exactly
      if (x >= kW / 2) {
        ASSERT_EQ(mine, old) << x << "," << y;  // outside the selection
      } else if (x >= margin && x < kW / 2 - margin && y >= margin && y < kH - margin) {
        for (std::size_t c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(mine[c] * 255.0f - theirs[(std::size_t(y) * kW + x) * 3 + c]));
      }
    }
  EXPECT_LE(worst, 1.0f);
}

}  // namespace
}  // namespace qv_filter_peer
