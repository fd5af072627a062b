// Invert and Levels applied by command to every 8-bit grey level, beside
// ImageMagick's -negate and -level of the same image. Skipped when
// ImageMagick is not installed.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quorvantis/engine/session.h"

namespace qv_adjust_peer {
namespace {

using namespace quorvantis;
using json = nlohmann::json;

std::string imagemagick() {
  for (const char* name : {"convert-im6.q16", "magick", "convert"})
    if (std::system(fmt::format("command -v {} >/dev/null 2>&1", name).c_str()) == 0) return name;
  return {};
}

// 256 x 1: pixel i has red i, green 255 - i, blue (i * 7) mod 256.
std::vector<std::uint8_t> ramp() {
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 256; ++i) {
    px.push_back(static_cast<std::uint8_t>(i));
    px.push_back(static_cast<std::uint8_t>(255 - i));
    px.push_back(static_cast<std::uint8_t>((i * 7) % 256));
  }
  return px;
}

std::vector<std::uint8_t> read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  return magic == "P6" && max == 255 && in ? px : std::vector<std::uint8_t>{};
}

// The ramp run through ImageMagick with `ops`.
std::vector<std::uint8_t> peer(const std::string& im, const std::string& ops) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string in = (dir / fmt::format("qv_adjust_peer_{}.ppm", ::getpid())).string();
  const std::string out = (dir / fmt::format("qv_adjust_peer_{}_out.ppm", ::getpid())).string();
  {
    std::ofstream f(in, std::ios::binary);
    f << "P6\n256 1\n255\n";
    const auto px = ramp();
    f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
  }
  std::vector<std::uint8_t> result;
  if (std::system(fmt::format("{} {} {} -depth 8 {} 2>/dev/null", im, in, ops, out).c_str()) == 0)
    result = read_ppm(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return result;
}

// The ramp through our command, as 8-bit samples.
std::vector<std::uint8_t> ours(std::string_view id, const json& params) {
  constexpr color::PixelFormat kRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};
  doc::Document d = doc::Document::create("peer", 256, 1, color::ColorMode::Rgb, color::SampleType::U8);
  doc::Layer l = doc::Layer::raster("Ramp", kRgba8);
  const auto px = ramp();
  for (int i = 0; i < 256; ++i) {
    const float v[4] = {px[i * 3] / 255.0f, px[i * 3 + 1] / 255.0f, px[i * 3 + 2] / 255.0f, 1.0f};
    std::get<raster::Surface>(l.content).write_pixel(i, 0, v);
  }
  d.layers.push_back(std::move(l));
  engine::Session s;
  s.add_document(std::move(d), std::nullopt);
  (void)s.select_layer(s.active_state()->document()->layers[0].id);
  EXPECT_TRUE(s.execute(id, params));
  const auto& surface = std::get<raster::Surface>(s.active_state()->document()->layers[0].content);
  const auto samples = surface.read_region(geom::Rect{0, 0, 256, 1});
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>(std::lround((*samples)[i * 4 + c] * 255.0f)));
  return out;
}

// The largest difference over the samples `keep` accepts (by input value).
template <class Keep>
int worst(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, Keep keep) {
  const auto in = ramp();
  int w = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (keep(in[i])) w = std::max(w, std::abs(int(a[i]) - int(b[i])));
  return w;
}
int worst(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return worst(a, b, [](int) { return true; });
}

TEST(AdjustPeer, InvertIsNegate) {
  const std::string im = imagemagick();
  if (im.empty()) GTEST_SKIP() << "ImageMagick not installed";
  const auto theirs = peer(im, "-negate");
  ASSERT_EQ(theirs.size(), 256u * 3);
  EXPECT_EQ(worst(ours("image.adjustments.invert", json::object()), theirs), 0);
}

TEST(AdjustPeer, LevelsIsLevel) {
  const std::string im = imagemagick();
  if (im.empty()) GTEST_SKIP() << "ImageMagick not installed";
  struct Case {
    int black, white;
    double gamma;
  } cases[] = {{0, 255, 1.0}, {20, 230, 1.0}, {30, 200, 1.6}, {10, 250, 0.7}};
  for (const Case& c : cases) {
    const auto theirs =
        peer(im, fmt::format("-level {}%,{}%,{}", c.black * 100.0 / 255.0, c.white * 100.0 / 255.0, c.gamma));
    ASSERT_EQ(theirs.size(), 256u * 3);
    const auto mine = ours("image.adjustments.levels", json{{"inBlack", c.black}, {"inWhite", c.white}, {"gamma", c.gamma}});
    // Above gamma 1 our curve leaves the plain power law near black, where
    // its slope would be infinite (a line through black takes over): compare
    // where the power law still rules.
    const auto power_law_rules = [&](int v) {
      const double t = std::clamp((v - c.black) / double(c.white - c.black), 0.0, 1.0);
      return c.gamma <= 1.0 || t * std::exp2(c.gamma) * 0.93 >= 1.5 * std::pow(t, 1.0 / c.gamma);
    };
    EXPECT_LE(worst(mine, theirs, power_law_rules), 1) << c.black << " " << c.white << " " << c.gamma;
  }
}

}  // namespace
}  // namespace qv_adjust_peer
