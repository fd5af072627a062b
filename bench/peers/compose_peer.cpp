// The compositing benchmark's scene for the libvips comparison
// (vips_composite.sh): writes the scene's layers as raw RGBA files, or times
// our flatten of the same scene.
//
//   quorvantis_compose_peer write DIR     layer0.rgba ... layer7.rgba, the
//                                         opacity of Normal at 50 % folded
//                                         into the alpha bytes (libvips has
//                                         no layer opacity)
//   quorvantis_compose_peer time THREADS REPEATS LAYERS
//                                         the median time in seconds of the
//                                         export flatten of the first LAYERS
//                                         layers to an 8-bit RGBA surface,
//                                         which is what vips writes

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../compose_scene.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/render.h"

namespace {

using namespace quorvantis;

int write_layers(const std::string& dir) {
  const std::int32_t w = bench_scene::kWidth, h = bench_scene::kHeight;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
  for (int k = 0; k < bench_scene::kLayers; ++k) {
    const auto alpha = static_cast<std::uint8_t>(std::lround(255.0f * bench_scene::spec(k).opacity));
    std::ofstream out(dir + "/layer" + std::to_string(k) + ".rgba", std::ios::binary);
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        auto p = bench_scene::pixel(k, x, y);
        p[3] = alpha;
        std::copy(p.begin(), p.end(), row.begin() + static_cast<std::ptrdiff_t>(x) * 4);
      }
      out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    if (!out) {
      std::fprintf(stderr, "cannot write layer %d into %s\n", k, dir.c_str());
      return 1;
    }
  }
  return 0;
}

int time_flatten(std::size_t threads, int repeats, int layers) {
  doc::Document d = bench_scene::document();
  if (layers < static_cast<int>(d.layers.size())) d.layers.erase(d.layers.begin() + layers, d.layers.end());
  base::par::ThreadLimit limit(threads);
  const color::PixelFormat rgba8{color::ColorMode::Rgb, color::SampleType::U8, true};
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto surface = compose::flatten_to_surface(d, rgba8, std::nullopt);
    const auto t1 = std::chrono::steady_clock::now();
    if (!surface) {
      std::fprintf(stderr, "flatten failed: %s\n", surface.error().message().c_str());
      return 1;
    }
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%.3f\n", times[times.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "write" && argc == 3) return write_layers(argv[2]);
  if (cmd == "time" && argc == 5)
    return time_flatten(static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))), std::max(1, std::atoi(argv[3])),
                        std::clamp(std::atoi(argv[4]), 1, bench_scene::kLayers));
  std::fprintf(stderr, "usage: %s write DIR | time THREADS REPEATS LAYERS\n", argv[0]);
  return 2;
}
