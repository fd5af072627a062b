// The web palette and undithered mapping onto it, checked against
// ImageMagick's "netscape:" image and "-remap". Skips without `convert`.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "quorvantis/algo/quantize.h"
#include "support.h"

namespace quorvantis::algo::quantize {
namespace {

// The RGB bytes of a binary PPM, or empty.
std::vector<std::uint8_t> ppm_bytes(const std::string& path, int& w, int& h) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  if (magic != "P6" || max != 255) return {};
  std::vector<std::uint8_t> v{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return v.size() == std::size_t(w) * std::size_t(h) * 3 ? v : std::vector<std::uint8_t>{};
}

TEST(QuantizePeerTest, WebPaletteAndRemapMatchImageMagick) {
  if (!qvtest::have_tool("convert")) GTEST_SKIP() << "convert is not installed";
  const std::string dir = qvtest::temp_dir();
  const std::string web = dir + "/web.ppm", in = dir + "/noise.ppm", out = dir + "/mapped.ppm";
  ASSERT_EQ(qvtest::run("convert netscape: -strip -depth 8 " + web), 0);
  int w = 0, h = 0;
  const auto theirs = ppm_bytes(web, w, h);
  ASSERT_FALSE(theirs.empty());
  std::set<Rgb8> their_colours;
  for (std::size_t i = 0; i < theirs.size(); i += 3) their_colours.insert({theirs[i], theirs[i + 1], theirs[i + 2]});
  const Palette palette = web_palette();
  EXPECT_EQ(their_colours, std::set<Rgb8>(palette.begin(), palette.end()));

  constexpr int kW = 96, kH = 64;
  std::mt19937 rng(3);
  std::vector<std::uint8_t> noise(kW * kH * 3);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng() & 0xff);
  {
    std::ofstream f(in, std::ios::binary);
    f << "P6\n" << kW << " " << kH << "\n255\n";
    f.write(reinterpret_cast<const char*>(noise.data()), std::streamsize(noise.size()));
  }
  ASSERT_EQ(qvtest::run("convert " + in + " +dither -remap netscape: -strip -depth 8 " + out), 0);
  const auto mapped = ppm_bytes(out, w, h);
  ASSERT_EQ(mapped.size(), noise.size());

  std::vector<std::array<float, 4>> px(kW * kH);
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = {noise[3 * i] / 255.0f, noise[3 * i + 1] / 255.0f, noise[3 * i + 2] / 255.0f, 1.0f};
  const auto ours = quantize(px, kW, palette, 1.0f, DitherKind::None, std::nullopt);
  const auto dist = [&](std::size_t i, const Rgb8& c) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d += (int(noise[3 * i + k]) - c[k]) * (int(noise[3 * i + k]) - c[k]);
    return d;
  };
  std::size_t differ = 0;
  for (std::size_t i = 0; i < px.size(); ++i) {
    const Rgb8 their{mapped[3 * i], mapped[3 * i + 1], mapped[3 * i + 2]};
    if (their == palette[ours[i]]) continue;
    EXPECT_EQ(dist(i, their), dist(i, palette[ours[i]])) << "pixel " << i << " is no tie";
    ++differ;
  }
  RecordProperty("ties", std::to_string(differ));
}

}  // namespace
}  // namespace quorvantis::algo::quantize
