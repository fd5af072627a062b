// Equalize beside ImageMagick's `convert -equalize` on a grey image that
// holds black: both map a value by its cumulative count above black's over
// the count above black, so they agree to a level. Skips without ImageMagick.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quorvantis/engine/session.h"

namespace equalize_peer {
namespace {

using namespace quorvantis;

constexpr std::int32_t kW = 64, kH = 48;

// Uneven grey levels, black included: many dark pixels, few bright ones.
std::uint8_t level(std::int32_t x, std::int32_t y) {
  const int v = (x * x + 3 * y) % 200;
  return static_cast<std::uint8_t>(x == 0 ? 0 : v);
}

TEST(EqualizePeer, MatchesImageMagickOnGrey) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("qv-equalize-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto in = dir / "in.pgm", out = dir / "out.pgm";
  {
    std::ofstream f(in, std::ios::binary);
    f << "P5\n" << kW << " " << kH << "\n255\n";
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) f.put(static_cast<char>(level(x, y)));
  }
  ASSERT_EQ(std::system(fmt::format("convert '{}' -equalize '{}'", in.string(), out.string()).c_str()), 0);
  std::vector<std::uint8_t> peer(std::size_t{kW} * kH);
  {
    std::ifstream f(out, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    f >> magic >> w >> h >> max;
    f.get();
    ASSERT_EQ(magic, "P5");
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    f.read(reinterpret_cast<char*>(peer.data()), static_cast<std::streamsize>(peer.size()));
  }
  std::filesystem::remove_all(dir);

  doc::Document d = doc::Document::create("eq", kW, kH, color::ColorMode::Rgb, color::SampleType::U8);
  doc::Layer l = doc::Layer::raster("grey", d.layer_format());
  auto& px = std::get<raster::Surface>(l.content);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const float v = level(x, y) / 255.0f;
      const float p[4] = {v, v, v, 1.0f};
      px.write_pixel(x, y, p);
    }
  d.layers.push_back(std::move(l));
  engine::Session s;
  s.add_document(std::move(d), std::nullopt);
  ASSERT_TRUE(s.execute("image.adjustments.equalize", nlohmann::json::object()));
  const raster::Surface& result = *s.active_state()->document()->layers[0].surface();
  int worst = 0;
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const int ours = static_cast<int>(result.rgba(x, y)[0] * 255.0f + 0.5f);
      worst = std::max(worst, std::abs(ours - int(peer[std::size_t(y) * kW + x])));
    }
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace equalize_peer
