// Stack statistics beside ImageMagick's -evaluate-sequence on five opaque
// 8-bit grey images; skipped when ImageMagick is missing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "quorvantis/algo/stack.h"
#include "support.h"

namespace quorvantis::algo::stack_peer {
namespace {

constexpr int kW = 48, kH = 32;

void write_ppm(const std::string& path, const std::vector<std::uint8_t>& rgb) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kW << " " << kH << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

std::vector<std::uint8_t> read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  if (magic != "P6" || w != kW || h != kH || max != 255) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kW * kH * 3));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return in ? out : std::vector<std::uint8_t>{};
}

TEST(Peer, StackLikeImageMagickEvaluateSequence) {
  std::string magick;
  for (const char* name : {"convert-im6.q16", "magick", "convert"})
    if (qvtest::have_tool(name)) {
      magick = name;
      break;
    }
  if (magick.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = qvtest::temp_dir();
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::vector<raster::Rgba>> images(5);
  std::string inputs;
  for (std::size_t k = 0; k < images.size(); ++k) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kW * kH * 3));
    // Grey pixels: ImageMagick takes the median of whole pixels ordered by
    // intensity, which is the per-channel median only when the channels agree.
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = rgb[i + 1] = rgb[i + 2] = static_cast<std::uint8_t>(byte(rng));
    for (std::size_t i = 0; i < rgb.size() / 3; ++i)
      images[k].push_back({rgb[i * 3] / 255.0f, rgb[i * 3 + 1] / 255.0f, rgb[i * 3 + 2] / 255.0f, 1.0f});
    const std::string path = dir + "/in" + std::to_string(k) + ".ppm";
    write_ppm(path, rgb);
    inputs += " " + path;
  }
  const std::vector<std::span<const raster::Rgba>> spans(images.begin(), images.end());
  struct Case {
    const char* name;
    stack::Mode mode;
  };
  for (const Case& c : {Case{"Mean", stack::Mode::Mean}, Case{"Median", stack::Mode::Median},
                        Case{"Max", stack::Mode::Maximum}, Case{"Min", stack::Mode::Minimum}}) {
    const std::string out = dir + "/out.ppm";
    std::ostringstream cmd;
    cmd << magick << inputs << " -evaluate-sequence " << c.name << " -depth 8 " << out;
    ASSERT_EQ(qvtest::run(cmd.str()), 0) << cmd.str();
    const auto theirs = read_ppm(out);
    ASSERT_FALSE(theirs.empty()) << c.name;
    const auto ours = stack::combine(spans, c.mode);
    float worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
      for (std::size_t ch = 0; ch < 3; ++ch)
        worst = std::max(worst, std::fabs(ours[i][ch] * 255.0f - static_cast<float>(theirs[i * 3 + ch])));
    EXPECT_LE(worst, 1.0f) << c.name;
    std::remove(out.c_str());
  }
  for (std::size_t k = 0; k < images.size(); ++k) std::remove((dir + "/in" + std::to_string(k) + ".ppm").c_str());
  std::remove(dir.c_str());
}

}  // namespace
}  // namespace quorvantis::algo::stack_peer
