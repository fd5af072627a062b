// Cross-checks against libvips and ImageMagick on images of our own, passed
// as binary PPM files. Each test skips when its tool is missing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "quorvantis/algo/apply.h"
#include "support.h"

namespace quorvantis::algo {
namespace {

namespace f = filters;
using color::ColorMode;
using color::PixelFormat;
using color::SampleType;
using raster::Surface;

const PixelFormat kRgb8{ColorMode::Rgb, SampleType::U8, false};
constexpr std::int32_t kWidth = 160, kHeight = 120;
const Rect kRect{0, 0, kWidth, kHeight};

// Smooth shapes with some fine texture, so that blurs and sharpening both
// have work to do.
Surface scene() {
  return qvtest::surface(kRgb8, kRect, [](auto x, auto y, auto c) {
    const float dx = float(x) - 70, dy = float(y) - 55;
    const float disc = dx * dx + dy * dy < 900 ? 0.8f : 0.2f;
    const float stripes = ((x / 5) % 2) ? 0.15f : 0.0f;
    return std::clamp(disc + stripes * float(c) * 0.5f + 0.2f * qvtest::noise(x, y, c), 0.0f, 1.0f);
  });
}

void write_ppm(const std::string& path, const Surface& s) {
  const auto v = *s.read_region(kRect);
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  for (float x : v) out.put(static_cast<char>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)));
}

// The samples of a binary PPM of our size, 8 bits; empty when unreadable.
std::vector<int> read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  if (magic != "P6" || w != kWidth || h != kHeight || max != 255) return {};
  std::vector<int> v;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) v.push_back(static_cast<unsigned char>(*it));
  if (v.size() != std::size_t(w) * h * 3) return {};
  return v;
}

// The samples of a little-endian PFM of our size as vips writes it (levels
// 0..255 for 8-bit input, rows from the top); empty when unreadable.
std::vector<float> read_pfm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  if (line != "PF") return {};
  do std::getline(in, line);
  while (in && line.starts_with("#"));
  std::istringstream size(line);
  int w = 0, h = 0;
  size >> w >> h;
  std::getline(in, line);
  if (w != kWidth || h != kHeight || std::stof(line) >= 0) return {};
  std::vector<float> v(std::size_t(w) * h * 3);
  in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * sizeof(float)));
  if (!in) return {};
  return v;
}

std::vector<int> levels(const Surface& s) {
  const auto samples = *s.read_region(kRect);
  std::vector<int> v;
  for (float x : samples) v.push_back(static_cast<int>(std::lround(x * 255.0f)));
  return v;
}

// The largest difference in levels over the pixels at least `margin` away
// from every edge.
int interior_difference(const std::vector<int>& a, const std::vector<int>& b, std::int32_t margin) {
  int worst = 0;
  for (std::int32_t y = margin; y < kHeight - margin; ++y)
    for (std::int32_t x = margin; x < kWidth - margin; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t i = (std::size_t(y) * kWidth + std::size_t(x)) * 3 + c;
        worst = std::max(worst, std::abs(a[i] - b[i]));
      }
  return worst;
}

std::string vips_tool() { return qvtest::have_tool("vips") ? "vips" : ""; }
std::string magick_tool() {
  for (const char* name : {"convert-im6.q16", "magick", "convert"})
    if (qvtest::have_tool(name)) return name;
  return "";
}

TEST(Peer, GaussianBlurLikeVips) {
  const std::string vips = vips_tool();
  if (vips.empty()) GTEST_SKIP() << "vips is not installed";
  const std::string dir = qvtest::temp_dir();
  const Surface src = scene();
  write_ppm(dir + "/in.ppm", src);
  // Ours in float samples, to compare before any rounding.
  const Surface exact = src.convert(PixelFormat{ColorMode::Rgb, SampleType::F32, false});
  for (float sigma : {0.8f, 2.0f, 4.0f}) {
    std::ostringstream cmd;
    // Taps out to 3 sigma, as ours: vips stops where the kernel falls below
    // min-ampl of its peak, exp(-4.5) at 3 sigma.
    cmd << vips << " gaussblur " << dir << "/in.ppm " << dir << "/out.pfm " << sigma
        << " --precision float --min-ampl 0.011";
    ASSERT_EQ(qvtest::run(cmd.str()), 0) << cmd.str();
    const auto theirs = read_pfm(dir + "/out.pfm");
    ASSERT_FALSE(theirs.empty());
    const auto ours = apply(exact, f::GaussianBlur{sigma}, kRect, kRect, nullptr);
    ASSERT_TRUE(ours);
    const auto mine = *ours->read_region(kRect);
    const auto margin = std::int32_t(std::ceil(3 * sigma)) + 2;
    float worst = 0;
    for (std::int32_t y = margin; y < kHeight - margin; ++y)
      for (std::int32_t x = margin; x < kWidth - margin; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          const std::size_t i = (std::size_t(y) * kWidth + std::size_t(x)) * 3 + c;
          worst = std::max(worst, std::abs(mine[i] * 255.0f - theirs[i]));
        }
    EXPECT_LE(worst, 1.0f) << sigma;
  }
  std::remove((dir + "/in.ppm").c_str());
  std::remove((dir + "/out.pfm").c_str());
  std::remove(dir.c_str());
}

TEST(Peer, UnsharpMaskLikeImageMagick) {
  const std::string magick = magick_tool();
  if (magick.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = qvtest::temp_dir();
  const Surface src = scene();
  write_ppm(dir + "/in.ppm", src);
  struct Case {
    float amount, radius;
  };
  // From sigma 1.5 on: below it ImageMagick's kernel, averaged over
  // sub-pixel positions, parts from a sampled Gaussian.
  for (const Case c : {Case{150, 2.0f}, Case{80, 2.5f}, Case{100, 1.5f}, Case{200, 3.0f}, Case{300, 4.0f}}) {
    std::ostringstream cmd;
    cmd << magick << " " << dir << "/in.ppm -unsharp " << std::ceil(3 * c.radius) << "x" << c.radius << "+"
        << c.amount / 100 << "+0 " << dir << "/out.ppm";
    ASSERT_EQ(qvtest::run(cmd.str()), 0) << cmd.str();
    const auto theirs = read_ppm(dir + "/out.ppm");
    ASSERT_FALSE(theirs.empty());
    const auto ours = apply(src, f::UnsharpMask{c.amount, c.radius, 0}, kRect, kRect, nullptr);
    ASSERT_TRUE(ours);
    EXPECT_LE(interior_difference(levels(*ours), theirs, std::int32_t(std::ceil(3 * c.radius)) + 2), 2)
        << c.amount << " " << c.radius;
  }
  std::remove((dir + "/in.ppm").c_str());
  std::remove((dir + "/out.ppm").c_str());
  std::remove(dir.c_str());
}

}  // namespace
}  // namespace quorvantis::algo
