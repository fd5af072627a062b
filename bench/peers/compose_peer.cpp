// The compositing benchmark's scene for the libvips comparison
// (vips_composite.sh): writes the scene's layers as raw RGBA files, or times
// our flatten of the same scene.
//
//   quorvantis_compose_peer write DIR     layer0.rgba ... layer7.rgba, the
//                                         opacity of Normal at 50 % folded
//                                         into the alpha bytes (libvips has
//                                         no layer opacity)
//   quorvantis_compose_peer time THREADS REPEATS
//                                         the best flatten time in seconds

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

int time_flatten(std::size_t threads, int repeats) {
  const doc::Document d = bench_scene::document();
  base::par::ThreadLimit limit(threads);
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto buffer = compose::flatten(d);
    const auto t1 = std::chrono::steady_clock::now();
    if (!buffer) {
      std::fprintf(stderr, "flatten failed: %s\n", buffer.error().message().c_str());
      return 1;
    }
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  std::printf("%.3f\n", best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "write" && argc == 3) return write_layers(argv[2]);
  if (cmd == "time" && argc == 4)
    return time_flatten(static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))), std::max(1, std::atoi(argv[3])));
  std::fprintf(stderr, "usage: %s write DIR | time THREADS REPEATS\n", argv[0]);
  return 2;
}
