// Our lossy WebP beside cwebp on the same 4096 x 4096 photo-like picture at
// the same quality: time per encode and file size. cwebp runs as a child
// process on a PPM of the picture (its time includes reading that file);
// the cwebp rows are skipped when the program is missing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorvantis/codecs/encode.h"

namespace qc = quorvantis::codecs;

namespace {

constexpr std::uint32_t kWebpSide = 4096;

// Smooth shading, edges, texture and a little sensor noise.
const qc::Image& photo() {
  static const qc::Image image = [] {
    std::vector<std::uint8_t> px(std::size_t{kWebpSide} * kWebpSide * 3);
    std::uint32_t seed = 7;
    for (std::uint32_t y = 0; y < kWebpSide; ++y)
      for (std::uint32_t x = 0; x < kWebpSide; ++x) {
        seed = seed * 1664525u + 1013904223u;
        int noise = int(seed >> 29) - 4;
        double fx = double(x) / kWebpSide, fy = double(y) / kWebpSide;
        double sky = 150 + 80 * fy, hill = 0.55 + 0.1 * std::sin(fx * 11) + 0.04 * std::sin(fx * 53);
        bool ground = fy > hill;
        double tex = 12 * std::sin(x * 0.21 + std::sin(y * 0.05) * 3) * std::cos(y * 0.17);
        int r = ground ? int(90 + 40 * fx + tex) : int(sky * 0.55);
        int g = ground ? int(110 + 30 * std::sin(fy * 20) + tex) : int(sky * 0.75);
        int b = ground ? int(50 + tex) : int(sky);
        double d = std::hypot(fx - 0.7, fy - 0.25);
        if (d < 0.06) r = 250, g = 230, b = 160;  // a sun with a hard edge
        std::uint8_t* p = &px[(std::size_t{y} * kWebpSide + x) * 3];
        p[0] = std::uint8_t(std::clamp(r + noise, 0, 255));
        p[1] = std::uint8_t(std::clamp(g + noise, 0, 255));
        p[2] = std::uint8_t(std::clamp(b + noise, 0, 255));
      }
    return *qc::Image::from_raw(kWebpSide, kWebpSide, qc::ChannelLayout::Rgb, qc::SampleType::U8, std::move(px));
  }();
  return image;
}

void BM_OurLossyWebp(benchmark::State& state) {
  qc::EncodeOptions o;
  o.webp_lossless = false;
  o.webp_quality = static_cast<std::uint8_t>(state.range(0));
  std::size_t size = 0;
  for (auto _ : state) {
    auto file = qc::encode(photo(), qc::Format::WebP, o);
    if (!file) {
      state.SkipWithError(file.error().text().c_str());
      return;
    }
    size = file->size();
    benchmark::DoNotOptimize(file->data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_Cwebp(benchmark::State& state) {
  if (std::system("command -v cwebp > /dev/null 2>&1") != 0) {
    state.SkipWithError("cwebp is not installed");
    return;
  }
  auto dir = std::filesystem::temp_directory_path() / "qv_webp_bench";
  std::filesystem::create_directories(dir);
  auto ppm = dir / "photo.ppm", out = dir / "photo.webp";
  {
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n" << kWebpSide << " " << kWebpSide << "\n255\n";
    f.write(reinterpret_cast<const char*>(photo().data.data()), static_cast<std::streamsize>(photo().data.size()));
  }
  std::string command =
      "cwebp -quiet -q " + std::to_string(state.range(0)) + " " + ppm.string() + " -o " + out.string();
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cwebp failed");
      break;
    }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_OurLossyWebp)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cwebp)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(3);
